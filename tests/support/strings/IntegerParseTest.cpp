// Strict integer reading.
#include "support/strings/IntegerParse.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ZuvoSrv {
namespace integer_parse_test {

TEST(IntegerParse, ParseIntStrict)
{
    // Only an optional '-' followed by digits is accepted. Leading zeros are allowed, but not
    // after '-', so "-07" and "-0" fail. '+', blanks and trailing text are rejected. The accepted
    // range is that of int32 even though the value is int64, and a long run of leading zeros is
    // not counted as overflow.
    const struct {
        const char* text;
        bool ok;
        std::int64_t value;
    } cases[] = {
        {"7", true, 7},
        {"007", true, 7},
        {"-7", true, -7},
        {"0", true, 0},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483648LL},
        {"00000000000000000000042", true, 42},
        {"+7", false, 0},
        {"-07", false, 0},
        {"-0", false, 0},
        {" 7", false, 0},
        {"7x", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        // Far beyond any integer width: rejected, not wrapped.
        {"99999999999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        const IntParseResult result = parse_int_strict(c.text);
        EXPECT_EQ(result.ok, c.ok) << '"' << c.text << '"';
        // The value is checked only on success, and is_int must agree with ok in every case.
        if (c.ok) {
            EXPECT_EQ(result.value, c.value) << c.text;
        }
        EXPECT_EQ(is_int(c.text), c.ok) << c.text;
    }
}

TEST(IntegerParse, IntPairAndDigits)
{
    // is_int_pair accepts exactly two integers joined by a single '.'.
    EXPECT_TRUE(is_int_pair("1.2"));
    EXPECT_FALSE(is_int_pair("1.2.3"));
    EXPECT_FALSE(is_int_pair("1."));
    EXPECT_FALSE(is_int_pair("1"));
    EXPECT_EQ(digit_value('9'), 9);
    // The inner catch checks the message and then rethrows, so EXPECT_THROW still sees
    // std::runtime_error.
    EXPECT_THROW(
        {
            try {
                digit_value('a');
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "character is not a digit");
                throw;
            }
        },
        std::runtime_error);
}

} // namespace integer_parse_test
} // namespace ZuvoSrv
