// Read response decoding into reused storage.
#include "uaclient/codec/ReadResponseDecoder.h"

#include <algorithm>

namespace UaStack {

UaStatusCode decode_read_response_into(std::span<const std::uint8_t> body, ResponseHeader& header,
                                       std::vector<UaDataValue>& results,
                                       std::vector<UaDiagnosticInfo>& diagnosticInfos, const DecodeLimits& limits)
{
    BinaryReader reader(body, limits);
    UaNodeId typeId;
    if (!decode(reader, typeId)) {
        return OpcUa_BadDecodingError;
    }
    if (typeId.namespace_index() != 0 || typeId.identifier_type() != UaNodeIdType::Numeric) {
        return OpcUa_BadUnknownResponse;
    }
    if (typeId.numeric() == StructureInfo<ServiceFault>::binaryEncodingId) {
        ServiceFault fault;
        if (!decode(reader, fault)) {
            return OpcUa_BadDecodingError;
        }
        const UaStatusCode result = fault.responseHeader.serviceResult;
        return ua_is_bad(result) ? result : OpcUa_BadUnknownResponse;
    }
    if (typeId.numeric() != StructureInfo<ReadResponse>::binaryEncodingId) {
        return OpcUa_BadUnknownResponse;
    }
    ResponseHeader decodedHeader;
    std::int32_t length = 0;
    if (!decode(reader, decodedHeader) || !reader.read_array_length(length, min_encoded_size<UaDataValue>())) {
        return OpcUa_BadDecodingError;
    }
    results.clear();
    // The length is bounded by the input already; growth beyond what is kept is bounded by
    // memory too, as in the generic array decoder.
    constexpr std::size_t maxReserved = (std::size_t{1} << 20) / sizeof(UaDataValue) + 1;
    const auto count = static_cast<std::size_t>(std::max(length, 0));
    if (count > results.capacity()) {
        results.reserve(std::min(count, std::max(maxReserved, results.capacity())));
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Decoded in place: a fresh element needs no temporary and no move.
        if (!decode(reader, results.emplace_back())) {
            results.clear();
            return OpcUa_BadDecodingError;
        }
    }
    std::vector<UaDiagnosticInfo> decodedDiagnostics;
    if (!decode(reader, decodedDiagnostics)) {
        results.clear();
        return OpcUa_BadDecodingError;
    }
    header = std::move(decodedHeader);
    diagnosticInfos = std::move(decodedDiagnostics);
    return OpcUa_Good;
}

} // namespace UaStack
