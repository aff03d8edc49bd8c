// JSON string literals: one escaping for the project, in the JSON codec (its tests hold it
// against RapidJSON's writer) and, with lower-case digits, in the host's compact JSON of
// containers.
#include "text/strings/JsonString.h"

#include "host/api/Value.h"

#include <gtest/gtest.h>

#include <string>

namespace ZuvoSrv {
namespace json_string_test {

TEST(JsonString, Escapes)
{
    const struct {
        std::string text;
        const char* upper; // JsonEscapeDigits::Upper, the JSON codec's
        const char* lower; // JsonEscapeDigits::Lower, the host's compact JSON
    } cases[] = {
        {"", R"("")", R"("")"},
        {"plain", R"("plain")", R"("plain")"},
        {"a\"b\\c", R"("a\"b\\c")", R"("a\"b\\c")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")", R"("\b\f\n\r\t")"},
        {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001F")", R"("\u0000\u0001\u001f")"},
        // DEL, the solidus and UTF-8 as they stand
        {"\x7f/\xC3\xA4", "\"\x7f/\xC3\xA4\"", "\"\x7f/\xC3\xA4\""},
    };
    for (const auto& c : cases) {
        std::string out = "[";
        append_json_string(out, c.text);
        EXPECT_EQ(out, std::string("[") + c.upper) << c.upper;
        out = "[";
        append_json_string(out, c.text, JsonEscapeDigits::Lower);
        EXPECT_EQ(out, std::string("[") + c.lower) << c.lower;
        Value vector(ValueType::Vector);
        vector << Value(c.text);
        EXPECT_EQ(vector.as_string(), std::string("[") + c.lower + "]") << "host: " << c.lower;
    }
}

} // namespace json_string_test
} // namespace ZuvoSrv
