// JSON forms of the host's enumerations (severity, alarm and confirmation states, payload type,
// endpoint info) and of value type numbers: numbers, or names under EnumNames.
#pragma once

#include "host/api/Enums.h"
#include "host/api/ErrorValue.h"
#include "host/api/ValueType.h"
#include "jsonschema/codec/JsonCodecTypes.h"

#include <cstdint>
#include <string>

namespace ZuvoSrv {

// Readers accept an integer (taken as it is, without a range test) or a name in any ASCII
// case. An unknown name gives HMI_E_INVALID_PARAMETER naming the text; any other JSON kind
// HMI_E_TYPE_MISMATCH with the path. They fill result and return result.ok().
bool severity_from_json(ResultPair& result, const JsonValue& json, Severity& out, std::uint16_t flags,
                        const std::string& path);
bool alarm_state_from_json(ResultPair& result, const JsonValue& json, AlarmState& out, std::uint16_t flags,
                           const std::string& path);
bool confirmation_state_from_json(ResultPair& result, const JsonValue& json, AlarmConfirmationState& out,
                                  std::uint16_t flags, const std::string& path);
// 0 "Message", 1 "Alarm", 2 "Payload".
bool payload_type_from_json(ResultPair& result, const JsonValue& json, int& out, std::uint16_t flags,
                            const std::string& path);
// An integer gives its low 8 bits; an array of names ("Local", "Remote", "Internal",
// "Persistent") the union of their bits. Unknown names are skipped, or under StrictEnumNames
// refused; an element that is not a string is refused.
bool endpoint_info_from_json(ResultPair& result, const JsonValue& json, EndpointInfo& out, std::uint16_t flags,
                             const std::string& path);
// Only an integer (a name is refused).
bool value_type_from_json(ResultPair& result, const JsonValue& json, ValueType& out, std::uint16_t flags,
                          const std::string& path);

// Writers: the number, or under EnumNames the name; a number outside the table is written
// under the table's fallback name (severity "Verbose", alarm state "Raised", confirmation
// state "NotSupported", payload type "Payload").
void severity_to_json(Severity value, JsonValue& out, JsonAllocator& allocator, std::uint16_t flags);
void alarm_state_to_json(AlarmState value, JsonValue& out, JsonAllocator& allocator, std::uint16_t flags);
void confirmation_state_to_json(AlarmConfirmationState value, JsonValue& out, JsonAllocator& allocator,
                                std::uint16_t flags);
void payload_type_to_json(int value, JsonValue& out, JsonAllocator& allocator, std::uint16_t flags);
// The set as an unsigned number, or under EnumNames an array of the names of its bits
// (["None"] for the empty set).
void endpoint_info_to_json(EndpointInfo value, JsonValue& out, JsonAllocator& allocator, std::uint16_t flags);
// The type number, or under EnumNames its display name ("Int", "DateTime", "Any", "Null").
void value_type_to_json(ValueType type, JsonValue& out, JsonAllocator& allocator, std::uint16_t flags);

} // namespace ZuvoSrv
