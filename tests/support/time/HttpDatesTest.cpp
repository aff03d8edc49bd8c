// HTTP date texts (RFC 1123, RFC 850, asctime).
#include "support/time/HttpDates.h"

#include <gtest/gtest.h>

namespace ZuvoSrv {
namespace http_dates_test {

// 1994-11-06T08:49:37Z, the example date of RFC 7231.
constexpr std::int64_t exampleSeconds = 784111777;

// parse_rfc850_date also takes the asctime form, whose day is padded with a blank; all three forms
// give the same second count. The last check shows the two-digit year "01" read as 2001 (978307200
// is 2001-01-01T00:00:00Z).
TEST(HttpDates, ThreeForms)
{
    EXPECT_EQ(parse_rfc1123_date("Sun, 06 Nov 1994 08:49:37 GMT"), exampleSeconds);
    EXPECT_EQ(parse_rfc850_date("Sunday, 06-Nov-94 08:49:37 GMT"), exampleSeconds);
    EXPECT_EQ(parse_rfc850_date("Sun Nov  6 08:49:37 1994"), exampleSeconds);
    // Two-digit years below 70 are 20xx.
    EXPECT_EQ(parse_rfc850_date("Monday, 01-Jan-01 00:00:00 GMT"), 978307200);
}

// Each text gives -1: a zone other than GMT, a lower-case month, hour 24, minute 60, year "0",
// missing seconds, a year too large and a text with no date before "GMT".
TEST(HttpDates, Rejects)
{
    const char* rfc1123[] = {
        "Sun, 06 Nov 1994 08:49:37 UTC",
        "Sun, 06 nov 1994 08:49:37 GMT",
        "Sun, 06 Nov 1994 24:00:00 GMT",
        "Sun, 06 Nov 1994 08:60:00 GMT",
        "Sun, 06 Nov 0 08:49:37 GMT",
        "Sun, 06 Nov 1994 08:49 GMT",
        "Sun, 06 Nov 99999999999999 08:49:37 GMT",
        "GMT",
    };
    for (const char* text : rfc1123) {
        EXPECT_EQ(parse_rfc1123_date(text), -1) << text;
    }
    // An unknown month, text cut off before the date or before the year, and text that ends just
    // after the weekday all give -1.
    const char* rfc850[] = {"Sunday, 06-Foo-94 08:49:37 GMT", "Sun", "Sun Nov  6 08:49:37", "Sunday,G"};
    for (const char* text : rfc850) {
        EXPECT_EQ(parse_rfc850_date(text), -1) << text;
    }
}

} // namespace http_dates_test
} // namespace ZuvoSrv
