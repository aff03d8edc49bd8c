// Test-vector loading and the per-kind decode/re-encode table.
#include "VectorFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace UaCodecTest {

using namespace UaStack;

namespace {

// Reads two hex digits per byte, e.g. "0aff" gives {0x0A, 0xFF}; an odd last digit is ignored, and
// stoi throws on characters that are not hex digits.
Bytes from_hex(const std::string& hex)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Each line is whitespace-separated kind, name and hex bytes; lines with fewer than three fields
// are skipped and extra fields are ignored. A file that cannot be opened gives an empty list.
std::vector<Vector> load()
{
    const char* root = std::getenv("ZUVO_SOURCE_DIR");
    const std::string path = std::string(root ? root : ".") + "/tests/uaclient/data/node-opcua-vectors.txt";
    std::ifstream file(path);
    std::vector<Vector> vectors;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        Vector v;
        std::string hex;
        if (fields >> v.kind >> v.name >> hex) {
            v.bytes = from_hex(hex);
            vectors.push_back(std::move(v));
        }
    }
    return vectors;
}

// Decodes one value under the given limits; on failure only the reader's status is set, and on
// success it records the bytes consumed and a fresh re-encoding so that callers can compare it
// with the input.
template <typename T>
RoundTrip round_trip_value(const Bytes& input, const DecodeLimits& limits)
{
    RoundTrip result;
    BinaryReader reader(input, limits);
    T value{};
    if (!decode(reader, value)) {
        result.status = reader.status();
        return result;
    }
    result.consumed = reader.position();
    BinaryWriter writer;
    encode(writer, value);
    result.reencoded = writer.take();
    return result;
}

// Messages start with an encoding id, which has to match the type's binary encoding id, otherwise
// the result is BadUnknownResponse; encode_message writes that id back before the body.
template <KnownStructure T>
RoundTrip round_trip_message(const Bytes& input, const DecodeLimits& limits)
{
    RoundTrip result;
    BinaryReader reader(input, limits);
    std::uint32_t encodingId = 0;
    T value{};
    if (!decode_message_type(reader, encodingId)) {
        result.status = reader.status();
        return result;
    }
    if (encodingId != StructureInfo<T>::binaryEncodingId) {
        result.status = OpcUa_BadUnknownResponse;
        return result;
    }
    if (!decode(reader, value)) {
        result.status = reader.status();
        return result;
    }
    result.consumed = reader.position();
    BinaryWriter writer;
    encode_message(writer, value);
    result.reencoded = writer.take();
    return result;
}

using RoundTripFn = RoundTrip (*)(const Bytes&, const DecodeLimits&);

const std::map<std::string, RoundTripFn>& kinds()
{
    // Maps a vector's kind field to the matching decoder instantiation; the table is built once,
    // on first use.
    static const std::map<std::string, RoundTripFn> table = {
        {"Variant", &round_trip_value<UaVariant>},
        {"DataValue", &round_trip_value<UaDataValue>},
        {"DiagnosticInfo", &round_trip_value<UaDiagnosticInfo>},
        {"ExtensionObject", &round_trip_value<UaExtensionObject>},
        {"NodeId", &round_trip_value<UaNodeId>},
        {"ExpandedNodeId", &round_trip_value<UaExpandedNodeId>},
        {"LocalizedText", &round_trip_value<UaLocalizedText>},
        {"QualifiedName", &round_trip_value<UaQualifiedName>},
        {"Guid", &round_trip_value<UaGuid>},
        {"OpenSecureChannelRequest", &round_trip_message<OpenSecureChannelRequest>},
        {"OpenSecureChannelResponse", &round_trip_message<OpenSecureChannelResponse>},
        {"CloseSecureChannelRequest", &round_trip_message<CloseSecureChannelRequest>},
        {"GetEndpointsRequest", &round_trip_message<GetEndpointsRequest>},
        {"GetEndpointsResponse", &round_trip_message<GetEndpointsResponse>},
        {"CreateSessionRequest", &round_trip_message<CreateSessionRequest>},
        {"CreateSessionResponse", &round_trip_message<CreateSessionResponse>},
        {"ActivateSessionRequest", &round_trip_message<ActivateSessionRequest>},
        {"ActivateSessionResponse", &round_trip_message<ActivateSessionResponse>},
        {"CloseSessionRequest", &round_trip_message<CloseSessionRequest>},
        {"CloseSessionResponse", &round_trip_message<CloseSessionResponse>},
        {"ReadRequest", &round_trip_message<ReadRequest>},
        {"ReadResponse", &round_trip_message<ReadResponse>},
        {"WriteRequest", &round_trip_message<WriteRequest>},
        {"WriteResponse", &round_trip_message<WriteResponse>},
        {"BrowseRequest", &round_trip_message<BrowseRequest>},
        {"BrowseResponse", &round_trip_message<BrowseResponse>},
        {"BrowseNextRequest", &round_trip_message<BrowseNextRequest>},
        {"BrowseNextResponse", &round_trip_message<BrowseNextResponse>},
        {"TranslateBrowsePathsToNodeIdsRequest", &round_trip_message<TranslateBrowsePathsToNodeIdsRequest>},
        {"TranslateBrowsePathsToNodeIdsResponse", &round_trip_message<TranslateBrowsePathsToNodeIdsResponse>},
        {"CallRequest", &round_trip_message<CallRequest>},
        {"CallResponse", &round_trip_message<CallResponse>},
        {"ServiceFault", &round_trip_message<ServiceFault>},
    };
    return table;
}

} // namespace

const std::vector<Vector>& node_opcua_vectors()
{
    // Loaded once per process, but the emptiness check runs on every call, so each test that uses
    // an empty list reports its own failure.
    static const std::vector<Vector> vectors = load();
    if (vectors.empty()) {
        ADD_FAILURE() << "no test vectors: is ZUVO_SOURCE_DIR set to the source tree?";
    }
    return vectors;
}

RoundTrip round_trip(const std::string& kind, const Bytes& input, const DecodeLimits& limits)
{
    // An unknown kind is reported as a test failure and returned as a BadNotSupported result
    // rather than a decoded one.
    const auto it = kinds().find(kind);
    if (it == kinds().end()) {
        ADD_FAILURE() << "no decoder for vector kind " << kind;
        return {OpcUa_BadNotSupported, 0, {}};
    }
    return it->second(input, limits);
}

} // namespace UaCodecTest
