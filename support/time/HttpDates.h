// Readers of the date texts of HTTP headers: RFC 1123, RFC 850 and the C library's asctime form.
#pragma once

#include <cstdint>
#include <string>

namespace ZuvoSrv {

// Seconds since 1970-01-01 UTC, or -1 when the text is not of that form.
// "Sunday, 06-Nov-94 08:49:37 GMT" (two-digit years below 70 are 20xx), or, for a text
// without both ',' and 'G', "Sun Nov  6 08:49:37 1994".
std::int64_t parse_rfc850_date(const std::string& text);
// "Sun, 06 Nov 1994 08:49:37 GMT"; the text must contain "GMT".
std::int64_t parse_rfc1123_date(const std::string& text);

} // namespace ZuvoSrv
