// UA-TCP header, Hello, Acknowledge and Error encoding, and limit negotiation.
#include "uaclient/transport/UaTcpMessages.h"

#include <algorithm>
#include <limits>

namespace UaStack {
namespace {

struct TypeTag {
    MessageType type;
    char tag[3];
};

constexpr TypeTag kTags[] = {
    {MessageType::Hello, {'H', 'E', 'L'}},        {MessageType::Acknowledge, {'A', 'C', 'K'}},
    {MessageType::Error, {'E', 'R', 'R'}},        {MessageType::ReverseHello, {'R', 'H', 'E'}},
    {MessageType::Message, {'M', 'S', 'G'}},      {MessageType::OpenChannel, {'O', 'P', 'N'}},
    {MessageType::CloseChannel, {'C', 'L', 'O'}},
};

// Writes the five limit fields in the order protocol version, receive buffer, send buffer, max
// message size, max chunk count; Hello and Acknowledge share this layout, and decode_acknowledge
// reads it back in the same order.
void write_limits(BinaryWriter& writer, const TransportLimits& limits)
{
    writer.write_u32(limits.protocolVersion);
    writer.write_u32(limits.receiveBufferSize);
    writer.write_u32(limits.sendBufferSize);
    writer.write_u32(limits.maxMessageSize);
    writer.write_u32(limits.maxChunkCount);
}

// Headers are first written with size 0. Offset 4 is the size field, after the three tag bytes and
// the chunk byte. For an Acknowledge, 8 header bytes plus 5 × 4 limit bytes puts 28 there.
std::vector<std::uint8_t> finish(BinaryWriter& writer)
{
    writer.patch_u32(4, static_cast<std::uint32_t>(writer.size()));
    return writer.take();
}

} // namespace

std::array<char, 3> message_type_tag(MessageType type)
{
    for (const auto& entry : kTags) {
        if (entry.type == type) {
            return {entry.tag[0], entry.tag[1], entry.tag[2]};
        }
    }
    // A type with no entry in kTags goes out tagged as MSG.
    return {'M', 'S', 'G'};
}

UaStatusCode decode_message_header(std::span<const std::uint8_t> bytes, MessageHeader& header)
{
    // Every header fault, including a short buffer, gives the same status.
    if (bytes.size() < kMessageHeaderSize) {
        return OpcUa_BadTcpMessageTypeInvalid;
    }
    const TypeTag* found = nullptr;
    for (const auto& entry : kTags) {
        if (bytes[0] == static_cast<std::uint8_t>(entry.tag[0]) &&
            bytes[1] == static_cast<std::uint8_t>(entry.tag[1]) &&
            bytes[2] == static_cast<std::uint8_t>(entry.tag[2])) {
            found = &entry;
            break;
        }
    }
    const char chunkType = static_cast<char>(bytes[3]);
    // An unknown tag, or a chunk byte other than F, C or A, is rejected.
    if (found == nullptr || (chunkType != 'F' && chunkType != 'C' && chunkType != 'A')) {
        return OpcUa_BadTcpMessageTypeInvalid;
    }
    // The size is little-endian, so bytes 1C 00 00 00 give 28. It counts the header itself.
    const std::uint32_t size = static_cast<std::uint32_t>(bytes[4]) | static_cast<std::uint32_t>(bytes[5]) << 8 |
                               static_cast<std::uint32_t>(bytes[6]) << 16 | static_cast<std::uint32_t>(bytes[7]) << 24;
    // Only a size below the header's own length is rejected here. No upper bound is checked, so
    // callers must bound it against their negotiated limits.
    if (size < kMessageHeaderSize) {
        return OpcUa_BadTcpMessageTypeInvalid;
    }
    // Only secure-conversation messages may come in several chunks.
    const bool isChunked = found->type == MessageType::Message || found->type == MessageType::OpenChannel ||
                           found->type == MessageType::CloseChannel;
    // For example, HEL with chunk byte C fails here: only F passes for Hello, Acknowledge, Error
    // and ReverseHello.
    if (!isChunked && chunkType != 'F') {
        return OpcUa_BadTcpMessageTypeInvalid;
    }
    header.type = found->type;
    header.chunkType = chunkType;
    header.messageSize = size;
    return OpcUa_Good;
}

void write_message_header(BinaryWriter& writer, MessageType type, char chunkType, std::uint32_t size)
{
    const auto tag = message_type_tag(type);
    writer.write_u8(static_cast<std::uint8_t>(tag[0]));
    writer.write_u8(static_cast<std::uint8_t>(tag[1]));
    writer.write_u8(static_cast<std::uint8_t>(tag[2]));
    writer.write_u8(static_cast<std::uint8_t>(chunkType));
    writer.write_u32(size);
}

std::vector<std::uint8_t> encode_hello(const HelloMessage& hello)
{
    BinaryWriter writer(64 + hello.endpointUrl.size());
    // The size 0 is a placeholder that finish() patches once the body is written.
    write_message_header(writer, MessageType::Hello, 'F', 0);
    write_limits(writer, hello.limits);
    writer.write_string(hello.endpointUrl);
    return finish(writer);
}

std::vector<std::uint8_t> encode_acknowledge(const TransportLimits& limits)
{
    BinaryWriter writer(32);
    write_message_header(writer, MessageType::Acknowledge, 'F', 0);
    write_limits(writer, limits);
    return finish(writer);
}

std::vector<std::uint8_t> encode_error(const ErrorMessage& error)
{
    BinaryWriter writer(16 + error.reason.size());
    write_message_header(writer, MessageType::Error, 'F', 0);
    writer.write_u32(error.error);
    writer.write_string(error.reason);
    return finish(writer);
}

UaStatusCode decode_acknowledge(std::span<const std::uint8_t> body, TransportLimits& limits)
{
    BinaryReader reader(body);
    TransportLimits decoded;
    // A body shorter than the five u32 fields fails. Bytes after them are not checked, and
    // `limits` stays untouched on failure.
    if (!reader.read_u32(decoded.protocolVersion) || !reader.read_u32(decoded.receiveBufferSize) ||
        !reader.read_u32(decoded.sendBufferSize) || !reader.read_u32(decoded.maxMessageSize) ||
        !reader.read_u32(decoded.maxChunkCount)) {
        return OpcUa_BadDecodingError;
    }
    limits = decoded;
    return OpcUa_Good;
}

UaStatusCode decode_error(std::span<const std::uint8_t> body, ErrorMessage& error)
{
    DecodeLimits limits;
    // Bounds the reason text's length, so a server cannot make the decoder take an oversized
    // string. Whether the reason was null is not kept.
    limits.maxStringLength = kMaxErrorReasonLength;
    BinaryReader reader(body, limits);
    ErrorMessage decoded;
    bool isNull = false;
    if (!reader.read_u32(decoded.error) || !reader.read_string(decoded.reason, isNull)) {
        return OpcUa_BadDecodingError;
    }
    error = std::move(decoded);
    return OpcUa_Good;
}

namespace {

// The smaller of two message limits, where 0 means none.
std::uint32_t smaller_message_limit(std::uint32_t a, std::uint32_t b)
{
    // With 0 meaning no limit, (0, 65536) gives 65536, (0, 0) stays 0 (none), and (1000, 65536)
    // gives 1000.
    if (a == 0 || b == 0) {
        return std::max(a, b);
    }
    return std::min(a, b);
}

} // namespace

UaStatusCode negotiate_limits(const TransportLimits& offered, const TransportLimits& acknowledged,
                              NegotiatedLimits& negotiated)
{
    // The server's receive buffer bounds what we send; its send buffer is what it will send us
    // and must not exceed what we said we can receive.
    if (acknowledged.receiveBufferSize < kMinBufferSize || acknowledged.sendBufferSize < kMinBufferSize ||
        acknowledged.sendBufferSize > offered.receiveBufferSize) {
        // Rejected when either server buffer is below kMinBufferSize, or when the server would
        // send chunks larger than we offered to receive. For example, we offer to receive 65536
        // and the server's send buffer is 131072.
        return OpcUa_BadConnectionRejected;
    }
    NegotiatedLimits result;
    // We send chunks no larger than both our own send buffer and the server's receive buffer. For
    // example, 65536 offered against 8192 acknowledged gives 8192.
    result.sendBufferSize = std::min(offered.sendBufferSize, acknowledged.receiveBufferSize);
    result.receiveBufferSize = acknowledged.sendBufferSize;
    result.maxRequestSize = smaller_message_limit(acknowledged.maxMessageSize, offered.maxMessageSize);
    // Request chunk counts follow the server's acknowledgement. Response size and chunk count stay
    // what we offered, since the server must keep to them.
    result.maxRequestChunks = acknowledged.maxChunkCount;
    result.maxResponseSize = offered.maxMessageSize;
    result.maxResponseChunks = offered.maxChunkCount;
    negotiated = result;
    return OpcUa_Good;
}

std::size_t value_length_limit(const NegotiatedLimits& limits)
{
    // Takes the tighter of the request and response sizes. When both are 0 (no limit),
    // kClientMaxMessageSize is used instead. The result is then capped at int32 max, so it fits a
    // signed 32-bit length.
    const std::uint32_t bytes = smaller_message_limit(limits.maxRequestSize, limits.maxResponseSize);
    const std::size_t limit = bytes == 0 ? kClientMaxMessageSize : bytes;
    return std::min<std::size_t>(limit, std::numeric_limits<std::int32_t>::max());
}

} // namespace UaStack
