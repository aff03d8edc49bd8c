// One method call through UaSession::call: the object, the method and its input arguments, and
// what comes back.
#pragma once

#include "uaclient/types/StatusCodes.h"
#include "uaclient/types/UaDiagnosticInfo.h"
#include "uaclient/types/UaNodeId.h"
#include "uaclient/types/UaVariant.h"

#include <vector>

namespace UaClientSdk {

struct MethodCallRequest {
    UaNodeId objectId;
    UaNodeId methodId;
    std::vector<UaVariant> inputArguments;
};

struct MethodCallResult {
    UaStatusCode callResult = OpcUa_Good; // the method's own status
    std::vector<UaStatusCode> inputArgumentResults;
    UaDiagnosticInfos inputArgumentDiagnosticInfos;
    std::vector<UaVariant> outputArguments;
};

} // namespace UaClientSdk
