// Command-line splitting and the argument array.
#include "support/encoding/CommandLine.h"

#include <gtest/gtest.h>

namespace ZuvoSrv {
namespace command_line_test {

using Args = std::vector<std::string>;

// The rows pin the splitting rules. 2n+1 backslashes before a quote give n backslashes and a
// literal quote: three give one backslash and a quote. 2n backslashes give n backslashes and the
// quote opens a quoted run: two give one backslash, then "a b". Backslashes not before a quote
// stay as they are. Blank-only input yields no arguments.
TEST(CommandLine, Split)
{
    const struct {
        const char* label;
        const char* line;
        Args args;
    } cases[] = {
        {"two words", "a b", {"a", "b"}},
        {"quoted blank", "\"a b\"", {"a b"}},
        {"empty quotes", "\"\"", {""}},
        {"escaped quote", "\\\\\\\"", {"\\\""}},
        {"trailing backslash", "a\\", {"a\\"}},
        {"white space only", " \t ", {}},
        {"empty", "", {}},
        {"leading and repeated blanks", "  a   b  ", {"a", "b"}},
        {"even backslashes before quote", "\\\\\"a b\"", {"\\a b"}},
        {"backslashes not before quote", "c:\\dir\\ x", {"c:\\dir\\", "x"}},
        {"empty quotes between words", "a \"\" b", {"a", "", "b"}},
        {"quote inside word", "ab\"c d\"e", {"abc de"}},
        {"unclosed quote", "\"a", {"a"}},
        {"two quotes in quoted run close it", "\"a\"\"b c\"", {"ab c"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_command_line(c.line), c.args) << c.label;
    }
}

TEST(CommandLine, ArgvArray)
{
    int count = -1;
    // count receives the number of entries, and -1 makes a missing write visible.
    char** argv = command_line_to_argv("prog \"a b\" c", count);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(argv[0], "prog");
    EXPECT_STREQ(argv[1], "a b");
    EXPECT_STREQ(argv[2], "c");
    // The count from the call is passed back so each entry can be released.
    free_argv(argv, count);

    count = 7;
    // Blank-only input gives nullptr, and count is reset to 0 from the stale 7.
    EXPECT_EQ(command_line_to_argv("   ", count), nullptr);
    EXPECT_EQ(count, 0);
    // A null array with count 0 is accepted.
    free_argv(nullptr, 0);
}

} // namespace command_line_test
} // namespace ZuvoSrv
