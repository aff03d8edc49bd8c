// Number text of host values: the shortest double text and the strict readings, the forms of the
// host's value conversions.
#include "text/numbers/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace ZuvoSrv {
namespace number_text_test {

constexpr double infinity = std::numeric_limits<double>::infinity();

// format_double writes the shortest text, so 3.0 gives "3", negative zero keeps "-0", and
// exponents take the "1e+300" form. Infinities and NaN use the exact spellings "Infinity",
// "-Infinity" and "NaN".
TEST(NumberText, ShortestDoubleText)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {3.0, "3"},
        {-0.0, "-0"},
        {1e300, "1e+300"},
        {5e-324, "5e-324"},
        {infinity, "Infinity"},
        {-infinity, "-Infinity"},
        {std::nan(""), "NaN"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_double(c.value), c.text);
    }
}

// Both readings take only the whole text: no "+", no spaces, no hex, no lower-case inf or nan. Too
// large doubles become ±infinity and too small ones 0. The int64 reading clamps out-of-range
// integers to the int64 limits and refuses any fraction or exponent.
TEST(NumberText, StrictReadings)
{
    const struct {
        const char* text;
        std::optional<double> number;
        std::optional<std::int64_t> integer;
    } cases[] = {
        {"12", 12.0, 12},
        {"-17", -17.0, -17},
        {"2.5e3", 2500.0, std::nullopt},
        {".5", 0.5, std::nullopt},
        {"1e999", infinity, std::nullopt},
        {"-1e999", -infinity, std::nullopt},
        {"1e-999", 0.0, std::nullopt},
        {"99999999999999999999", 1e20, std::numeric_limits<std::int64_t>::max()},
        {"-99999999999999999999", -1e20, std::numeric_limits<std::int64_t>::min()},
        {"Infinity", infinity, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {" 12", std::nullopt, std::nullopt},
        {"12x", std::nullopt, std::nullopt},
        {"+1", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_double(c.text), c.number) << c.text;
        EXPECT_EQ(parse_int64_saturating(c.text), c.integer) << c.text;
    }
    // NaN never equals itself, so the table above cannot check it and isnan is used instead.
    EXPECT_TRUE(std::isnan(*parse_double("NaN")));
}

} // namespace number_text_test
} // namespace ZuvoSrv
