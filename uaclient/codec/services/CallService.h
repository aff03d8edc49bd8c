// Call (OPC UA Part 4, 5.11.2): method calls with their input and output arguments.
#pragma once

#include "uaclient/codec/services/ServiceHeaders.h"

namespace UaStack {

// Each call names the object and the method on it. The inputArguments are Variants that the server
// matches against the method's arguments in order.
struct CallMethodRequest {
    UaNodeId objectId;
    UaNodeId methodId;
    std::vector<UaVariant> inputArguments;
    friend bool operator==(const CallMethodRequest&, const CallMethodRequest&) = default;
};

// In OPC UA, the per-argument result and diagnostic lists may be empty when every argument was
// accepted.
struct CallMethodResult {
    UaStatusCode statusCode = OpcUa_Good;
    std::vector<UaStatusCode> inputArgumentResults;
    std::vector<UaDiagnosticInfo> inputArgumentDiagnosticInfos;
    // A nested Variant array, encoded through the general Variant encoder.
    std::vector<UaVariant> outputArguments;
    friend bool operator==(const CallMethodResult&, const CallMethodResult&) = default;
};

struct CallRequest {
    RequestHeader requestHeader;
    std::vector<CallMethodRequest> methodsToCall;
    friend bool operator==(const CallRequest&, const CallRequest&) = default;
};

struct CallResponse {
    ResponseHeader responseHeader;
    std::vector<CallMethodResult> results;
    std::vector<UaDiagnosticInfo> diagnosticInfos;
    friend bool operator==(const CallResponse&, const CallResponse&) = default;
};

// The member order in these tables is the wire order of OPC UA Part 4; decode() moves a result
// into the target only after every field has decoded.
UA_STRUCTURE_INFO(CallMethodRequest, UA_FIELD(CallMethodRequest, objectId), UA_FIELD(CallMethodRequest, methodId),
                  UA_FIELD(CallMethodRequest, inputArguments));
UA_STRUCTURE_INFO(CallMethodResult, UA_FIELD(CallMethodResult, statusCode),
                  UA_FIELD(CallMethodResult, inputArgumentResults),
                  UA_FIELD(CallMethodResult, inputArgumentDiagnosticInfos),
                  UA_FIELD(CallMethodResult, outputArguments));
UA_STRUCTURE_INFO(CallRequest, UA_FIELD(CallRequest, requestHeader), UA_FIELD(CallRequest, methodsToCall));
UA_STRUCTURE_INFO(CallResponse, UA_FIELD(CallResponse, responseHeader), UA_FIELD(CallResponse, results),
                  UA_FIELD(CallResponse, diagnosticInfos));

} // namespace UaStack

using UaCallMethodRequests = std::vector<UaStack::CallMethodRequest>;
using UaCallMethodResults = std::vector<UaStack::CallMethodResult>;
