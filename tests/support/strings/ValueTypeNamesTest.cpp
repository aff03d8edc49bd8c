// Value type names and value text.
#include "support/strings/ValueTypeNames.h"

#include <gtest/gtest.h>

namespace ZuvoSrv {
namespace value_type_names_test {

// Each type number maps to a lower-case name and a display name. 64 to 66 and 256 are valid types
// too, while numbers that name no type, here 12 and -1, fall back to the null names.
TEST(ValueTypeNames, NamesOfEveryType)
{
    // clang-format off
    const struct {
        int type;
        const char* name;
        const char* displayName;
    } cases[] = {
        {0, "null", "Null"},          {1, "bool", "Bool"},         {2, "int", "Int"},
        {3, "double", "Double"},      {4, "string", "String"},     {5, "vector", "Vector"},
        {6, "map", "Map"},            {7, "struct", "Struct"},     {8, "binary", "Binary"},
        {9, "int64", "Int64"},        {10, "date-time", "DateTime"}, {11, "timespan", "TimeSpan"},
        {64, "event", "Event"},       {65, "message", "Message"},  {66, "alarm", "Alarm"},
        {256, "any", "Any"},          {12, "null", "Null"},        {-1, "null", "Null"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The cast lets the table pass numbers that name no enumerator.
        EXPECT_STREQ(value_type_name(static_cast<ValueType>(c.type)), c.name) << c.type;
        EXPECT_STREQ(value_type_display_name(static_cast<ValueType>(c.type)), c.displayName) << c.type;
    }
}

// value_to_string must not convert the value it reads: the Int stays an Int afterwards.
TEST(ValueTypeNames, ValueToStringLeavesValueUnchanged)
{
    const Value number{42};
    EXPECT_EQ(value_to_string(number), "42");
    EXPECT_EQ(number.type(), ValueType::Int);
    EXPECT_EQ(value_to_string(Value{"text"}), "text");
    // For a bool the text must match the Value's own conversion to std::string.
    EXPECT_EQ(value_to_string(Value{true}), std::string(Value{true}));
}

} // namespace value_type_names_test
} // namespace ZuvoSrv
