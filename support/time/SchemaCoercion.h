// Coercion of a host value to the primitive JSON type a schema names ("number", "boolean",
// "string") before validation.
#pragma once

#include "host/api/Value.h"

#include <string>

namespace ZuvoSrv {

bool is_nan(double value);

// Acts on null, bool, int, double and string values only; returns false and leaves the value
// unchanged for other value types, for other type names, and for a text that does not start
// with a number when "number" is asked for.
//  "number":  null -> 0.0; bool -> int 1 or 0; int, double -> double; text -> "Infinity",
//             "-Infinity", "NaN" or the number at its front (classic locale).
//  "boolean": number -> false when within the double's epsilon of 0 (NaN is true);
//             text -> not empty; null -> false.
//  "string":  bool -> "true"/"false"; NaN and infinities -> "NaN", "Infinity", "-Infinity";
//             other numbers -> the host's text; null -> "null".
bool coerce_to_schema_type(Value& value, const std::string& typeName);

} // namespace ZuvoSrv
