// Symbol path tokenizer: names, indices, validity and position flags.
#include "support/paths/SymbolPathTokenizer.h"

#include <gtest/gtest.h>

#include <limits>

namespace ZuvoSrv {
namespace symbol_path_tokenizer_test {

// A snapshot of every accessor at one step, so that whole token sequences can be compared with one
// ==.
struct Token {
    std::string text;
    bool isIndex;
    std::int64_t index;
    bool isFirst;
    bool isLast;

    bool operator==(const Token&) const = default;
};

// Prints a token readably, so that gtest failure messages show which field differs.
std::ostream& operator<<(std::ostream& out, const Token& t)
{
    return out << "{" << t.text << (t.isIndex ? " index " : " name ") << t.index << (t.isFirst ? " first" : "")
               << (t.isLast ? " last" : "") << "}";
}

// Walks the tokenizer to its end and checks at each step that name() is empty for an index and
// equals the token text for a name.
std::vector<Token> tokens_of(const char* path)
{
    SymbolPathTokenizer tokenizer(path);
    std::vector<Token> tokens;
    while (tokenizer.next()) {
        tokens.push_back(
            {tokenizer.token(), tokenizer.is_index(), tokenizer.index(), tokenizer.is_first(), tokenizer.is_last()});
        if (tokenizer.is_index()) {
            EXPECT_EQ(tokenizer.name(), "") << path;
        } else {
            EXPECT_EQ(tokenizer.name(), tokenizer.token()) << path;
        }
    }
    // Once exhausted it stays exhausted.
    EXPECT_FALSE(tokenizer.next());
    return tokens;
}

TEST(SymbolPathTokenizer, Paths)
{
    // The value index() reports for an index piece that is not a non-negative decimal fitting in
    // int64.
    const auto bad = SymbolPathTokenizer::invalidIndex;
    // Validity is judged apart from the tokens. Paths with an empty "::" segment are invalid and
    // yield no tokens, while stray brackets stay valid and give invalid-index tokens. isFirst is
    // set only on a leading name, so "[3]" is last but not first. A trailing ']' is dropped from a
    // name, and INT64_MAX is accepted while one more is rejected.
    const struct {
        const char* path;
        bool valid;
        std::vector<Token> tokens;
    } cases[] = {
        {"a::b[3][4]::c",
         true,
         {{"a", false, 0, true, false},
          {"b", false, 0, false, false},
          {"3", true, 3, false, false},
          {"4", true, 4, false, false},
          {"c", false, 0, false, true}}},
        {"", true, {}},
        {"::a", false, {}},
        {"a::", false, {}},
        {"a:::b", false, {}},
        {"a::::b", false, {}},
        {"[3]", true, {{"3", true, 3, false, true}}},
        {"a[[3]]", true, {{"a", false, 0, true, false}, {"", true, bad, false, false}, {"3]", true, bad, false, true}}},
        {"a:b", true, {{"a:b", false, 0, true, true}}},
        {"a]", true, {{"a", false, 0, true, true}}},
        {"a[", true, {{"a", false, 0, true, false}, {"", true, bad, false, true}}},
        {"a[]", true, {{"a", false, 0, true, false}, {"", true, bad, false, true}}},
        {"a[3", true, {{"a", false, 0, true, false}, {"3", true, 3, false, true}}},
        {"a[007]", true, {{"a", false, 0, true, false}, {"007", true, 7, false, true}}},
        // Malformed indices are not numbers: no sign, no letters, no overflow.
        {"a[-2]", true, {{"a", false, 0, true, false}, {"-2", true, bad, false, true}}},
        {"a[x]", true, {{"a", false, 0, true, false}, {"x", true, bad, false, true}}},
        {"a[3]b]", true, {{"a", false, 0, true, false}, {"3]b", true, bad, false, true}}},
        {"a[9223372036854775807]",
         true,
         {{"a", false, 0, true, false}, {"9223372036854775807", true, 9223372036854775807, false, true}}},
        {"a[9223372036854775808]",
         true,
         {{"a", false, 0, true, false}, {"9223372036854775808", true, bad, false, true}}},
        {"a[99999999999999999999999]",
         true,
         {{"a", false, 0, true, false}, {"99999999999999999999999", true, bad, false, true}}},
    };
    for (const auto& c : cases) {
        SymbolPathTokenizer tokenizer(c.path);
        EXPECT_EQ(tokenizer.is_valid(), c.valid) << c.path;
        EXPECT_EQ(tokens_of(c.path), c.tokens) << c.path;
    }
}

TEST(SymbolPathTokenizer, TryIndexReportsFailure)
{
    // try_index fails on a name and on a non-numeric index, and in both cases leaves its argument
    // unchanged: after "[x]" it still holds 12.
    SymbolPathTokenizer tokenizer("a[12][x]");
    std::int64_t index = -5;
    ASSERT_TRUE(tokenizer.next());
    EXPECT_FALSE(tokenizer.try_index(index)); // a name
    ASSERT_TRUE(tokenizer.next());
    EXPECT_TRUE(tokenizer.try_index(index));
    EXPECT_EQ(index, 12);
    ASSERT_TRUE(tokenizer.next());
    EXPECT_FALSE(tokenizer.try_index(index));
    EXPECT_EQ(index, 12);
}

TEST(SymbolPathTokenizer, CountsAndStart)
{
    // "a::b[1][2]" has two parts, the names joined by "::". index_count counts the indices after
    // the current name: 0 at "a" and 2 at "b".
    SymbolPathTokenizer tokenizer("a::b[1][2]");
    EXPECT_EQ(tokenizer.part_count(), 2u);
    EXPECT_FALSE(tokenizer.is_started());
    ASSERT_TRUE(tokenizer.next());
    EXPECT_TRUE(tokenizer.is_started());
    EXPECT_EQ(tokenizer.index_count(), 0u);
    ASSERT_TRUE(tokenizer.next());
    EXPECT_EQ(tokenizer.index_count(), 2u);

    std::string temporary = "x::y";
    // The tokenizer keeps its own copy of the text, so overwriting the string after construction
    // does not change the tokens.
    SymbolPathTokenizer copy(temporary.c_str());
    temporary = "changed";
    ASSERT_TRUE(copy.next());
    EXPECT_EQ(copy.token(), "x");
}

} // namespace symbol_path_tokenizer_test
} // namespace ZuvoSrv
