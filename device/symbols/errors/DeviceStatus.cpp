/*
 * Turns device state numbers and device or library result codes into status texts, and
 * runtime-unavailable reasons into OxaError values with a message. device_state_name indexes a
 * fixed name table, and device_state_info and the InvalidState text build on it.
 * runtime_unavailable_reason_text falls back to error_code_text for codes that have bit 20 set.
 */
#include "device/symbols/errors/DeviceStatus.h"

namespace ZuvoOxa {

// The table has 21 entries indexed by state number, so 20 gives "Max states". States 18 and 19,
// which have no enum value, give "Error", as does any number past the table.
std::string device_state_name(std::uint32_t state)
{
    // clang-format off
    static const char* const kNames[] = {
        "Invalid",      "Idle",       "Reset",    "init",     "Start",   "Run",    "Stop",
        "SaveConfig",   "LoadConfig", "PowerFailure", "PowerGood", "Error", "Shutdown", "Suspend",
        "Resume",       "Config",     "Reconfig", "Stopping", "Error",   "Error",  "Max states",
    };
    // clang-format on
    if (state < std::size(kNames)) {
        return kNames[state];
    }
    return "Error";
}

DeviceStatusText device_state_info(std::uint32_t state)
{
    return {device_state_name(state), state == DeviceStateRun || state == DeviceStateStop};
}

DeviceStatusText runtime_unavailable_reason_text(std::int32_t code)
{
    // The code is reinterpreted as unsigned so that it compares against the uint32 constants. For
    // example, -1 becomes 0xFFFFFFFF, which matches no case and has bit 20 set, so it ends up in
    // error_code_text.
    const auto ucode = static_cast<std::uint32_t>(code);
    // hex already carries the closing parenthesis, so each case adds only the opening one: code 6
    // gives "Target Port Not Found (0x06)".
    const std::string hex = code_hex_text(ucode) + ")";
    switch (ucode) {
    case DeviceCode::TargetPortNotFound: return {"Target Port Not Found (" + hex};
    case DeviceCode::TargetMachineNotFound: return {"Target Machine Not Found (" + hex};
    // InvalidState is reported under the Stop state's name, as "Stop (0x12)".
    case DeviceCode::InvalidState: return {device_state_name(DeviceStateStop) + " (" + hex};
    case DeviceCode::HostUnreachable: return {"Host Unreachable (" + hex};
    case DeviceCode::ServiceNotSupported:
    case DeviceCode::InvalidIndexGroup:
    case DeviceCode::SymbolVersionInvalid: return {"No Symbol Information (" + hex};
    case DeviceCode::Timeout: return {"Timeout (" + hex};
    // Of all the cases, only the upload-data code sets the flag.
    case HMI_OXA_E_UPLOAD_DATA: return {"No Symbol Information (" + hex, true};
    default: break;
    }
    // Other codes with bit 20 set are named through error_code_text, whether registered or not.
    // Anything else is shown as a plain OXA error with its hex.
    if (ucode & 0x100000u) {
        return {error_code_text(ucode)};
    }
    return {"OXA Error (" + hex};
}

OxaError runtime_unavailable_error(std::int32_t reason, const RefreshFailure& stored)
{
    // Each reason builds its message through OxaErrorStream without a path, so to_error appends
    // the final full stop but no bracketed suffix.
    switch (reason) {
    case ReasonConnectionTimedOut: {
        OxaErrorStream s(HMI_OXA_E_SYNC_TIMEOUT);
        s << "Symbol information is out of date and currently cannot be updated because the connection timed out";
        return s.to_error();
    }
    case ReasonInitialRefreshPending: {
        // A stored failure takes precedence while the initial refresh is pending: its code is
        // used, and its text follows the fixed sentence.
        if (stored.code != 0) {
            OxaErrorStream s(stored.code);
            s << "Initial refresh of symbol information hasn't finished, yet. " << stored.text;
            return s.to_error();
        }
        OxaErrorStream s(HMI_OXA_E_UPLOAD_DATA);
        s << "Initial refresh of symbol information hasn't finished, yet";
        return s.to_error();
    }
    case ReasonRefreshPending: {
        // A pending refresh keeps the stored code when there is one, but never the stored text.
        OxaErrorStream s(stored.code != 0 ? stored.code : HMI_OXA_E_PENDING_ONLINE_CHANGE);
        s << "Refresh of symbol information hasn't finished, yet";
        return s.to_error();
    }
    case ReasonUnknown: {
        OxaErrorStream s(HMI_OXA_E_UNEXPECTED);
        s << "Runtime is unavailable but no explicit reason is known";
        return s.to_error();
    }
    // Any reason outside 0..3 lands here, with the same code as ReasonUnknown but a different
    // message.
    default: {
        OxaErrorStream s(HMI_OXA_E_UNEXPECTED);
        s << "Runtime unavailable for an unknown reason";
        return s.to_error();
    }
    }
}

} // namespace ZuvoOxa
