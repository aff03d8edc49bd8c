// Service messages as the channel carries them: the encoding id of the structure, then the
// structure (OPC UA Part 6, 5.2.9 and 6.7.1), and the decoding of a response that may come
// back as a ServiceFault instead.
#pragma once

#include "uaclient/channel/SecureChannel.h"
#include "uaclient/codec/StructureCodec.h"
#include "uaclient/codec/services/ServiceHeaders.h"

#include <span>

namespace UaStack {

// Encodes a request behind the room SecureChannel keeps for the chunk header.
template <KnownStructure Request>
[[nodiscard]] BinaryWriter encode_request_message(const Request& request, std::size_t reserve = 256)
{
    BinaryWriter writer = SecureChannel::begin_message(reserve);
    encode(writer, binary_encoding_id<Request>());
    encode(writer, request);
    return writer;
}

// Decodes a response body. A ServiceFault gives its service result (BadUnknownResponse when the
// fault claims Good); another type than the expected one gives BadUnknownResponse; a body that
// does not decode gives BadDecodingError.
template <KnownStructure Response>
[[nodiscard]] UaStatusCode decode_response_message(std::span<const std::uint8_t> body, Response& response,
                                                   const DecodeLimits& limits = {})
{
    BinaryReader reader(body, limits);
    UaNodeId typeId;
    if (!decode(reader, typeId)) {
        return OpcUa_BadDecodingError;
    }
    if (typeId.namespace_index() != 0 || typeId.identifier_type() != UaNodeIdType::Numeric) {
        return OpcUa_BadUnknownResponse;
    }
    if (typeId.numeric() == StructureInfo<ServiceFault>::binaryEncodingId &&
        StructureInfo<Response>::binaryEncodingId != StructureInfo<ServiceFault>::binaryEncodingId) {
        ServiceFault fault;
        if (!decode(reader, fault)) {
            return OpcUa_BadDecodingError;
        }
        const UaStatusCode result = fault.responseHeader.serviceResult;
        return ua_is_bad(result) ? result : OpcUa_BadUnknownResponse;
    }
    if (typeId.numeric() != StructureInfo<Response>::binaryEncodingId) {
        return OpcUa_BadUnknownResponse;
    }
    if (!decode(reader, response)) {
        return OpcUa_BadDecodingError;
    }
    return OpcUa_Good;
}

} // namespace UaStack
