// ISO 8601 durations: formatting, parsing, order rules and overflow. One grammar for the project:
// the host's value conversion (text to time span) reads every text of the tables as the parser
// does.
#include "text/time/Iso8601Duration.h"

#include "host/api/Value.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <stdexcept>

namespace ZuvoSrv {
namespace iso8601_duration_test {

constexpr std::int64_t second = 1'000'000'000;
constexpr std::int64_t day = 86400 * second;
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

TEST(Iso8601Duration, Format)
{
    const struct {
        std::int64_t ns;
        const char* text;
    } cases[] = {
        {0, "PT0S"},
        {day, "P1D"},
        {-day, "-P1D"},
        {3600 * second, "PT1H"},
        {90061 * second + second / 2, "P1DT1H1M1.5S"},
        {1, "PT0.000000001S"},
        {-1, "-PT0.000000001S"},
        {60 * second, "PT1M"},
        {59 * second + 999999999, "PT59.999999999S"},
        {int64Max, "P106751DT23H47M16.854775807S"},
        // The most negative value has no positive counterpart; its magnitude is still written.
        {int64Min, "-P106751DT23H47M16.854775808S"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_iso8601_duration(c.ns), c.text) << c.ns;
    }
}

const struct {
    const char* text;
    std::int64_t ns;
} parsedDurations[] = {
    {"PT0S", 0},
    {"P0D", 0},
    {"P1D", day},
    {"-P1D", -day},
    {"PT1.5S", 1500000000},
    {"PT1,5S", 1500000000},
    {"PT1M30S", 90 * second},
    {"P1Y", 31557600 * second},
    {"P1M", 2629800 * second},
    {"P2W", 14 * day},
    {"P1H", 3600 * second},
    {"PT36H", 36 * 3600 * second},
    {"P1DT1H1M1.5S", 90061 * second + second / 2},
    {"PT0.000000001S", 1},
    {"PT1.1234567891S", 1123456789},
    {"P1Y2M3DT4H5M6S", ((((1LL * 12 + 2) * 43830 + (3 * 24 + 4) * 60 + 5) * 60) + 6) * second},
    {"P5T1H", 3600 * second},
    {"PT9223372036.854775807S", int64Max},
    {"-PT9223372036.854775808S", int64Min},
};

const struct {
    const char* label;
    const char* text;
} refusedDurations[] = {
    {"designator only", "P"},
    {"T without units", "PT"},
    {"trailing T", "P1DT"},
    {"wrong order", "P1H1D"},
    {"week with more", "P1W1D"},
    {"week after a unit", "P1D1W"},
    {"seconds without T", "P1S"},
    {"fraction without digits", "PT1.S"},
    {"fraction without whole seconds", "PT.5S"},
    {"lower case", "pt1s"},
    {"fraction of days", "P1.5D"},
    {"empty", ""},
    {"minus only", "-"},
    {"number without unit", "P1"},
    {"repeated unit", "PT1H1H"},
    {"seconds then minutes", "PT1S1M"},
    {"no P", "1D"},
    {"negative number", "P-1D"},
    {"days after T", "P1DT1D"},
    {"week after T", "PT1W"},
    {"fraction not ending in S", "PT1.5M"},
    {"T after hours", "P1HT1M"},
    {"unknown character", "P1X"},
    {"number beyond 64 bits", "P99999999999999999999D"},
    {"total beyond 64 bits", "P106752D"},
    {"one nanosecond too many", "PT9223372036.854775808S"},
    {"years beyond range", "P18446744073709551615Y"},
    {"plus sign", "+P1D"},
    {"minutes before hours", "PT1M1H"},
};

TEST(Iso8601Duration, Parse)
{
    for (const auto& c : parsedDurations) {
        std::int64_t out = 0;
        EXPECT_TRUE(try_parse_iso8601_duration(c.text, out)) << c.text;
        EXPECT_EQ(out, c.ns) << c.text;
    }
}

TEST(Iso8601Duration, Rejects)
{
    for (const auto& c : refusedDurations) {
        std::int64_t out = 42;
        EXPECT_FALSE(try_parse_iso8601_duration(c.text, out)) << c.label;
        EXPECT_EQ(out, 42) << c.label;
    }
    try {
        parse_iso8601_duration("P1S");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid iso duration format");
    }
}

TEST(Iso8601Duration, HostValuesReadTheSameGrammar)
{
    for (const auto& c : parsedDurations) {
        Value value(c.text);
        EXPECT_TRUE(value.convert(ValueType::TimeSpan)) << c.text;
        EXPECT_EQ(value, Value(Timespan(c.ns))) << c.text;
    }
    for (const auto& c : refusedDurations) {
        Value value(c.text);
        EXPECT_FALSE(value.convert(ValueType::TimeSpan)) << c.label;
        EXPECT_EQ(value, Value(c.text)) << c.label;
    }
    // Written alike as well.
    EXPECT_EQ(Value(Timespan(90061 * second + second / 2)).as_string(),
              format_iso8601_duration(90061 * second + second / 2));
}

TEST(Iso8601Duration, FormatThenParseRoundTrips)
{
    std::mt19937_64 engine(7);
    for (int i = 0; i < 20000; ++i) {
        const auto ns = static_cast<std::int64_t>(engine() >> (engine() % 64));
        for (const std::int64_t value : {ns, -ns}) {
            const std::string text = format_iso8601_duration(value);
            ASSERT_EQ(parse_iso8601_duration(text), value) << text;
        }
    }
    EXPECT_EQ(parse_iso8601_duration(format_iso8601_duration(int64Min)), int64Min);
}

} // namespace iso8601_duration_test
} // namespace ZuvoSrv
