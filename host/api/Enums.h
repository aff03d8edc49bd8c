// The host's small enumerations: severities, alarm states, session endpoint bits, listener types.
#pragma once

#include <cstdint>

namespace ZuvoSrv {

// Severity of a log message, event or alarm.
enum class Severity : int {
    Diagnostics = -1,
    Verbose = 0,
    Info = 1,
    Warning = 2,
    Error = 3,
    Critical = 4,
};

enum class AlarmState : int {
    Raised = 0,
    Confirmed = 1,
    Cleared = 2,
    ClearedAndConfirmed = 3,
    Invalid = 4,
};

enum class AlarmConfirmationState : int {
    NotSupported = 0,
    NotRequired = 1,
    Wait = 2,
    Confirmed = 3,
    Reset = 4,
};

// How a session reached the host: a set of bits.
enum class EndpointInfo : uint32_t {
    None = 0,
    Local = 1,
    Remote = 2,
    Internal = 4,
    Persistent = 8,
};

constexpr EndpointInfo operator|(EndpointInfo a, EndpointInfo b)
{
    return static_cast<EndpointInfo>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr EndpointInfo operator&(EndpointInfo a, EndpointInfo b)
{
    return static_cast<EndpointInfo>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}

// What a listener is; each listener interface answers its own kind from type().
enum class ListenerType : int {
    Request = 0,
    Shutdown = 1,
    Config = 2,
    Session = 3,
    Event = 4,
    AlarmProvider = 5,
    Export = 6,
    AsyncRequest = 7,
    Subscription = 8,
    Auth = 9,
    EventLocalization = 10,
    AsyncEventLocalization = 11,
};

} // namespace ZuvoSrv
