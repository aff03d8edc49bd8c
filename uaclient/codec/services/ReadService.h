// Read request and response (OPC UA Part 4, 5.10.2) and the attribute ids it reads.
#pragma once

#include "uaclient/codec/services/ServiceHeaders.h"

namespace UaStack {

// Attribute ids (OPC UA Part 6, A.1).
enum AttributeId : std::uint32_t {
    // The enum is unscoped with a uint32 base, so its constants assign directly into the uint32
    // attributeId of ReadValueId and WriteValue. The values run from 1 through 23 without gaps.
    AttributeId_NodeId = 1,
    AttributeId_NodeClass = 2,
    AttributeId_BrowseName = 3,
    AttributeId_DisplayName = 4,
    AttributeId_Description = 5,
    AttributeId_WriteMask = 6,
    AttributeId_UserWriteMask = 7,
    AttributeId_IsAbstract = 8,
    AttributeId_Symmetric = 9,
    AttributeId_InverseName = 10,
    AttributeId_ContainsNoLoops = 11,
    AttributeId_EventNotifier = 12,
    AttributeId_Value = 13,
    AttributeId_DataType = 14,
    AttributeId_ValueRank = 15,
    AttributeId_ArrayDimensions = 16,
    AttributeId_AccessLevel = 17,
    AttributeId_UserAccessLevel = 18,
    AttributeId_MinimumSamplingInterval = 19,
    AttributeId_Historizing = 20,
    AttributeId_Executable = 21,
    AttributeId_UserExecutable = 22,
    AttributeId_DataTypeDefinition = 23,
};

// Neither, the ReadRequest default, asks for values without source or server timestamps.
enum class TimestampsToReturn : std::int32_t { Source = 0, Server = 1, Both = 2, Neither = 3, Invalid = 4 };

// The defaults read the Value attribute. An empty indexRange reads the whole value, and a null
// dataEncoding asks for the default encoding.
struct ReadValueId {
    UaNodeId nodeId;
    std::uint32_t attributeId = AttributeId_Value;
    UaString indexRange;
    UaQualifiedName dataEncoding;
    friend bool operator==(const ReadValueId&, const ReadValueId&) = default;
};

struct ReadRequest {
    RequestHeader requestHeader;
    // A maxAge of 0 asks the server to read a fresh value rather than return a cached one.
    double maxAge = 0;
    TimestampsToReturn timestampsToReturn = TimestampsToReturn::Neither;
    std::vector<ReadValueId> nodesToRead;
    friend bool operator==(const ReadRequest&, const ReadRequest&) = default;
};

struct ReadResponse {
    ResponseHeader responseHeader;
    // results pairs with nodesToRead by position. diagnosticInfos stays empty unless
    // requestHeader.returnDiagnostics asked for diagnostics.
    std::vector<UaDataValue> results;
    std::vector<UaDiagnosticInfo> diagnosticInfos;
    friend bool operator==(const ReadResponse&, const ReadResponse&) = default;
};

// Field lists follow the member order declared above.
UA_STRUCTURE_INFO(ReadValueId, UA_FIELD(ReadValueId, nodeId), UA_FIELD(ReadValueId, attributeId),
                  UA_FIELD(ReadValueId, indexRange), UA_FIELD(ReadValueId, dataEncoding));
UA_STRUCTURE_INFO(ReadRequest, UA_FIELD(ReadRequest, requestHeader), UA_FIELD(ReadRequest, maxAge),
                  UA_FIELD(ReadRequest, timestampsToReturn), UA_FIELD(ReadRequest, nodesToRead));
UA_STRUCTURE_INFO(ReadResponse, UA_FIELD(ReadResponse, responseHeader), UA_FIELD(ReadResponse, results),
                  UA_FIELD(ReadResponse, diagnosticInfos));

} // namespace UaStack

using UaReadValueIds = std::vector<UaStack::ReadValueId>;
