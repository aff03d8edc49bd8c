// Decimal text of integers: the table-driven writer against the standard library, and the
// digit helpers.
#include "support/numbers/IntegerText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace ZuvoSrv {
namespace integer_text_test {

// Reference output from std::to_chars. 32 bytes hold the longest 64-bit text, which is 20
// characters.
template <typename T>
std::string reference_text(T value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The cases straddle 10^4, 10^8 and 10^12, where inner groups are all zeros. 10000 must print
// every zero, and -10000 only adds the sign.
TEST(IntegerText, GroupBoundariesKeepInnerZeros)
{
    const struct {
        std::int64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},         {7, "7"},           {10, "10"},
        {9999, "9999"},   {10000, "10000"},   {100000000, "100000000"},
        {10001, "10001"}, {-10000, "-10000"}, {1000000000000, "1000000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(int_to_string(c.value), c.text) << c.value;
    }
}

// Each signed minimum has no positive counterpart of the same width, so negating it first would
// overflow. All four signed widths and the unsigned maxima are checked.
TEST(IntegerText, ExtremesOfEveryWidth)
{
    EXPECT_EQ(int_to_string(std::numeric_limits<std::int8_t>::min()), "-128");
    EXPECT_EQ(int_to_string(std::numeric_limits<std::int16_t>::min()), "-32768");
    EXPECT_EQ(int_to_string(std::numeric_limits<std::int32_t>::min()), "-2147483648");
    EXPECT_EQ(int_to_string(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(int_to_string(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
    EXPECT_EQ(uint_to_string(std::numeric_limits<std::uint8_t>::max()), "255");
    EXPECT_EQ(uint_to_string(std::numeric_limits<std::uint16_t>::max()), "65535");
    EXPECT_EQ(uint_to_string(std::numeric_limits<std::uint32_t>::max()), "4294967295");
    EXPECT_EQ(index_to_string(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(index_to_string(4294967296ULL), "4294967296");
    EXPECT_EQ(index_to_string(std::uint32_t{42}), "42");
}

TEST(IntegerText, MatchesStandardLibraryOnRandomValues)
{
    // A fixed seed gives the same 20,000 values on every run, so a failure can be reproduced, and
    // ASSERT stops at the first mismatch.
    std::mt19937_64 engine(12345);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = engine();
        // Vary the magnitude so that every group count is exercised.
        const std::uint64_t value = bits >> (bits % 64);
        ASSERT_EQ(index_to_string(value), reference_text(value));
        const auto signedValue = static_cast<std::int64_t>(value);
        ASSERT_EQ(int_to_string(signedValue), reference_text(signedValue));
        // The 32- and 16-bit casts keep only the low bits, which may come out negative, so
        // narrower signed widths are tested from the same value.
        ASSERT_EQ(int_to_string(static_cast<std::int32_t>(value)), reference_text(static_cast<std::int32_t>(value)));
        ASSERT_EQ(int_to_string(static_cast<std::int16_t>(value)), reference_text(static_cast<std::int16_t>(value)));
    }
}

// int8Texts is indexed by the byte's unsigned value, so entries 128 to 255 hold the negative
// texts: 128 is "-128" and 255 is "-1".
TEST(IntegerText, ByteTables)
{
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(uint8Texts[i], std::to_string(i));
        EXPECT_EQ(int8Texts[i], std::to_string(static_cast<std::int8_t>(i)));
    }
    EXPECT_STREQ(int8Texts[128], "-128");
    EXPECT_STREQ(int8Texts[255], "-1");
}

// Pins a few digitGroups entries by position, and checks that each char of entry 45 lies in
// '0'..'9' once 0x30 is OR-ed in.
TEST(IntegerText, DigitGroupLayout)
{
    const auto& g7 = digitGroups[7];
    EXPECT_EQ(g7[0], 0x00);
    EXPECT_EQ(g7[3], '7');
    EXPECT_EQ(digitGroups[42][0], 0x10);
    EXPECT_EQ(digitGroups[123][0], 0x20);
    EXPECT_EQ(digitGroups[4567][0], '4');
    for (char c : digitGroups[45]) {
        EXPECT_TRUE(((c | 0x30) >= '0') && ((c | 0x30) <= '9'));
    }
}

// stream_to_string prints char types as characters, so 48 gives "0" and 65 gives "A".
// int_to_string of an int8 65 gives the number "65".
TEST(IntegerText, StreamToStringWritesBytesAsCharacters)
{
    EXPECT_EQ(stream_to_string<unsigned char>(48), "0");
    EXPECT_EQ(stream_to_string<char>(65), "A");
    EXPECT_EQ(stream_to_string<long long>(-1234567890123LL), "-1234567890123");
    EXPECT_EQ(stream_to_string<unsigned short>(65535), "65535");
    EXPECT_EQ(int_to_string(std::int8_t{65}), "65");
}

// The minus sign counts as a digit: -1 gives 2, int8 -10 gives 3, and the 32-bit minimum gives 11.
TEST(IntegerText, DigitCount)
{
    const struct {
        std::int32_t value;
        int digits;
    } cases[] = {{0, 1}, {9, 1}, {10, 2}, {-1, 2}, {999999999, 9}, {1000000000, 10}, {-2147483647 - 1, 11}};
    for (const auto& c : cases) {
        EXPECT_EQ(digit_count(c.value), c.digits) << c.value;
    }
    EXPECT_EQ(digit_count(std::int8_t{127}), 3);
    EXPECT_EQ(digit_count(std::int8_t{-9}), 2);
    EXPECT_EQ(digit_count(std::int8_t{-10}), 3);
    EXPECT_EQ(digit_count(std::int8_t{-128}), 4);
}

// Zero counts as having no trailing zeros, and the int64 minimum ends in 8, giving 0. 10^19 fits
// only the unsigned type and gives 19.
TEST(IntegerText, TrailingZeroDigits)
{
    EXPECT_EQ(trailing_zero_digits(std::int32_t{1200}), 2);
    EXPECT_EQ(trailing_zero_digits(std::int32_t{0}), 0);
    EXPECT_EQ(trailing_zero_digits(std::int32_t{-100}), 2);
    EXPECT_EQ(trailing_zero_digits(std::int64_t{10000000000}), 10);
    EXPECT_EQ(trailing_zero_digits(std::numeric_limits<std::int64_t>::min()), 0);
    EXPECT_EQ(trailing_zero_digits(std::uint64_t{10000000000000000000ULL}), 19);
    EXPECT_EQ(trailing_zero_digits(std::uint32_t{4000000000U}), 9);
}

} // namespace integer_text_test
} // namespace ZuvoSrv
