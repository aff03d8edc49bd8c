// GetEndpoints request and response (OPC UA Part 4, 5.4.4).
#pragma once

#include "uaclient/codec/services/EndpointTypes.h"
#include "uaclient/codec/services/ServiceHeaders.h"

namespace UaStack {

// The defaulted equality compares every member in declaration order, so two requests are equal
// only when header, URL and both lists match element by element.
struct GetEndpointsRequest {
    RequestHeader requestHeader;
    UaString endpointUrl;
    std::vector<UaString> localeIds;
    // Empty localeIds and profileUris lists apply no filter, so the server returns its endpoints
    // for all transport profiles.
    std::vector<UaString> profileUris;
    friend bool operator==(const GetEndpointsRequest&, const GetEndpointsRequest&) = default;
};

struct GetEndpointsResponse {
    ResponseHeader responseHeader;
    std::vector<EndpointDescription> endpoints;
    friend bool operator==(const GetEndpointsResponse&, const GetEndpointsResponse&) = default;
};

// Fields are listed in member declaration order, which is also the Part 4 order of the encoded
// message.
UA_STRUCTURE_INFO(GetEndpointsRequest, UA_FIELD(GetEndpointsRequest, requestHeader),
                  UA_FIELD(GetEndpointsRequest, endpointUrl), UA_FIELD(GetEndpointsRequest, localeIds),
                  UA_FIELD(GetEndpointsRequest, profileUris));
UA_STRUCTURE_INFO(GetEndpointsResponse, UA_FIELD(GetEndpointsResponse, responseHeader),
                  UA_FIELD(GetEndpointsResponse, endpoints));

} // namespace UaStack
