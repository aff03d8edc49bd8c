// Display text of any host value in the locale of the caller's session, and the process-wide
// cache of those locales.
#pragma once

#include "host/api/Context.h"
#include "host/api/Value.h"

#include <locale>
#include <string>

namespace ZuvoSrv {

// Flags of value_to_display_text.
enum DisplayFlags : unsigned {
    DisplayHexIntegers = 1, // int and int64 as "0x" and hexadecimal digits
    DisplayPrecision2 = 2,  // two digits after the point (default six)
    DisplayPrecision4 = 4,  // four digits, when DisplayPrecision2 is not set
    DisplayScientific = 8,  // scientific instead of fixed notation
};

// The value written into a stream imbued with the locale of the context's session: "[NULL]",
// "true"/"false", numbers, texts, "[ARRAY: 0x<address> ELEMENTS]" for containers,
// "[BINARY: n BYTES]", ISO 8601 for times and durations, the name of events, messages and
// alarms.
std::string value_to_display_text(const Context& context, const Value& value, unsigned flags);
std::string value_to_display_text(const Context& context, const Value& value);

// The locale of that name, created once and cached for the process (guarded by its own mutex).
// A name the system does not know gives the classic locale, cached under the requested name.
std::locale cached_locale(const std::string& name);

} // namespace ZuvoSrv
