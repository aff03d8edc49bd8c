// ISO 8601 date-time text of host time values (signed nanoseconds since 1970-01-01 UTC, texts
// with 100-nanosecond resolution), clamped to the representable range.
#pragma once

#include <cstdint>
#include <string>

namespace ZuvoSrv {

// Texts carry 100 ns ticks; these are the outermost tick-aligned values of a signed 64-bit
// nanosecond count. Parsing clamps to them and formatting writes their texts beyond them.
inline constexpr std::int64_t iso8601LowerLimit = -9223372036854775800; // 1677-09-21T00:12:43.1452242Z
inline constexpr std::int64_t iso8601UpperLimit = 9223372036854775800;  // 2262-04-11T23:47:16.8547758Z

// YYYY-MM-DDThh:mm:ss[.f]Z; the fraction has 1 to 7 digits, trailing zeros dropped, and is
// left out when zero. Sub-tick nanoseconds are truncated toward zero.
std::string format_iso8601_time(std::int64_t nanoseconds);

// A date-time in the extended (2020-01-31T12:00:00.5+01:00) or basic (20200131T120000.5+0100)
// layout, or, when the text starts with 'P', a duration. A missing zone means UTC; times
// outside the range clamp to the limits. out is written only on success; never throws.
bool try_parse_iso8601(const char* text, std::int64_t& out);
// The same, throwing std::runtime_error "invalid argument" on failure.
std::int64_t parse_iso8601(const std::string& text);
std::int64_t parse_iso8601_text(const char* text);

// Writes the decimal digits of value backwards so that they end just before `end`, leaving
// out trailing zeros while skipTrailingZeros is set (the value 0 writes one "0"); returns the
// position of the first digit written.
char* write_fraction_digits(char* end, int value, bool skipTrailingZeros);
char* write_fraction_digits(char* end, std::int64_t value, bool skipTrailingZeros);

// "yyyy-MM-ddTHH:mm:ssZ" for a fraction of 0 or less, else "yyyy-MM-ddTHH:mm:ss." with the
// fraction's digits as format_iso8601_time writes them and "Z".
std::string iso8601_template(std::int64_t fractionTicks);

} // namespace ZuvoSrv
