// OPC UA status codes (IEC 62541-4, 7.34): the OpcUa_<name> constants of the one list in
// StatusCodeList.h, their names, the severity tests every layer uses and the mask of reported
// statuses.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

using UaStatusCode = std::uint32_t;

// Severity: bits 31-30 (00 Good, 01 Uncertain, 10 Bad; OpcUa_Good, OpcUa_Uncertain, OpcUa_Bad).
// The low 16 bits are info bits.
#define UA_STATUS_CODE(name, value) constexpr UaStatusCode OpcUa_##name = value;
#include "uaclient/types/StatusCodeList.h"
#undef UA_STATUS_CODE

// Good: both severity bits clear. Uncertain codes are neither good nor bad.
inline constexpr bool ua_is_good(UaStatusCode code) { return (code & 0xC0000000u) == 0; }
inline constexpr bool ua_is_bad(UaStatusCode code) { return (code & 0x80000000u) != 0; }
inline constexpr bool ua_is_uncertain(UaStatusCode code) { return (code & 0xC0000000u) == 0x40000000u; }

namespace UaStack {

// Statuses are reported to this client's users (the extension's results) with the
// structure-changed, semantics-changed and info bits cleared: severity and sub-code only.
constexpr UaStatusCode kStatusReportMask = 0xCFFF0000;
[[nodiscard]] inline constexpr UaStatusCode masked(UaStatusCode code) { return code & kStatusReportMask; }

struct NamedStatusCode {
    UaStatusCode code;
    std::string_view name;
};

// The one text of a status in answers and logs: the standard name of the code without its info
// bits ("BadTimeout"), or, for a code without one, its number in unsigned decimal
// ("2415853568").
std::string status_code_name(UaStatusCode code);

} // namespace UaStack
