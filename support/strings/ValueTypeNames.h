// Names of host value types (lower-case and display forms) and the text of a host value.
#pragma once

#include "host/api/Value.h"
#include "host/api/ValueType.h"

#include <string>

namespace ZuvoSrv {

// "bool", "int", ..., "date-time", "timespan", "event", "message", "alarm", "any"; "null" for 0
// and every number that is not a value type.
const char* value_type_name(ValueType type);
// "Bool", "Int", ..., "DateTime", "TimeSpan", "Event", "Message", "Alarm", "Any"; "Null" otherwise.
const char* value_type_display_name(ValueType type);

// A copy of the value converted to a string by the host's conversion; the empty text when the
// host cannot convert it. The value itself is not changed.
std::string value_to_string(const Value& value);

} // namespace ZuvoSrv
