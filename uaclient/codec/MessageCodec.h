// Service messages as the secure channel carries them (OPC UA Part 6, 5.2.6 / 6.7.2): the
// NodeId of the message's DefaultBinary encoding, then the message structure.
//
//   BinaryWriter w;
//   UaStack::encode_message(w, request);                // ReadRequest, BrowseRequest, ...
//   ReadResponse response;
//   UaStatusCode status = UaStack::decode_response(body, response);
//
#pragma once

#include "uaclient/codec/services/ServiceHeaders.h"

namespace UaStack {

template <KnownStructure T>
void encode_message(BinaryWriter& w, const T& message)
{
    encode(w, UaNodeId(StructureInfo<T>::binaryEncodingId));
    encode(w, message);
}

// Reads the type id of a message; only numeric ids in namespace 0 are service messages.
[[nodiscard]] inline bool decode_message_type(BinaryReader& r, std::uint32_t& encodingId)
{
    UaNodeId typeId;
    if (!decode(r, typeId)) {
        return false;
    }
    if (typeId.namespace_index() != 0 || typeId.identifier_type() != UaNodeIdType::Numeric) {
        return r.fail();
    }
    encodingId = typeId.numeric();
    return true;
}

// Decodes a message body (type id + structure) expected to be a T. Returns:
// - Good, `out` filled, when the body is a T;
// - the fault's serviceResult when the server answered with a ServiceFault; `out` then holds
//   only that fault's response header (so the request handle can still be matched);
// - BadUnknownResponse for a message of another type;
// - BadDecodingError (or the reader's status) for a malformed body.
template <KnownStructure T>
[[nodiscard]] UaStatusCode decode_response(std::span<const std::uint8_t> body, T& out, const DecodeLimits& limits = {})
{
    BinaryReader r(body, limits);
    std::uint32_t encodingId = 0;
    if (!decode_message_type(r, encodingId)) {
        return r.status();
    }
    if (encodingId == StructureInfo<T>::binaryEncodingId) {
        return decode(r, out) ? OpcUa_Good : r.status();
    }
    if (encodingId == StructureInfo<ServiceFault>::binaryEncodingId) {
        ServiceFault fault;
        if (!decode(r, fault)) {
            return r.status();
        }
        const UaStatusCode result = ua_is_bad(fault.responseHeader.serviceResult) ? fault.responseHeader.serviceResult
                                                                                  : OpcUa_BadUnknownResponse;
        if constexpr (requires { out.responseHeader; }) {
            out = T{};
            out.responseHeader = std::move(fault.responseHeader);
        }
        return result;
    }
    return OpcUa_BadUnknownResponse;
}

} // namespace UaStack
