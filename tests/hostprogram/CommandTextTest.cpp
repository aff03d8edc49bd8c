// The host program's command reader on texts that are no characters: a lone surrogate escape is
// refused like a lone high surrogate or a byte that is not UTF-8, so that no answer line carries
// text that is not UTF-8 and no write stores replacement characters.
#include "hostprogram/program/CommandJson.h"

#include <gtest/gtest.h>

#include <string>

namespace command_text_test {

TEST(CommandText, LoneSurrogateEscapesAreRefused)
{
    const struct {
        const char* group;
        const char* error; // nullptr: read
    } cases[] = {
        {R"({"commands": [{"mapping": "Echo", "writeValue": "v\udc00w"}]})",
         "group: invalid JSON at line 1, column 49: The surrogate pair in string is invalid."},
        {R"({"commands": [{"mapping": "Echo", "writeValue": {"\uDFFF": 1}}]})",
         "group: invalid JSON at line 1, column 50: The surrogate pair in string is invalid."},
        {R"({"commands": [{"mapping": "Echo", "writeValue": "v\ud800w"}]})",
         "group: invalid JSON at line 1, column 51: The surrogate pair in string is invalid."},
        {R"({"commands": [{"mapping": "Echo", "writeValue": "v\ud83d\udc32w"}]})", nullptr},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto group = ZuvoSrv::CommandJson::parse_group(c.group, error);
        if (c.error) {
            EXPECT_FALSE(group) << c.group;
            EXPECT_EQ(error, c.error) << c.group;
        } else {
            EXPECT_TRUE(group) << c.group << ": " << error;
        }
    }
}

} // namespace command_text_test
