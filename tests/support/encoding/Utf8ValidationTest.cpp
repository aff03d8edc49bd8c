// UTF-8 validation and character count.
#include "support/encoding/Utf8Validation.h"

#include <gtest/gtest.h>

#include <string>

namespace ZuvoSrv {
namespace utf8_validation_test {

// Besides well-formed text, the rows reject over-long forms, surrogates, values above the largest
// code point, stray continuation bytes, and sequences cut short by the end of the text, including
// a lone four-byte lead at the end.
TEST(Utf8Validation, WellFormedness)
{
    const struct {
        const char* label;
        const char* text;
        bool valid;
    } cases[] = {
        {"empty", "", true},
        {"ascii", "abc", true},
        {"two-byte", "\xC3\xA4", true},
        {"largest code point", "\xF4\x8F\xBF\xBF", true},
        {"three-byte", "\xE2\x82\xAC", true},
        {"lone lead byte", "\xC3", false},
        {"over-long NUL", "\xC0\x80", false},
        {"over-long three-byte", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"stray continuation", "a\x80", false},
        {"four-byte lead at end", "ab\xF0", false},
        {"truncated three-byte", "\xE2\x82", false},
        {"invalid byte", "\xFF", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.label;
    }
}

TEST(Utf8Validation, ByteRangeCoversEmbeddedZeroBytes)
{
    // The length is given explicitly, so the zero byte is kept inside the string.
    const std::string valid("a\0\xC3\xA4", 4);
    const std::string invalidAfterZero("a\0\xFF", 3);
    // Views the string's bytes as unsigned, with their full length, for the span overload.
    const auto spanOf = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    EXPECT_TRUE(is_valid_utf8(spanOf(valid)));
    // The bytes after a zero byte are checked too.
    EXPECT_FALSE(is_valid_utf8(spanOf(invalidAfterZero)));
    // A sequence cut short at the end of a span is rejected as well.
    EXPECT_FALSE(is_valid_utf8(spanOf(std::string("\xE2\x82"))));
    // An empty span counts as valid.
    EXPECT_TRUE(is_valid_utf8(std::span<const std::uint8_t>{}));
}

TEST(Utf8Validation, Length)
{
    EXPECT_EQ(utf8_length("\xC3\xA4"), 1u);
    // Only characters are counted, not bytes: a lone continuation byte adds nothing.
    EXPECT_EQ(utf8_length("\x80"), 0u);
    // One ASCII byte, one three-byte sequence and one four-byte sequence count as 3.
    EXPECT_EQ(utf8_length("a\xE2\x82\xAC\xF0\x9F\x98\x80"), 3u);
    EXPECT_EQ(utf8_length(""), 0u);
}

} // namespace utf8_validation_test
} // namespace ZuvoSrv
