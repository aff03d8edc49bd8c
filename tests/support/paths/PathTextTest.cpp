// Building and cutting symbol path texts.
#include "support/paths/PathText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZuvoSrv {
namespace path_text_test {

// The type argument is that of the container holding the element. Map and Struct join with "::",
// except that the first element is written bare; Vector wraps the text in brackets; Int adds
// nothing.
TEST(PathText, AppendElementAndIndex)
{
    std::string path;
    append_path_element(path, "x", ValueType::Map);
    EXPECT_EQ(path, "x");
    append_path_element(path, "y", ValueType::Struct);
    EXPECT_EQ(path, "x::y");
    append_path_element(path, "2", ValueType::Vector);
    EXPECT_EQ(path, "x::y[2]");
    append_path_element(path, "z", ValueType::Int);
    EXPECT_EQ(path, "x::y[2]");
    // Indices are written in full decimal, so the largest uint64 appears unchanged.
    append_path_index(path, 18446744073709551615ULL);
    EXPECT_EQ(path, "x::y[2][18446744073709551615]");
}

TEST(PathText, SchemaPointerToPath)
{
    // Schema keywords and member names alternate, so the same word is read by its position.
    // "items" and "additionalProperties" become "*", while "properties" drops out. In
    // "#/items/items/x" the second "items" is a member name.
    const struct {
        const char* pointer;
        const char* path;
    } cases[] = {
        {"#/properties/motor/items/properties/speed", "motor::*::speed"},
        {"#/properties/a/additionalProperties/b", "a::*::b"},
        {"#/properties/properties/properties/x", "properties::x"},
        {"#/items/items/x", "*::items::x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(schema_pointer_to_path(c.pointer), c.path) << c.pointer;
    }
}

TEST(PathText, PathFromTokens)
{
    // Index text is rewritten from its value, so "03" becomes 3, and the "::" before an index is
    // dropped when the path is rebuilt.
    EXPECT_EQ(path_from_tokens(SymbolPathTokenizer("a::b[03]::[4]")), "a::b[3][4]");
    // A piece that is not an index keeps its text instead of becoming a number.
    EXPECT_EQ(path_from_tokens(SymbolPathTokenizer("a[]")), "a[]");
    EXPECT_EQ(path_from_tokens(SymbolPathTokenizer("a[x]::b")), "a[x]::b");
    // "a::" is an invalid path and yields no tokens, so the rebuilt text is empty.
    EXPECT_EQ(path_from_tokens(SymbolPathTokenizer("a::")), "");
}

TEST(PathText, TakingPathsApart)
{
    // first_path_name stops at the first bracket or separator. path_tail drops only that first
    // name and a following "::", so a leading index stays in the tail.
    EXPECT_EQ(first_path_name("a[1]::b"), "a");
    EXPECT_EQ(first_path_name("abc"), "abc");
    EXPECT_EQ(path_tail("a::b::c"), "b::c");
    EXPECT_EQ(path_tail("a[1]::b"), "[1]::b");
    EXPECT_EQ(path_token_at("a::b[3]", 3), "3");
    EXPECT_EQ(path_token_at("a::b[3]", 4), "");
    EXPECT_EQ(path_token_at("a::b[3]", 0), "");
    EXPECT_EQ(path_token_at("a::::b", 1), "");
    EXPECT_EQ(path_separator(), "::");
}

TEST(PathText, PathNamesAsWritten)
{
    using Names = std::vector<std::string>;
    // Index tokens are dropped and only names are kept. A ']' stays in the name as written; a
    // single ':' is part of a name; an empty path gives no names.
    const struct {
        const char* path;
        Names names;
    } cases[] = {
        {"a::b[3][4]::c", {"a", "b", "c"}},           {"a]", {"a]"}}, // the tokenizer gives the name a
        {"Scalars]::Int32]", {"Scalars]", "Int32]"}}, {"a[1]]", {"a"}}, {"[3]::b", {"b"}}, {"a:b", {"a:b"}}, {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_names_as_written(c.path), c.names) << c.path;
    }
}

// Every reader of a symbol path takes it apart here: names as written, indices with their value.
TEST(PathText, PathTokensAsWritten)
{
    // Index tokens keep their text and carry -1 when that text is not a number, as with "[x]",
    // "[]" or "1]". Paths with an empty segment yield no tokens at all.
    const struct {
        const char* path;
        const char* tokens; // each token as "name" or "[text=value]", joined by spaces
    } cases[] = {
        {"Root::A::Int32]", "Root A Int32]"},
        {"Root::A]::b", "Root A] b"},
        {"a::b[03][4]::c", "a b [03=3] [4=4] c"},
        {"a[1]]", "a [1]=-1]"},
        {"a[x]", "a [x=-1]"},
        {"a[", "a [=-1]"},
        {"[3]::b", "[3=3] b"},
        {"a::::b", ""},
        {"a::", ""},
    };
    for (const auto& c : cases) {
        std::string text;
        for (const PathTokenAsWritten& token : path_tokens_as_written(c.path)) {
            text += (text.empty() ? "" : " ") +
                    (token.isIndex ? "[" + token.text + "=" + std::to_string(token.index) + "]" : token.text);
        }
        EXPECT_EQ(text, c.tokens) << c.path;
    }
}

// The last element is cut from the path, and its text overwrites "last". A lone name leaves the
// rest empty. After a name, "b[3]" gives the bare "3", but after a "::" path "a::b[3]" gives "[3]"
// with its brackets.
TEST(PathText, SplitLastPathElement)
{
    const struct {
        const char* path;
        const char* rest;
        const char* last;
    } cases[] = {
        {"a", "", "a"},           {"b[3]", "b", "3"},       {"a::b", "a", "b"}, {"a::b[3]", "a::b", "[3]"},
        {"a[1]::b", "a[1]", "b"}, {"x::y::z", "x::y", "z"},
    };
    for (const auto& c : cases) {
        std::string path = c.path;
        std::string last = "old";
        split_last_path_element(path, last);
        EXPECT_EQ(path, c.rest) << c.path;
        EXPECT_EQ(last, c.last) << c.path;
    }
}

} // namespace path_text_test
} // namespace ZuvoSrv
