// Device state names and the status texts and errors that explain why a runtime is unavailable.
#pragma once

#include "device/symbols/errors/OxaError.h"

#include <cstdint>
#include <string>

namespace ZuvoOxa {

enum OxaDeviceState : std::uint32_t {
    DeviceStateInvalid = 0,
    DeviceStateIdle = 1,
    DeviceStateReset = 2,
    DeviceStateInit = 3,
    DeviceStateStart = 4,
    DeviceStateRun = 5,
    DeviceStateStop = 6,
    DeviceStateSaveConfig = 7,
    DeviceStateLoadConfig = 8,
    DeviceStatePowerFailure = 9,
    DeviceStatePowerGood = 10,
    DeviceStateError = 11,
    DeviceStateShutdown = 12,
    DeviceStateSuspend = 13,
    DeviceStateResume = 14,
    DeviceStateConfig = 15,
    DeviceStateReconfig = 16,
    DeviceStateStopping = 17,
    DeviceStateMaxStates = 20,
};

struct DeviceStatusText {
    std::string text;
    bool flag = false;
};

// The last failed refresh of symbol information, as its owner keeps it.
struct RefreshFailure {
    std::uint32_t code = 0;
    std::string text;
};

// Why a runtime is unavailable (the reason numbers of runtime_unavailable_error).
enum RuntimeUnavailableReason : std::int32_t {
    ReasonConnectionTimedOut = 0,
    ReasonInitialRefreshPending = 1,
    ReasonRefreshPending = 2,
    ReasonUnknown = 3,
};

std::string device_state_name(std::uint32_t state);
// Flag set for "Run" and "Stop".
DeviceStatusText device_state_info(std::uint32_t state);
DeviceStatusText runtime_unavailable_reason_text(std::int32_t code);
OxaError runtime_unavailable_error(std::int32_t reason, const RefreshFailure& stored);

} // namespace ZuvoOxa
