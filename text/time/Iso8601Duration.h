// ISO 8601 duration text of host time spans (signed nanoseconds). One grammar for every reader of
// the project (the host's value conversions, the JSON codec, the schema formats). Years and
// months have fixed lengths: a month is 30.4375 days, a year 12 months; a week is 7 days.
#pragma once

#include <cstdint>
#include <string>

namespace ZuvoSrv {

// [-]P[nD][T[nH][nM][sS]]; zero is "PT0S". Seconds carry up to nine decimals, trailing zeros
// dropped. The most negative value is written with its full magnitude.
std::string format_iso8601_duration(std::int64_t nanoseconds);

// [-]P then units in strictly decreasing order (Y, M, W alone, D, T, H, M, S; "," or "." for a
// fraction of the seconds, of which nine digits count). A total beyond the signed 64-bit
// nanosecond range fails. out is written only on success; never throws.
bool try_parse_iso8601_duration(const std::string& text, std::int64_t& out);
// The same, throwing std::runtime_error "invalid iso duration format" on failure.
std::int64_t parse_iso8601_duration(const std::string& text);

} // namespace ZuvoSrv
