// Browse and BrowseNext (OPC UA Part 4, 5.8.2, 5.8.3) with their descriptions and results.
#pragma once

#include "uaclient/codec/services/ServiceHeaders.h"

namespace UaStack {

// Like every enumeration here, this is encoded as an Int32 with these fixed values.
enum class BrowseDirection : std::int32_t { Forward = 0, Inverse = 1, Both = 2, Invalid = 3 };

// The classes are single bits, so BrowseDescription::nodeClassMask can combine several of them
// with OR.
enum class NodeClass : std::int32_t {
    Unspecified = 0,
    Object = 1,
    Variable = 2,
    Method = 4,
    ObjectType = 8,
    VariableType = 16,
    ReferenceType = 32,
    DataType = 64,
    View = 128,
};

// BrowseDescription::resultMask bits.
enum BrowseResultMask : std::uint32_t {
    BrowseResultMask_ReferenceTypeId = 1,
    BrowseResultMask_IsForward = 2,
    BrowseResultMask_NodeClass = 4,
    BrowseResultMask_BrowseName = 8,
    BrowseResultMask_DisplayName = 16,
    BrowseResultMask_TypeDefinition = 32,
    // All is the OR of the six bits above: 1+2+4+8+16+32 = 63.
    BrowseResultMask_All = 63,
};

// Selects the view to browse in. viewVersion is a UInt32 that defaults to 0.
struct ViewDescription {
    UaNodeId viewId;
    UaDateTime timestamp;
    std::uint32_t viewVersion = 0;
    friend bool operator==(const ViewDescription&, const ViewDescription&) = default;
};

// With the defaults below, a browse follows forward references of the given type and its subtypes
// and asks for every field of each reference.
struct BrowseDescription {
    UaNodeId nodeId;
    BrowseDirection browseDirection = BrowseDirection::Forward;
    UaNodeId referenceTypeId;
    bool includeSubtypes = true;
    // In OPC UA a mask of 0 applies no node-class filter.
    std::uint32_t nodeClassMask = 0;
    // Each bit set here asks the server to fill the matching field of each ReferenceDescription.
    std::uint32_t resultMask = BrowseResultMask_All;
    friend bool operator==(const BrowseDescription&, const BrowseDescription&) = default;
};

// Only the fields requested through resultMask are expected to carry data; the others keep their
// defaults.
struct ReferenceDescription {
    UaNodeId referenceTypeId;
    bool isForward = true;
    UaExpandedNodeId nodeId;
    UaQualifiedName browseName;
    UaLocalizedText displayName;
    // Sent as an Int32, so a value outside the enumerators still decodes into this field.
    NodeClass nodeClass = NodeClass::Unspecified;
    UaExpandedNodeId typeDefinition;
    friend bool operator==(const ReferenceDescription&, const ReferenceDescription&) = default;
};

// In OPC UA, a non-empty continuationPoint means the server holds more references. It is passed
// back through BrowseNextRequest::continuationPoints to fetch them.
struct BrowseResult {
    UaStatusCode statusCode = OpcUa_Good;
    UaByteString continuationPoint;
    std::vector<ReferenceDescription> references;
    friend bool operator==(const BrowseResult&, const BrowseResult&) = default;
};

// In OPC UA, a requestedMaxReferencesPerNode of 0 asks for no per-node limit.
struct BrowseRequest {
    RequestHeader requestHeader;
    ViewDescription view;
    std::uint32_t requestedMaxReferencesPerNode = 0;
    std::vector<BrowseDescription> nodesToBrowse;
    friend bool operator==(const BrowseRequest&, const BrowseRequest&) = default;
};

struct BrowseResponse {
    ResponseHeader responseHeader;
    std::vector<BrowseResult> results;
    std::vector<UaDiagnosticInfo> diagnosticInfos;
    friend bool operator==(const BrowseResponse&, const BrowseResponse&) = default;
};

struct BrowseNextRequest {
    RequestHeader requestHeader;
    // In OPC UA, setting this to true frees the listed continuation points without returning
    // further references.
    bool releaseContinuationPoints = false;
    std::vector<UaByteString> continuationPoints;
    friend bool operator==(const BrowseNextRequest&, const BrowseNextRequest&) = default;
};

struct BrowseNextResponse {
    ResponseHeader responseHeader;
    std::vector<BrowseResult> results;
    std::vector<UaDiagnosticInfo> diagnosticInfos;
    friend bool operator==(const BrowseNextResponse&, const BrowseNextResponse&) = default;
};

// The field list in each UA_STRUCTURE_INFO sets the wire order, not the order of the struct
// members. Reordering a list here changes the encoding, while reordering members does not.
UA_STRUCTURE_INFO(ViewDescription, UA_FIELD(ViewDescription, viewId), UA_FIELD(ViewDescription, timestamp),
                  UA_FIELD(ViewDescription, viewVersion));
UA_STRUCTURE_INFO(BrowseDescription, UA_FIELD(BrowseDescription, nodeId), UA_FIELD(BrowseDescription, browseDirection),
                  UA_FIELD(BrowseDescription, referenceTypeId), UA_FIELD(BrowseDescription, includeSubtypes),
                  UA_FIELD(BrowseDescription, nodeClassMask), UA_FIELD(BrowseDescription, resultMask));
UA_STRUCTURE_INFO(ReferenceDescription, UA_FIELD(ReferenceDescription, referenceTypeId),
                  UA_FIELD(ReferenceDescription, isForward), UA_FIELD(ReferenceDescription, nodeId),
                  UA_FIELD(ReferenceDescription, browseName), UA_FIELD(ReferenceDescription, displayName),
                  UA_FIELD(ReferenceDescription, nodeClass), UA_FIELD(ReferenceDescription, typeDefinition));
UA_STRUCTURE_INFO(BrowseResult, UA_FIELD(BrowseResult, statusCode), UA_FIELD(BrowseResult, continuationPoint),
                  UA_FIELD(BrowseResult, references));
UA_STRUCTURE_INFO(BrowseRequest, UA_FIELD(BrowseRequest, requestHeader), UA_FIELD(BrowseRequest, view),
                  UA_FIELD(BrowseRequest, requestedMaxReferencesPerNode), UA_FIELD(BrowseRequest, nodesToBrowse));
UA_STRUCTURE_INFO(BrowseResponse, UA_FIELD(BrowseResponse, responseHeader), UA_FIELD(BrowseResponse, results),
                  UA_FIELD(BrowseResponse, diagnosticInfos));
UA_STRUCTURE_INFO(BrowseNextRequest, UA_FIELD(BrowseNextRequest, requestHeader),
                  UA_FIELD(BrowseNextRequest, releaseContinuationPoints),
                  UA_FIELD(BrowseNextRequest, continuationPoints));
// The Browse and BrowseNext responses have the same fields in the same order and differ only in
// their encoding ids.
UA_STRUCTURE_INFO(BrowseNextResponse, UA_FIELD(BrowseNextResponse, responseHeader),
                  UA_FIELD(BrowseNextResponse, results), UA_FIELD(BrowseNextResponse, diagnosticInfos));

} // namespace UaStack

using UaBrowseDescriptions = std::vector<UaStack::BrowseDescription>;
using UaReferenceDescriptions = std::vector<UaStack::ReferenceDescription>;
using UaBrowseResults = std::vector<UaStack::BrowseResult>;
