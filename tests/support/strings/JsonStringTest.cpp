// JSON string literals: one escaping for the project, also in the host's compact JSON of
// containers (the JSON codec's tests hold it against RapidJSON's writer).
#include "support/strings/JsonString.h"

#include "host/api/Value.h"

#include <gtest/gtest.h>

#include <string>

namespace ZuvoSrv {
namespace json_string_test {

TEST(JsonString, Escapes)
{
    const struct {
        std::string text;
        const char* literal;
    } cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001F")"},
        {"\x7f/\xC3\xA4", "\"\x7f/\xC3\xA4\""}, // DEL, the solidus and UTF-8 as they stand
    };
    for (const auto& c : cases) {
        std::string out = "[";
        append_json_string(out, c.text);
        EXPECT_EQ(out, std::string("[") + c.literal) << c.literal;
        Value vector(ValueType::Vector);
        vector << Value(c.text);
        EXPECT_EQ(vector.as_string(), std::string("[") + c.literal + "]") << "host: " << c.literal;
    }
}

} // namespace json_string_test
} // namespace ZuvoSrv
