// Number text of host values: the shortest text of a double that reads back to the same double,
// and the strict reading of a whole text as a number. The host's value conversions and the
// support library share it: one implementation in the text codings, without dependencies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ZuvoSrv {

// The shortest text that reads back to the same double ("0.1", "3", "1e+300"); the non-finite
// doubles are "NaN", "Infinity" and "-Infinity".
std::string format_double(double value);

// The whole text as a number: an optional "-", digits, an optional fraction and exponent (no
// blanks, no "+", no hexadecimal), or exactly "NaN", "Infinity", "-Infinity". A magnitude
// beyond the double's range gives the infinity of its sign, one below it zero. Nothing for any
// other text.
std::optional<double> parse_double(std::string_view text);

// The whole text as a decimal integer with an optional "-"; a value beyond 64 bits saturates.
// Nothing for any other text.
std::optional<std::int64_t> parse_int64_saturating(std::string_view text);

} // namespace ZuvoSrv
