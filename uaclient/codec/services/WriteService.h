// Write request and response (OPC UA Part 4, 5.10.4).
#pragma once

#include "uaclient/codec/services/ReadService.h"

namespace UaStack {

// WriteValue mirrors ReadValueId, with value in place of dataEncoding. The defaults write the
// Value attribute as a whole, and value may carry a status and timestamps alongside the variant.
struct WriteValue {
    UaNodeId nodeId;
    std::uint32_t attributeId = AttributeId_Value;
    UaString indexRange;
    UaDataValue value;
    friend bool operator==(const WriteValue&, const WriteValue&) = default;
};

struct WriteRequest {
    RequestHeader requestHeader;
    std::vector<WriteValue> nodesToWrite;
    friend bool operator==(const WriteRequest&, const WriteRequest&) = default;
};

// results holds one status per nodesToWrite entry, in the same order; diagnosticInfos is empty
// unless requested.
struct WriteResponse {
    ResponseHeader responseHeader;
    std::vector<UaStatusCode> results;
    std::vector<UaDiagnosticInfo> diagnosticInfos;
    friend bool operator==(const WriteResponse&, const WriteResponse&) = default;
};

UA_STRUCTURE_INFO(WriteValue, UA_FIELD(WriteValue, nodeId), UA_FIELD(WriteValue, attributeId),
                  UA_FIELD(WriteValue, indexRange), UA_FIELD(WriteValue, value));
// Field order follows member order.
UA_STRUCTURE_INFO(WriteRequest, UA_FIELD(WriteRequest, requestHeader), UA_FIELD(WriteRequest, nodesToWrite));
UA_STRUCTURE_INFO(WriteResponse, UA_FIELD(WriteResponse, responseHeader), UA_FIELD(WriteResponse, results),
                  UA_FIELD(WriteResponse, diagnosticInfos));

} // namespace UaStack

using UaWriteValues = std::vector<UaStack::WriteValue>;
using UaStatusCodeArray = std::vector<UaStatusCode>;
