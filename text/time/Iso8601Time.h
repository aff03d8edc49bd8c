// ISO 8601 date-time text of host time values (signed nanoseconds since 1970-01-01 UTC), the one
// implementation of the project: the ISO 8601 layouts of the JSON codec and the schema formats,
// and the RFC 3339 full date-time of the host's value conversions. Texts carry 100-nanosecond
// ticks, clamped to the representable range, unless a reader asks for nanoseconds or for times
// beyond it to be refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ZuvoSrv {

// Texts carry 100 ns ticks; these are the outermost tick-aligned values of a signed 64-bit
// nanosecond count. Parsing clamps to them and formatting writes their texts beyond them.
inline constexpr std::int64_t iso8601LowerLimit = -9223372036854775800; // 1677-09-21T00:12:43.1452242Z
inline constexpr std::int64_t iso8601UpperLimit = 9223372036854775800;  // 2262-04-11T23:47:16.8547758Z

// How finely a time text counts: the fraction digits written, and the digits that count when read
// (the next digit rounds the last one half up, further digits are skipped).
enum class TimeResolution {
    Ticks,       // 100 ns, seven digits; times are held to iso8601LowerLimit..iso8601UpperLimit
    Nanoseconds, // nine digits; times are held to the signed 64-bit nanosecond range
};
// What reading gives for a time beyond the range of its resolution.
enum class TimeRange {
    Clamp,  // the nearer end of the range
    Refuse, // nothing: the text does not read
};
// Which texts read as a time.
enum class TimeLayout {
    Iso8601, // the extended or basic layout, parts optional (try_parse_iso8601_time below)
    Rfc3339, // the full date-time of RFC 3339, as the host's value conversions read it:
             // YYYY-MM-DDThh:mm:ss[.f] and "Z" or an offset ("+02:00", "-0130", hours up to 23),
             // "T" and "Z" in either case, second 60 also with a fraction, no rounding
};
struct TimeTextForm {
    TimeLayout layout = TimeLayout::Iso8601;
    TimeResolution resolution = TimeResolution::Ticks;
    TimeRange range = TimeRange::Clamp;
};

// YYYY-MM-DDThh:mm:ss[.f]Z; the fraction has 1 to 7 digits (9 with nanoseconds), trailing zeros
// dropped, and is left out when zero. Sub-tick nanoseconds are truncated toward zero; in ticks,
// times beyond the range are written as its ends.
std::string format_iso8601_time(std::int64_t nanoseconds, TimeResolution resolution = TimeResolution::Ticks);

// A date-time in the form's layout. With TimeLayout::Iso8601: the extended
// (2020-01-31T12:00:00.5+01:00) or basic (20200131T120000.5+0100) layout, "T" and "Z" upper
// case, minutes, seconds, the fraction and the zone optional (a missing zone means UTC), offsets
// up to 14:00, hour 24 only as the next midnight, second 60 without a fraction. out is written
// only on success; never throws.
bool try_parse_iso8601_time(std::string_view text, std::int64_t& out, TimeTextForm form = {});

// A date-time as try_parse_iso8601_time reads it in ticks with clamping, or, when the text
// starts with 'P', a duration. out is written only on success; never throws.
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
