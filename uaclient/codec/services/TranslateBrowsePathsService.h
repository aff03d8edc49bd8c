// TranslateBrowsePathsToNodeIds (OPC UA Part 4, 5.8.4) with RelativePath (7.31).
#pragma once

#include "uaclient/codec/services/ServiceHeaders.h"

namespace UaStack {

// One hop of a path: follow references of referenceTypeId, and its subtypes when includeSubtypes
// is set. The hop goes forward unless isInverse is set and ends at a target whose BrowseName
// equals targetName.
struct RelativePathElement {
    UaNodeId referenceTypeId;
    bool isInverse = false;
    // includeSubtypes is ignored when referenceTypeId is null, since every reference then matches.
    bool includeSubtypes = false;
    UaQualifiedName targetName;
    friend bool operator==(const RelativePathElement&, const RelativePathElement&) = default;
};

// elements are followed in order from BrowsePath::startingNode; the service answers an empty list
// with a bad status.
struct RelativePath {
    std::vector<RelativePathElement> elements;
    friend bool operator==(const RelativePath&, const RelativePath&) = default;
};

struct BrowsePath {
    UaNodeId startingNode;
    RelativePath relativePath;
    friend bool operator==(const BrowsePath&, const BrowsePath&) = default;
};

// targetId is an expanded node id because a path may end on a node of another server. In that case
// remainingPathIndex gives the first element not yet followed.
struct BrowsePathTarget {
    UaExpandedNodeId targetId;
    std::uint32_t remainingPathIndex = 0xFFFFFFFFu; // all elements processed
    friend bool operator==(const BrowsePathTarget&, const BrowsePathTarget&) = default;
};

// A path can match several nodes, so targets is a list; statusCode reports the path as a whole.
struct BrowsePathResult {
    UaStatusCode statusCode = OpcUa_Good;
    std::vector<BrowsePathTarget> targets;
    friend bool operator==(const BrowsePathResult&, const BrowsePathResult&) = default;
};

// Each browse path is translated independently, and results in the response pair with browsePaths
// by position.
struct TranslateBrowsePathsToNodeIdsRequest {
    RequestHeader requestHeader;
    std::vector<BrowsePath> browsePaths;
    friend bool operator==(const TranslateBrowsePathsToNodeIdsRequest&,
                           const TranslateBrowsePathsToNodeIdsRequest&) = default;
};

// diagnosticInfos stays empty unless the request header asked for diagnostics.
struct TranslateBrowsePathsToNodeIdsResponse {
    ResponseHeader responseHeader;
    std::vector<BrowsePathResult> results;
    std::vector<UaDiagnosticInfo> diagnosticInfos;
    friend bool operator==(const TranslateBrowsePathsToNodeIdsResponse&,
                           const TranslateBrowsePathsToNodeIdsResponse&) = default;
};

UA_STRUCTURE_INFO(RelativePathElement, UA_FIELD(RelativePathElement, referenceTypeId),
                  UA_FIELD(RelativePathElement, isInverse), UA_FIELD(RelativePathElement, includeSubtypes),
                  UA_FIELD(RelativePathElement, targetName));
UA_STRUCTURE_INFO(RelativePath, UA_FIELD(RelativePath, elements));
UA_STRUCTURE_INFO(BrowsePath, UA_FIELD(BrowsePath, startingNode), UA_FIELD(BrowsePath, relativePath));
UA_STRUCTURE_INFO(BrowsePathTarget, UA_FIELD(BrowsePathTarget, targetId),
                  UA_FIELD(BrowsePathTarget, remainingPathIndex));
UA_STRUCTURE_INFO(BrowsePathResult, UA_FIELD(BrowsePathResult, statusCode), UA_FIELD(BrowsePathResult, targets));
UA_STRUCTURE_INFO(TranslateBrowsePathsToNodeIdsRequest, UA_FIELD(TranslateBrowsePathsToNodeIdsRequest, requestHeader),
                  UA_FIELD(TranslateBrowsePathsToNodeIdsRequest, browsePaths));
UA_STRUCTURE_INFO(TranslateBrowsePathsToNodeIdsResponse,
                  UA_FIELD(TranslateBrowsePathsToNodeIdsResponse, responseHeader),
                  UA_FIELD(TranslateBrowsePathsToNodeIdsResponse, results),
                  UA_FIELD(TranslateBrowsePathsToNodeIdsResponse, diagnosticInfos));

} // namespace UaStack

using UaBrowsePaths = std::vector<UaStack::BrowsePath>;
using UaBrowsePathResults = std::vector<UaStack::BrowsePathResult>;
