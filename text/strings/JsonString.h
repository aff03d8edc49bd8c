// JSON string literals: a text quoted and escaped as RapidJSON's writer escapes it, for the JSON
// that is written without RapidJSON (the host's compact JSON of containers, which writes the
// digits of its escapes in lower case, and quoted texts in messages). The one implementation of
// the project: no dependencies.
#pragma once

#include <string>
#include <string_view>

namespace ZuvoSrv {

// The case of the two hexadecimal digits of a "\u00XX" escape.
enum class JsonEscapeDigits {
    Upper, // "\u001F", as RapidJSON's writer (the JSON codec)
    Lower, // "\u001f", as the host's compact JSON of containers
};

// Appends the text between double quotes: '"' and '\' escaped with a backslash, backspace, form
// feed, line feed, carriage return and tab as \b \f \n \r \t, every other byte below 0x20 as
// \u00XX; every other byte as it stands (UTF-8 is not checked).
void append_json_string(std::string& out, std::string_view text, JsonEscapeDigits digits = JsonEscapeDigits::Upper);

} // namespace ZuvoSrv
