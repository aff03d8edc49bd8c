// Wildcard matching, white-space removal outside quotes, zero-filling, sleeping.
#include "support/strings/TextPatterns.h"
#include "support/strings/Utility.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ZuvoSrv {
namespace text_patterns_test {

// '*' matches any run of characters, the empty run included; '?' is an ordinary character here, so
// "?" does not match "a". Without a star the pattern must match the whole text, and after the last
// star the text must end as the pattern does ("a*c" fails on "abcd").
TEST(TextPatterns, WildcardMatch)
{
    // clang-format off
    const struct {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"", "", true},          {"", "a", false},          {"*", "", true},
        {"*", "anything", true}, {"a*", "abc", true},       {"a*c", "abbbc", true},
        {"a*c", "abcd", false},  {"*b*", "abc", true},      {"a*b*c", "axxbyyc", true},
        {"a*b*c", "acb", false}, {"abc", "abc", true},      {"abc", "ab", false},
        {"?", "a", false},       {"a**", "a", true},        {"*ab", "aab", true},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(wildcard_match(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
    }
    // Many stars against a long non-matching text finish quickly (no exponential backtracking).
    EXPECT_FALSE(wildcard_match("*a*a*a*a*a*a*a*a*b", std::string(5000, 'a')));
}

// White space outside double quotes is removed. A backslash-escaped quote does not end the quoted
// part, while an escaped backslash does not escape the quote after it, so in the third case the
// quote closes and the blank before "b" goes.
TEST(TextPatterns, StripUnquotedWhitespace)
{
    const struct {
        const char* text;
        const char* result;
    } cases[] = {
        {" { \"a b\" : 1 }\n", "{\"a b\":1}"},
        {"\"x \\\" y\" z", "\"x \\\" y\"z"},
        {"\"a\\\\\" b", "\"a\\\\\"b"},
        {"no quotes here", "noquoteshere"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        strip_unquoted_whitespace(text);
        EXPECT_EQ(text, c.result) << c.text;
    }
}

// zero_memory returns 0 and leaves every byte of the buffer zero.
TEST(TextPatterns, ZeroMemory)
{
    char buffer[8] = {'s', 'e', 'c', 'r', 'e', 't', '!', '!'};
    EXPECT_EQ(zero_memory(buffer, sizeof buffer), 0);
    for (char c : buffer) {
        EXPECT_EQ(c, 0);
    }
}

// The steady clock cannot be moved by changes to the wall clock; only a lower bound is checked,
// because a sleep may overrun.
TEST(TextPatterns, SleepLastsAtLeastTheGivenTime)
{
    const auto start = std::chrono::steady_clock::now();
    sleep_ms(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

} // namespace text_patterns_test
} // namespace ZuvoSrv
