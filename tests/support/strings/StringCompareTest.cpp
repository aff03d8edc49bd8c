// Text tests and comparisons.
#include "support/strings/StringCompare.h"

#include <gtest/gtest.h>

#include <string>

namespace ZuvoSrv {
namespace string_compare_test {

using namespace std::string_literals;

// equals needs the same length as well as the same characters, and iequals folds only case, so
// "hell" against "hello" fails on its missing fifth character.
TEST(StringCompare, EqualityAndAsciiCaseFolding)
{
    EXPECT_TRUE(equals("abc", "abc"));
    EXPECT_FALSE(equals("abc", "abcd"));
    EXPECT_TRUE(iequals("HeLLo", "hello"));
    EXPECT_FALSE(iequals("hello", "hell"));
    // Only ASCII letters fold: U+00C4 and U+00E4 differ.
    EXPECT_FALSE(iequals_text("\xC3\x84", "\xC3\xA4"));
    // Brackets and digits have no case; only 'A' against 'a' needs folding, and the other
    // characters must match exactly.
    EXPECT_TRUE(iequals_text("A[1]", "a[1]"));
    // The C-string comparison stops at an embedded NUL.
    EXPECT_TRUE(iequals("ab\0cd"s, "AB"));
}

// An empty prefix or suffix matches any text, and a needle longer than the text never does; the
// char forms return false on empty text instead of reading a character.
TEST(StringCompare, PrefixesAndSuffixes)
{
    EXPECT_TRUE(starts_with("abc", ""));
    EXPECT_FALSE(starts_with("ab", "abc"));
    EXPECT_TRUE(ends_with("abc", "bc"));
    EXPECT_FALSE(ends_with("c", "bc"));
    EXPECT_TRUE(ends_with("abc", ""));
    EXPECT_FALSE(starts_with_char("", 'a'));
    EXPECT_FALSE(ends_with_char("", 'a'));
    EXPECT_TRUE(ends_with_char("ab", 'b'));
    EXPECT_TRUE(istarts_with("HTTP/1.1", "http"));
    EXPECT_FALSE(istarts_with("ht", "http"));
}

TEST(StringCompare, DigitsAndContainment)
{
    // is_digits needs at least one character and admits no sign, so "" and "-1" both fail.
    EXPECT_FALSE(is_digits(""));
    EXPECT_TRUE(is_digits("0123"));
    EXPECT_FALSE(is_digits("12a"));
    EXPECT_FALSE(is_digits("-1"));
    // The literal holds four characters, yet the result is true although '\0' and 'x' are no
    // digits, so the check ends at the NUL.
    EXPECT_TRUE(is_digits("12\0x"s));
    EXPECT_TRUE(is_empty_text(""));
    EXPECT_FALSE(is_empty_text(" "));

    // The third argument is where the search starts: 'c' at index 2 is found from 2, 'a' at index
    // 0 is missed from 1, and from 3, the length, nothing is found.
    EXPECT_TRUE(contains_char("abc", 'c', 2));
    EXPECT_FALSE(contains_char("abc", 'a', 1));
    EXPECT_FALSE(contains_char("abc", 'c', 3));
    // An empty needle is found at offset 3, the length of "abc", but not at 4, past its end.
    EXPECT_TRUE(contains_text("abc", "", 3));
    EXPECT_FALSE(contains_text("abc", "", 4));
    EXPECT_TRUE(contains_text("abcabc", "ca", 1));
    // The terminating NUL is not counted as part of the C string.
    EXPECT_FALSE(cstr_contains_char("abc", '\0'));
    EXPECT_TRUE(cstr_contains_char("abc", 'b'));
    EXPECT_EQ(count_char("a::b::c", ':'), 4u);
    // Hits do not overlap: "aaaa" holds "aa" at 0 and 2, so 2 rather than 3; an empty needle
    // counts 0.
    EXPECT_EQ(count_text("aaaa", "aa"), 2u);
    EXPECT_EQ(count_text("aaaa", ""), 0u);
}

// The difference is taken on unsigned bytes: at index 2, 0xFF - 0x01 = 0xFE (254), where signed
// chars would give -1 - 1 = -2. Over the first 2 bytes nothing differs, and position and
// difference are both 0.
TEST(StringCompare, FirstMismatchUsesUnsignedBytes)
{
    const unsigned char a[] = {1, 2, 0xFF, 4};
    const unsigned char b[] = {1, 2, 0x01, 5};
    const Mismatch m = first_mismatch(a, b, 4);
    EXPECT_EQ(m.position, 2u);
    EXPECT_EQ(m.difference, 0xFE);
    const Mismatch equal = first_mismatch(a, b, 2);
    EXPECT_EQ(equal.position, 0u);
    EXPECT_EQ(equal.difference, 0);
}

} // namespace string_compare_test
} // namespace ZuvoSrv
