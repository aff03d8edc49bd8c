// Fixed-point text of doubles with and without trimming.
#include "support/numbers/DoubleText.h"

#include <gtest/gtest.h>

namespace ZuvoSrv {
namespace double_text_test {

// Output is fixed notation, so 1e20 prints all 21 digits with no exponent. Trimming drops trailing
// zeros and then the point: 2.0 at precision 3 becomes "2". Untrimmed, 1.5 at precision 4 stays
// "1.5000", and precision 0 acts as 1, giving "2.5".
TEST(DoubleText, FixedNotationAndTrimming)
{
    const struct {
        const char* label;
        double x;
        std::uint64_t precision;
        bool trim;
        const char* text;
    } cases[] = {
        {"precision 0 is taken as 1", 2.5, 0, false, "2.5"},
        {"trim to whole number", 2.0, 3, true, "2"},
        {"trim keeps significant fraction", 1.5, 10, true, "1.5"},
        {"whole number without point", 30.0, 10, true, "30"},
        {"zero", 0.0, 10, true, "0"},
        {"nanosecond", 0.000000001, 10, true, "0.000000001"},
        {"untrimmed keeps zeros", 1.5, 4, false, "1.5000"},
        {"negative", -0.25, 3, true, "-0.25"},
        {"rounding", 0.123456789, 3, false, "0.123"},
        {"large", 1e20, 1, true, "100000000000000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(double_to_string(c.x, c.precision, c.trim), c.text) << c.label;
    }
}

} // namespace double_text_test
} // namespace ZuvoSrv
