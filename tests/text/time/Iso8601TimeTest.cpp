// ISO 8601 date-time text. Expected values were computed with Python's datetime (UTC, with
// the seventh fraction digit added by integer arithmetic), in the ISO 8601 layouts and in the RFC
// 3339 layout of the host's value conversions.
#include "text/time/Iso8601Time.h"

#include "host/api/Value.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <stdexcept>

namespace ZuvoSrv {
namespace iso8601_time_test {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

TEST(Iso8601Time, FormatMatchesPython)
{
    const struct {
        std::int64_t ns;
        const char* text;
    } cases[] = {
        {0LL, "1970-01-01T00:00:00Z"},
        {1LL, "1970-01-01T00:00:00Z"},
        {100LL, "1970-01-01T00:00:00.0000001Z"},
        {500000000LL, "1970-01-01T00:00:00.5Z"},
        {-100LL, "1969-12-31T23:59:59.9999999Z"},
        {-1LL, "1970-01-01T00:00:00Z"},
        {9223372036854775800LL, "2262-04-11T23:47:16.8547758Z"},
        {-9223372036854775800LL, "1677-09-21T00:12:43.1452242Z"},
        {951782400000000000LL, "2000-02-29T00:00:00Z"},
        {-2208988799876543300LL, "1900-01-01T00:00:00.1234567Z"},
        {1000000000000000000LL, "2001-09-09T01:46:40Z"},
        {-1000000000000000000LL, "1938-04-24T22:13:20Z"},
        {1234567890123456789LL, "2009-02-13T23:31:30.1234567Z"},
        {-1234567890123456789LL, "1930-11-18T00:28:29.8765433Z"},
        {4102444799999999900LL, "2099-12-31T23:59:59.9999999Z"},
        {86399999999900LL, "1970-01-01T23:59:59.9999999Z"},
        {int64Max, "2262-04-11T23:47:16.8547758Z"},
        {int64Min, "1677-09-21T00:12:43.1452242Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_iso8601_time(c.ns), c.text) << c.ns;
    }
}

const struct {
    const char* text;
    std::int64_t ns;
} parsedTimes[] = {
    {"1970-01-01T00:00:00Z", 0LL},
    {"1970-01-01", 0LL},
    {"1970-01-01T01:00:00+01:00", 0LL},
    {"2020-02-29T00:00:00Z", 1582934400000000000LL},
    {"2000-03-01T12:34:56.789Z", 951914096789000000LL},
    {"1969-07-20T20:17:40-05:30", -14163140000000000LL},
    {"1900-01-01T00:00:00.000001Z", -2208988799999999000LL},
    {"2038-01-19T03:14:08+14:00", 2147433248000000000LL},
    {"1999-12-31T23:59:59.5-00:45", 946687499500000000LL},
    {"2020-06-15T08:30", 1592209800000000000LL},
    {"2020-06-15T08", 1592208000000000000LL},
    {"20200615T083045Z", 1592209845000000000LL},
    {"20200615T083045.25+0130", 1592204445250000000LL},
    {"20200615T0830-0200", 1592217000000000000LL},
    {"20200615", 1592179200000000000LL},
    {"2262-04-11T23:47:16.854775Z", 9223372036854775000LL},
    {"1677-09-21T00:12:44Z", -9223372036000000000LL},
};

// clang-format off
const char* const refusedTimes[] = {
    "2020-02-30T00:00:00Z", "2019-02-29T00:00:00Z", "2020-01-01T24:00:01Z", "2020-01-01T24:00:00.1Z",
    "2020-01-01T10:30:00.Z", "2020-01-01t10:30:00Z", "2020-01-01T10:30:00z", "2020-01-01T10:30:00Zx",
    "2020-01-01T10:30:00+15:00", "2020-01-01T10:30:00+14:30", "2020-01-01T", "2020-13-01",
    "2020-00-10", "2020-01-00", "2020-1-01", "2020", "20", "", "2020-01-01T10:30:00:00",
    "2020-01-01T10:30:005", "2020-01-01T10:60", "2020-01-01T23:59:60.5Z", "2020-01-01T10:30:00+01:",
    "2020-01-01T10:30:00+1", "2020-01-0", "2020-01-01 10:30", "-P1D", "2020-01-01T10:30:00.5x",
    "2020-01-01T10:30:00+01:00Z", "2020-01-01T10:", "2020-01-01T25:00", "2020-01-01T10:30:61",
    "20200101T1", "20200101T10:30", "2020-0101", "20200101T103000.", "+2020-01-01",
};
// clang-format on

TEST(Iso8601Time, ParseMatchesPython)
{
    for (const auto& c : parsedTimes) {
        std::int64_t out = 0;
        EXPECT_TRUE(try_parse_iso8601(c.text, out)) << c.text;
        EXPECT_EQ(out, c.ns) << c.text;
    }
}

TEST(Iso8601Time, ParseRulesAndLimits)
{
    const struct {
        const char* label;
        const char* text;
        std::int64_t ns;
    } cases[] = {
        {"half second", "1970-01-01T00:00:00.5Z", 500000000},
        {"eighth digit rounds up", "1970-01-01T00:00:00.99999995Z", 1000000000},
        {"eighth digit below five", "1970-01-01T00:00:00.99999994Z", 999999900},
        {"digits after the eighth are skipped", "1970-01-01T00:00:00.000000149999Z", 100},
        {"hour 24 is the next midnight", "2020-01-01T24:00:00Z", 1577923200000000000},
        {"leap second", "2020-01-01T23:59:60Z", 1577923200000000000},
        {"fraction after the hour", "1970-01-01T10,5Z", 36000500000000},
        {"fraction after the minute", "1970-01-01T00:01.25Z", 60250000000},
        {"offset without colon", "1970-01-01T00:00:00+0130", -5400000000000},
        {"offset hours only", "1970-01-01T00:00:00-01", 3600000000000},
        {"offset 14:00", "1970-01-01T14:00:00+14:00", 0},
        {"basic layout with '+' offset", "19700101T000000+0100", -3600000000000},
        {"basic layout with '-' offset", "19700101T000000-0100", 3600000000000},
        {"before the lower limit", "1600-01-01T00:00:00Z", iso8601LowerLimit},
        {"after the upper limit", "9999-12-31T23:59:59Z", iso8601UpperLimit},
        {"upper limit exactly", "2262-04-11T23:47:16.8547758Z", iso8601UpperLimit},
        {"one tick past the upper limit", "2262-04-11T23:47:16.8547759Z", iso8601UpperLimit},
        {"lower limit exactly", "1677-09-21T00:12:43.1452242Z", iso8601LowerLimit},
        // The offset moves this instant back inside the range.
        {"offset brings it inside", "2262-04-12T00:00:00+14:00", 9223322400000000000},
    };
    for (const auto& c : cases) {
        std::int64_t out = 0;
        EXPECT_TRUE(try_parse_iso8601(c.text, out)) << c.label;
        EXPECT_EQ(out, c.ns) << c.label;
    }
}

TEST(Iso8601Time, ParseFailuresLeaveOutUntouched)
{
    for (const char* text : refusedTimes) {
        std::int64_t out = 42;
        EXPECT_FALSE(try_parse_iso8601(text, out)) << '"' << text << '"';
        EXPECT_EQ(out, 42) << text;
    }
    std::int64_t out = 42;
    EXPECT_FALSE(try_parse_iso8601(nullptr, out));
    try {
        parse_iso8601("2020-02-30");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid argument");
    }
}

// The host's form of the grammar: nanoseconds, and no time for a text beyond their range.
TEST(Iso8601Time, NanosecondsAndRefusedRange)
{
    constexpr TimeTextForm nanoseconds{.resolution = TimeResolution::Nanoseconds, .range = TimeRange::Refuse};
    const struct {
        const char* label;
        const char* text;
        bool reads;
        std::int64_t ns;
    } cases[] = {
        {"nine digits", "2024-06-15T12:34:56.123456789Z", true, 1718454896123456789},
        {"the tenth digit rounds", "1970-01-01T00:00:00.0000000015Z", true, 2},
        {"digits after the tenth are skipped", "1970-01-01T00:00:00.00000000149Z", true, 1},
        {"largest", "2262-04-11T23:47:16.854775807Z", true, int64Max},
        {"smallest", "1677-09-21T00:12:43.145224192Z", true, int64Min},
        {"one past the largest", "2262-04-11T23:47:16.854775808Z", false, 0},
        {"one before the smallest", "1677-09-21T00:12:43.145224191Z", false, 0},
        {"far beyond", "9999-12-31T23:59:59Z", false, 0},
        {"a duration is no time", "PT1S", false, 0},
    };
    for (const auto& c : cases) {
        std::int64_t out = 42;
        EXPECT_EQ(try_parse_iso8601_time(c.text, out, nanoseconds), c.reads) << c.label;
        EXPECT_EQ(out, c.reads ? c.ns : 42) << c.label;
    }
    std::int64_t out = 42;
    EXPECT_FALSE(try_parse_iso8601_time("9999-12-31T23:59:59Z", out, {.range = TimeRange::Refuse})) << "in ticks";
    EXPECT_EQ(format_iso8601_time(1718454896123456789, TimeResolution::Nanoseconds), "2024-06-15T12:34:56.123456789Z");
    EXPECT_EQ(format_iso8601_time(int64Min, TimeResolution::Nanoseconds), "1677-09-21T00:12:43.145224192Z");
    EXPECT_EQ(format_iso8601_time(-1, TimeResolution::Nanoseconds), "1969-12-31T23:59:59.999999999Z");
    EXPECT_EQ(format_iso8601_time(500000000, TimeResolution::Nanoseconds), "1970-01-01T00:00:00.5Z");
}

// The RFC 3339 layout, as the host's value conversions read it: the full date-time only, "T" and
// "Z" in either case, second 60 also with a fraction.
TEST(Iso8601Time, Rfc3339LayoutOfTheHost)
{
    constexpr TimeTextForm host{
        .layout = TimeLayout::Rfc3339, .resolution = TimeResolution::Nanoseconds, .range = TimeRange::Refuse};
    const struct {
        const char* text;
        bool reads;
        std::int64_t ns;
    } cases[] = {
        {"1970-01-01T00:00:00Z", true, 0},
        {"1970-01-01t01:00:00+01:00", true, 0},
        {"1970-01-01T01:30:00+0130z", false, 0},
        {"1970-01-01T01:30:00+0130", true, 0},
        {"1970-01-01T00:00:00.123456789z", true, 123456789},
        {"1970-01-01T00:00:00,5Z", true, 500000000},
        {"1970-01-01T00:00:00.0000000019Z", true, 1}, // beyond nine digits: skipped, not rounded
        {"1998-12-31T23:59:60.5Z", true, 915148800500000000},
        {"1998-12-31T15:59:60.123-08:00", true, 915148800123000000},
        {"2000-01-01T00:00:00+23:59", true, 946598460000000000},
        {"2000-01-01T00:00:00+24:00", false, 0},
        {"2000-01-01T00:00:00+02", false, 0},
        {"2000-01-01T00:00:00", false, 0},
        {"2000-01-01T00:00Z", false, 0},
        {"2000-01-01", false, 0},
        {"20000101T000000Z", false, 0},
        {"2000-01-01T24:00:00Z", false, 0},
        {"2000-01-01T00:00:61Z", false, 0},
        {"2000-02-30T00:00:00Z", false, 0},
        {"2000-01-01T00:00:00.Z", false, 0},
        {"2262-04-11T23:47:16.854775807Z", true, int64Max},
        {"2262-04-11T23:47:16.854775808Z", false, 0},
    };
    for (const auto& c : cases) {
        std::int64_t out = 42;
        EXPECT_EQ(try_parse_iso8601_time(c.text, out, host), c.reads) << c.text;
        EXPECT_EQ(out, c.reads ? c.ns : 42) << c.text;
        Value value(c.text);
        EXPECT_EQ(value.convert(ValueType::DateTime), c.reads) << "host: " << c.text;
        EXPECT_EQ(value, c.reads ? Value(Timestamp(c.ns)) : Value(c.text)) << "host: " << c.text;
    }
}

TEST(Iso8601Time, DurationTextsAreDurations)
{
    std::int64_t out = 0;
    EXPECT_TRUE(try_parse_iso8601("P1D", out));
    EXPECT_EQ(out, 86400000000000);
    EXPECT_EQ(parse_iso8601_text("PT1S"), 1000000000);
}

TEST(Iso8601Time, FormatThenParseRoundTrips)
{
    std::mt19937_64 engine(2024);
    for (int i = 0; i < 20000; ++i) {
        const auto ns = static_cast<std::int64_t>(engine());
        const std::string text = format_iso8601_time(ns);
        std::int64_t back = 0;
        ASSERT_TRUE(try_parse_iso8601(text.c_str(), back)) << text;
        const std::int64_t expected = ns > iso8601UpperLimit   ? iso8601UpperLimit
                                      : ns < iso8601LowerLimit ? iso8601LowerLimit
                                                               : ns / 100 * 100;
        ASSERT_EQ(back, expected) << text;
    }
}

TEST(Iso8601Time, TemplateAndFractionDigits)
{
    EXPECT_EQ(iso8601_template(0), "yyyy-MM-ddTHH:mm:ssZ");
    EXPECT_EQ(iso8601_template(5000000), "yyyy-MM-ddTHH:mm:ss.5Z");
    EXPECT_EQ(iso8601_template(1), "yyyy-MM-ddTHH:mm:ss.0000001Z");
    char buffer[16] = {};
    char* end = buffer + 10;
    char* first = write_fraction_digits(end, 12300, true);
    EXPECT_EQ(std::string(first, end), "123");
    first = write_fraction_digits(end, std::int64_t{12300}, false);
    EXPECT_EQ(std::string(first, end), "12300");
}

} // namespace iso8601_time_test
} // namespace ZuvoSrv
