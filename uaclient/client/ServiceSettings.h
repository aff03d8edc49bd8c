// Per-call settings of a synchronous service call.
#pragma once

#include "uaclient/types/UaString.h"

#include <cstdint>

namespace UaClientSdk {

struct ServiceSettings {
    std::uint32_t callTimeout = 10000; // ms the caller waits for the response; also the timeout hint
    std::uint32_t returnDiagnostics = 0;
    UaString auditEntryId;
};

} // namespace UaClientSdk
