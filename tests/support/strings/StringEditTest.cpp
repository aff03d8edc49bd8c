// In-place edits, trimming and case conversion.
#include "support/strings/StringEdit.h"

#include <gtest/gtest.h>

namespace ZuvoSrv {
namespace string_edit_test {

// remove_* edit the string in place and leave it as it is when it does not start or end with the
// piece; without_* return the result instead.
TEST(StringEdit, PrefixAndSuffix)
{
    std::string text = "Root::a";
    remove_prefix(text, "Root::");
    EXPECT_EQ(text, "a");
    remove_prefix(text, "x");
    EXPECT_EQ(text, "a");
    EXPECT_EQ(without_prefix("abc", "ab"), "c");
    // "b" occurs in "abc" but not at its start, so nothing is removed.
    EXPECT_EQ(without_prefix("abc", "b"), "abc");
    text = "file.tar";
    remove_suffix(text, ".tar");
    EXPECT_EQ(text, "file");
    EXPECT_EQ(without_suffix("abc", "bc"), "a");
}

TEST(StringEdit, ReplaceFirst)
{
    std::string empty;
    // On empty text an empty pattern reports no replacement, while on "abc" it matches at position
    // 0 and "x" goes in front.
    EXPECT_FALSE(replace_first(empty, "", "x"));
    EXPECT_EQ(empty, "");
    std::string text = "abc";
    EXPECT_TRUE(replace_first(text, "", "x"));
    EXPECT_EQ(text, "xabc");
    // Only the first "b" is replaced, and the replacement may be longer than what it replaces.
    EXPECT_TRUE(replace_first(text, "b", "BB"));
    EXPECT_EQ(text, "xaBBc");
    EXPECT_FALSE(replace_first(text, "q", "z"));
    EXPECT_EQ(text, "xaBBc");
}

TEST(StringEdit, ReplaceAllNeverSearchesInsertedText)
{
    const struct {
        const char* text;
        const char* from;
        const char* to;
        const char* result;
    } cases[] = {
        {"aa", "a", "aa", "aaaa"}, {"a.b.c", ".", "::", "a::b::c"}, {"abc", "", "x", "abc"},
        {"", "a", "b", ""},        {"xxx", "xx", "y", "yx"},
    };
    // "aa" with a to aa gives "aaaa" rather than growing without end, because the search resumes
    // after inserted text; "xxx" with xx to y gives "yx", since matches do not overlap; an empty
    // "from" changes nothing.
    for (const auto& c : cases) {
        std::string text = c.text;
        replace_all(text, c.from, c.to);
        EXPECT_EQ(text, c.result) << c.text << " " << c.from;
    }
}

TEST(StringEdit, EraseAndReplaceChars)
{
    std::string text = "aabb";
    erase_all(text, "ab");
    // The search resumes where the removal took place: the "ab" that the removal joins
    // starts before that position and stays.
    EXPECT_EQ(text, "ab");
    // Separate occurrences, here two "--", are all removed.
    text = "x--y--";
    erase_all(text, "--");
    EXPECT_EQ(text, "xy");
    text = "a-b-c";
    erase_char(text, '-');
    EXPECT_EQ(text, "abc");
    text = "a/b/c";
    replace_char(text, '/', '\\');
    EXPECT_EQ(text, "a\\b\\c");
    // Only the first backslash changes: "a\\b\\c" becomes "a/b\\c"; the return value reports
    // whether anything changed.
    EXPECT_TRUE(replace_first_char(text, '\\', '/'));
    EXPECT_EQ(text, "a/b\\c");
    EXPECT_FALSE(replace_first_char(text, 'x', 'y'));
}

// trim returns the new length: the six leading and two trailing white-space characters go and the
// inner blank stays, leaving "ab c", 4.
TEST(StringEdit, TrimAndCase)
{
    std::string text = " \t\n\r\f\vab c \v";
    EXPECT_EQ(trim(text), 4u);
    EXPECT_EQ(text, "ab c");
    text = " \t ";
    // An all-blank text trims to empty, length 0.
    EXPECT_EQ(trim_right(text), 0u);
    EXPECT_EQ(text, "");
    text = "  x ";
    trim_left(text);
    EXPECT_EQ(text, "x ");
    EXPECT_EQ(trimmed("\nq\n"), "q");
    // Only ASCII letters change case: the digit and the UTF-8 bytes of U+00E4 pass unchanged.
    EXPECT_EQ(to_upper("abC1\xC3\xA4"), "ABC1\xC3\xA4");
    EXPECT_EQ(to_lower("ABc"), "abc");
    EXPECT_EQ(bool_to_string(true), "true");
    EXPECT_EQ(bool_to_string(false), "false");
}

} // namespace string_edit_test
} // namespace ZuvoSrv
