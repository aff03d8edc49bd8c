// Fuzzes the binary decoding of every message body the client accepts from a server (encoding
// id first, as a MSG chunk carries it) and of the UA-TCP Acknowledge and Error bodies. A body
// that decodes must encode to bytes that decode to the same value again (encode, decode, encode
// gives the same bytes); the Read response's in-place decoder must agree with the generic one.
#include "fuzz/FuzzSupport.h"
#include "uaclient/codec/ReadResponseDecoder.h"
#include "uaclient/codec/Services.h"
#include "uaclient/transport/UaTcpMessages.h"

#include <span>
#include <vector>

using namespace UaStack;

namespace {

// Writes a message with a fresh BinaryWriter and returns its bytes; the round trips compare values
// through these byte vectors rather than by their fields.
template <KnownStructure T>
std::vector<std::uint8_t> encoded(const T& value)
{
    BinaryWriter writer;
    encode_message(writer, value);
    return writer.take();
}

template <KnownStructure T>
void round_trip(std::span<const std::uint8_t> body, const DecodeLimits& limits)
{
    T value{};
    if (decode_response(body, value, limits) != OpcUa_Good) {
        return;
    }
    // The input body is not compared, since a body may decode while holding bytes the encoder
    // writes differently; only encode, decode, encode must agree.
    const std::vector<std::uint8_t> first = encoded(value);
    T again{};
    ZuvoFuzz::require(decode_response(first, again, limits) == OpcUa_Good, "re-encoded message does not decode");
    ZuvoFuzz::require(encoded(again) == first, "message round trip changes the bytes");
}

void check_read_decoders(std::span<const std::uint8_t> body, const DecodeLimits& limits)
{
    ReadResponse generic;
    const UaStatusCode genericStatus = decode_response(body, generic, limits);
    ResponseHeader header;
    // Three stale results, one holding 7, must be replaced by the in-place decoder; if any
    // survived, its encoding below would differ from the generic one.
    std::vector<UaDataValue> results(3); // leftovers from an earlier read, as in real use
    results[1].value.set_int32(7);
    std::vector<UaDiagnosticInfo> diagnostics;
    const UaStatusCode inPlaceStatus = decode_read_response_into(body, header, results, diagnostics, limits);
    // Both decoders must accept or both refuse the same body; values are compared only when they
    // accept.
    ZuvoFuzz::require((genericStatus == OpcUa_Good) == (inPlaceStatus == OpcUa_Good), "Read decoders disagree");
    if (genericStatus == OpcUa_Good) {
        ReadResponse inPlace;
        inPlace.responseHeader = std::move(header);
        inPlace.results = std::move(results);
        inPlace.diagnosticInfos = std::move(diagnostics);
        // The in-place parts are packed into a ReadResponse so both values can be compared by
        // their encodings.
        ZuvoFuzz::require(encoded(inPlace) == encoded(generic), "Read decoders give different values");
    }
}

using RoundTripFn = void (*)(std::span<const std::uint8_t>, const DecodeLimits&);

// Pairs a binary encoding id with the round trip instantiated for the type that carries it.
struct Entry {
    std::uint32_t encodingId;
    RoundTripFn roundTrip;
};

template <KnownStructure T>
constexpr Entry entry()
{
    return {StructureInfo<T>::binaryEncodingId, &round_trip<T>};
}

// Each entry whose id matches the input's encoding id is run.
constexpr Entry kResponses[] = {
    entry<ServiceFault>(),
    entry<OpenSecureChannelResponse>(),
    entry<GetEndpointsResponse>(),
    entry<CreateSessionResponse>(),
    entry<ActivateSessionResponse>(),
    entry<CloseSessionResponse>(),
    entry<ReadResponse>(),
    entry<WriteResponse>(),
    entry<BrowseResponse>(),
    entry<BrowseNextResponse>(),
    entry<TranslateBrowsePathsToNodeIdsResponse>(),
    entry<CallResponse>(),
};

void check_tcp_bodies(std::span<const std::uint8_t> body)
{
    TransportLimits limits;
    if (decode_acknowledge(body, limits) == OpcUa_Good) {
        const std::vector<std::uint8_t> message = encode_acknowledge(limits);
        TransportLimits again;
        // encode_acknowledge returns a whole message with its UA-TCP header, so the header is
        // skipped before decoding again.
        ZuvoFuzz::require(decode_acknowledge(std::span(message).subspan(kMessageHeaderSize), again) == OpcUa_Good,
                          "Acknowledge does not decode again");
        ZuvoFuzz::require(encode_acknowledge(again) == message, "Acknowledge round trip changes the bytes");
        NegotiatedLimits negotiated;
        (void)negotiate_limits(TransportLimits{}, limits, negotiated);
    }
    ErrorMessage error;
    if (decode_error(body, error) == OpcUa_Good) {
        const std::vector<std::uint8_t> message = encode_error(error);
        ErrorMessage again;
        // As with Acknowledge, encode_error's output starts with the message header, which is
        // skipped.
        ZuvoFuzz::require(decode_error(std::span(message).subspan(kMessageHeaderSize), again) == OpcUa_Good,
                          "Error does not decode again");
        ZuvoFuzz::require(encode_error(again) == message, "Error round trip changes the bytes");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> body(data, size);
    // Limits small enough that the fuzzer cannot make the decoder allocate much.
    DecodeLimits limits;
    limits.maxArrayLength = 4096;
    limits.maxStringLength = 65536;
    limits.maxByteStringLength = 65536;

    // The reader only reads the encoding id; the whole body, id included, is passed on to the
    // decoders.
    BinaryReader reader(body, limits);
    std::uint32_t encodingId = 0;
    if (decode_message_type(reader, encodingId)) {
        for (const Entry& candidate : kResponses) {
            if (candidate.encodingId == encodingId) {
                candidate.roundTrip(body, limits);
            }
        }
        // A Read response gets its round trip from the table and, in addition, the comparison of
        // its two decoders.
        if (encodingId == StructureInfo<ReadResponse>::binaryEncodingId) {
            check_read_decoders(body, limits);
        }
    }
    // Every input is also tried as Acknowledge and Error bodies, whatever its leading encoding id.
    check_tcp_bodies(body);
    return 0;
}
