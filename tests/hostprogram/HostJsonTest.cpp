// The host's JSON reader: a member name given twice in one object is refused with both places,
// in small objects and in large ones, at any depth; the same name in different objects is not.
#include "hostprogram/common/JsonValue.h"

#include <gtest/gtest.h>

#include <string>

namespace host_json_test {

// An object of members m0 ... m<count-1> (numbers), on one line.
std::string members(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += (i == 0 ? "\"m" : ",\"m") + std::to_string(i) + "\":" + std::to_string(i);
    }
    return text;
}

TEST(HostJson, AMemberNameGivenTwiceInOneObjectIsRefusedWithBothPlaces)
{
    const std::string forty = members(40); // "m0":0 is 6 characters, "m10":10 and on 8
    const struct {
        const char* label;
        std::string text;
        std::string error; // empty: accepted
    } cases[] = {
        {"small object", R"({"a":1,"b":2,"a":3})",
         R"(line 1, column 14: the member name "a" is repeated in one object (first at line 1, column 2))"},
        {"large object, first among the first members", "{" + forty + ",\"m3\":0}",
         R"(line 1, column 342: the member name "m3" is repeated in one object (first at line 1, column 23))"},
        {"large object, both past the first members", "{" + forty + ",\"m39\":0}",
         R"(line 1, column 342: the member name "m39" is repeated in one object (first at line 1, column 333))"},
        {"the outer object's names stay checked after an inner one", R"({"a":1,"o":{"b":{"c":1}},"a":2})",
         R"(line 1, column 26: the member name "a" is repeated in one object (first at line 1, column 2))"},
        {"an inner object after a large one starts empty", "[{" + forty + "},{\"m1\":1,\"m1\":2}]",
         R"(line 1, column 352: the member name "m1" is repeated in one object (first at line 1, column 345))"},
        {"the same names in sibling and nested objects", "[{" + forty + "},{" + forty + R"(,"o":{"m1":1}}])", ""},
    };
    for (const auto& c : cases) {
        ZuvoSrv::HostJson::ParseError error;
        const auto value = ZuvoSrv::HostJson::parse(c.text, error);
        EXPECT_EQ(value.has_value(), c.error.empty()) << c.label;
        EXPECT_EQ(error.message, c.error) << c.label;
    }
}

} // namespace host_json_test
