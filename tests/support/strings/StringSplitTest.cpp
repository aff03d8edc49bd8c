// Splitting and joining.
#include "support/strings/StringSplit.h"

#include <gtest/gtest.h>

#include <list>

namespace ZuvoSrv {
namespace string_split_test {

using Pieces = std::vector<std::string>;

// Splitting starts at the offset: a trailing separator yields a last empty piece and an offset
// equal to the length one empty piece, while an offset past the end, empty text or an empty
// separator give no pieces at all. Offset 2 in "a,b,c" starts at 'b', so "a" and its comma are
// skipped.
TEST(StringSplit, Split)
{
    const struct {
        const char* label;
        const char* text;
        const char* separator;
        std::size_t offset;
        Pieces pieces;
    } cases[] = {
        {"trailing separator", "a,b,", ",", 0, {"a", "b", ""}},
        {"leading separator", ",a", ",", 0, {"", "a"}},
        {"no separator", "abc", ",", 0, {"abc"}},
        {"offset at end", "ab", ",", 2, {""}},
        {"offset past end", "ab", ",", 3, {}},
        {"empty text", "", ",", 0, {}},
        {"empty separator", "a,b", "", 0, {}},
        {"offset inside", "a,b,c", ",", 2, {"b", "c"}},
        {"long separator", "a::b", "::", 0, {"a", "b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split(c.text, c.separator, c.offset), c.pieces) << c.label;
    }
    // split_append keeps what the vector already holds and adds the pieces after it.
    Pieces existing{"x"};
    split_append(existing, "1.2", ".", 0);
    EXPECT_EQ(existing, (Pieces{"x", "1", "2"}));
}

// split_path splits at "::" only; a single colon stays inside a piece ("a:b", ":"), three colons
// in a row give one empty piece between "a" and "b", and four give two.
TEST(StringSplit, SplitPath)
{
    const struct {
        const char* path;
        Pieces pieces;
    } cases[] = {
        {"a::b", {"a", "b"}},
        {"a:b::c", {"a:b", "c"}},
        {"a:::b", {"a", "", "b"}},
        {"a::::b", {"a", "", "", "b"}},
        {"::a", {"", "a"}},
        {"a::", {"a", ""}},
        {"", {}},
        {"abc", {"abc"}},
        {":", {":"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_path(c.path), c.pieces) << c.path;
    }
    // Bracketed indices become pieces of their own, without the brackets.
    EXPECT_EQ(split_path_indices("a::b[3][4]"), (Pieces{"a", "b", "3", "4"}));
}

// The separator goes only between items: none for zero or one item, so {""} gives "" while {"",
// ""} gives ",".
TEST(StringSplit, Join)
{
    EXPECT_EQ(join({}, ","), "");
    EXPECT_EQ(join({""}, ","), "");
    EXPECT_EQ(join({"", ""}, ","), ",");
    EXPECT_EQ(join({"a", "b", "c"}, "::"), "a::b::c");
    const std::list<std::string> items{"x", "y"};
    // join_range takes any iterator pair, here over a std::list.
    EXPECT_EQ(join_range(items.begin(), items.end(), ", "), "x, y");
}

} // namespace string_split_test
} // namespace ZuvoSrv
