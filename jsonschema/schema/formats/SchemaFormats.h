// String formats of the schema engine: the rule each recognised "format" name applies to a
// value, and the fixed texts that default filling and sample values use for some of them.
#pragma once

#include "host/api/Value.h"

#include <optional>
#include <string>

namespace ZuvoSrv {

class JsonSchemaString;

// Applies the format's rule to the value. Names are compared byte for byte; an unknown name
// has no effect. Formats of the expression kind ("json-pointer", "uri", "email", "ipv4",
// "qirnetid", "hostname") store their expression in `expression` (replacing "pattern") for the
// caller to search. Failures throw format_exception, invalid_range_exception (time bounds) or
// regex_exception ("regex").
void check_string_format(const JsonSchemaString& keywords, const std::string& format, const Value& value,
                         const std::string& valuePath, std::optional<std::string>& expression);

// "127.0.0.1" for "ipv4", "::1" for "ipv6", "127.0.0.1.1.1" for "qirnetid"; null otherwise.
const char* format_fixed_text(const std::string& format);

// The formats whose samples are random binary values.
bool is_binary_format(const std::string& format);

} // namespace ZuvoSrv
