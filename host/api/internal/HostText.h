// Text forms used by the host library's value conversions: base64, ISO 8601 times and
// durations, numbers and compact JSON. Internal to libZuvoSrvExt (hidden symbols), so that they
// never clash with the support library's helpers of similar purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#define ZUVO_HOST_INTERNAL __attribute__((visibility("hidden")))

namespace ZuvoSrv::hosttext {

// RFC 4648 base64 with "=" padding.
ZUVO_HOST_INTERNAL std::string base64_encode(const unsigned char* data, size_t size);
// Strict: the length must be a multiple of 4, only alphabet characters, at most two "=" at
// the end. Nothing on failure.
ZUVO_HOST_INTERNAL std::optional<std::vector<unsigned char>> base64_decode(std::string_view text);

// "YYYY-MM-DDThh:mm:ss[.fffffffff]Z", fraction without trailing zeros.
ZUVO_HOST_INTERNAL std::string format_iso8601_time(int64_t nanosecondsSince1970);
// "[-]P[nD][T[nH][nM][s[.fffffffff]S]]"; zero gives "PT0S".
ZUVO_HOST_INTERNAL std::string format_iso8601_duration(int64_t nanoseconds);
// "YYYY-MM-DDThh:mm:ss[.f...]" followed by "Z" or an offset "+hh:mm", "-hh:mm", "+hhmm".
ZUVO_HOST_INTERNAL std::optional<int64_t> parse_iso8601_time(std::string_view text);
// "[-]P[nW][nD][T[nH][nM][n[.f...]S]]" with at least one component; years and months are
// refused (their length is not fixed).
ZUVO_HOST_INTERNAL std::optional<int64_t> parse_iso8601_duration(std::string_view text);

// Shortest text that reads back as the same double; "NaN", "Infinity", "-Infinity".
ZUVO_HOST_INTERNAL std::string format_double(double value);
// The whole text as a number: decimal integer, floating-point, "NaN", "Infinity", "-Infinity".
ZUVO_HOST_INTERNAL std::optional<double> parse_double(std::string_view text);
// The whole text as a decimal integer; out-of-range values saturate.
ZUVO_HOST_INTERNAL std::optional<int64_t> parse_int64_saturating(std::string_view text);

// Appends text as a JSON string literal (quotes and escapes).
ZUVO_HOST_INTERNAL void append_json_string(std::string& out, std::string_view text);

// Saturating conversions of a double (truncated towards zero); nothing for NaN.
ZUVO_HOST_INTERNAL std::optional<int64_t> double_to_int64(double value);
ZUVO_HOST_INTERNAL int32_t saturate_int32(int64_t value);

} // namespace ZuvoSrv::hosttext
