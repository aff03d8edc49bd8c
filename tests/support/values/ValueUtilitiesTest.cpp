// Value utilities: numbers from texts, copying into structures, ordering, containment and
// version texts.
#include "support/values/ValueCompare.h"
#include "support/values/ValueCopy.h"
#include "support/values/VersionCompare.h"

#include "host/api/Message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ZuvoSrv {
namespace value_utilities_test {

// number_from_value turns only the exact texts "NaN", "Infinity" and "-Infinity" into doubles and
// passes doubles through. Other spellings, decimal texts and ints give an empty Value.
TEST(ValueUtilities, NumberFromValue)
{
    EXPECT_TRUE(std::isnan(number_from_value(Value("NaN")).get<double>()));
    EXPECT_EQ(number_from_value(Value("Infinity")), Value(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(number_from_value(Value("-Infinity")), Value(-std::numeric_limits<double>::infinity()));
    EXPECT_EQ(number_from_value(Value(2.5)), Value(2.5));
    EXPECT_EQ(number_from_value(Value("nan")), Value());
    EXPECT_EQ(number_from_value(Value("1.5")), Value());
    EXPECT_EQ(number_from_value(Value(3)), Value());
}

// Builds a Map, or a Struct when asked, inserting the pairs in list order.
Value map_of(std::initializer_list<std::pair<const char*, Value>> members, ValueType type = ValueType::Map)
{
    Value value(type);
    for (const auto& [name, member] : members) {
        value.insert(name, member);
    }
    return value;
}

// copy_values_into follows the shape of the target. Source members are copied in order, and a
// member the target lacks returns HMI_E_UNEXPECTED and stops the copy, but what was already copied
// stays.
TEST(ValueUtilities, CopyValuesInto)
{
    Value target = map_of({{"a", Value(0)}});
    EXPECT_EQ(copy_values_into(map_of({{"a", Value(1)}, {"b", Value(2)}}), target), HMI_E_UNEXPECTED);
    EXPECT_EQ(target, map_of({{"a", Value(1)}})) << "a is copied before b is missed";

    // Only y is overwritten inside x, z keeps its 0, and w is replaced, because a nested map
    // copies member by member.
    Value shaped = map_of({{"x", map_of({{"y", Value(0)}, {"z", Value(0)}})}, {"w", Value("old")}}, ValueType::Struct);
    Value source = map_of({{"x", map_of({{"y", Value(5)}})}, {"w", Value("new")}}, ValueType::Struct);
    EXPECT_EQ(copy_values_into(source, shaped), HMI_E_SUCCESS);
    EXPECT_EQ(shaped["x"]["y"], Value(5));
    EXPECT_EQ(shaped["x"]["z"], Value(0));
    EXPECT_EQ(shaped["w"], Value("new"));

    // A miss one level down is reported, not swallowed, and ends the copy there.
    Value deep = map_of({{"x", map_of({{"y", Value(0)}})}, {"w", Value("old")}});
    Value deepSource = map_of({{"x", map_of({{"q", Value(1)}})}, {"w", Value("new")}});
    EXPECT_EQ(copy_values_into(deepSource, deep), HMI_E_UNEXPECTED);
    // x comes before w, so the miss of "q" inside x ends the copy before w and it keeps "old".
    EXPECT_EQ(deep["w"], Value("old"));

    Value list(ValueType::Vector);
    list.append(Value(1));
    Value longer(ValueType::Vector);
    longer.append(Value(7));
    longer.append(Value(8));
    // Element 0 is copied (7), then the second source element has no place in the one-element
    // target, which gives the error.
    EXPECT_EQ(copy_values_into(longer, list), HMI_E_UNEXPECTED);
    EXPECT_EQ(list[0], Value(7));

    Value scalar(1);
    // Between scalars the target takes the source whole, type included, so the int becomes a text.
    EXPECT_EQ(copy_values_into(Value("text"), scalar), HMI_E_SUCCESS);
    EXPECT_EQ(scalar, Value("text"));
}

// copy_value replaces the target with a scalar, an Any value or a message. A container source (the
// empty Map) leaves the target as it was.
TEST(ValueUtilities, CopyValue)
{
    Value target(ValueType::Vector);
    copy_value(target, Value(5));
    EXPECT_EQ(target, Value(5));
    Value any("text");
    any.convert(ValueType::Any);
    copy_value(target, any);
    EXPECT_EQ(target, any);
    copy_value(target, Value(ValueType::Map));
    EXPECT_EQ(target, any) << "containers leave the target alone";
    copy_value(target, Value(Message(Severity::Info, "M")));
    EXPECT_EQ(target.type(), ValueType::Message);
    // same_container_kind groups Map with Struct but not Map with Vector.
    EXPECT_TRUE(same_container_kind(ValueType::Map, ValueType::Struct));
    EXPECT_FALSE(same_container_kind(ValueType::Map, ValueType::Vector));
}

TEST(ValueUtilities, CompareValues)
{
    // 0x1p-52 is the gap between 1.0 and the next double, so next is the smallest double above
    // 1.0.
    const double next = 1.0 + 0x1p-52;
    const struct {
        const char* name;
        Value a;
        Value b;
        int expected;
    } cases[] = {
        {"next double, smaller first", Value(1.0), Value(next), ValueEqual},
        {"next double, greater first", Value(next), Value(1.0), ValueGreater},
        {"far smaller double", Value(1.0), Value(1.5), ValueLess},
        {"NaN", Value(std::nan("")), Value(1.0), ValueLess},
        {"int and null", Value(1), Value(), ValueGreater},
        {"null and int", Value(), Value(1), ValueLess},
        {"two strings", Value("a"), Value("b"), ValueUnordered},
        {"int and double", Value(1), Value(1.0), ValueUnordered},
        {"bools", Value(false), Value(true), ValueLess},
        {"int64", Value(static_cast<int64_t>(-5)), Value(static_cast<int64_t>(-5)), ValueEqual},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare_values(c.a, c.b), c.expected) << c.name;
    }
}

TEST(ValueUtilities, IsContainedIn)
{
    // Each member of the first value must be in the second with an equal value after conversion
    // (int 1 matches 1.0), and extra members in the second are allowed.
    Value small = map_of({{"a", Value(1)}});
    Value big = map_of({{"a", Value(1.0)}, {"b", Value(2)}});
    EXPECT_TRUE(is_contained_in(small, big)) << "an int is compared after conversion";
    EXPECT_FALSE(is_contained_in(big, small));
    Value list(ValueType::Vector);
    list.append(Value("x"));
    Value other(ValueType::Vector);
    // For vectors, every element of the first must appear in the second. An empty vector contains
    // no element, so the check fails until "x" is added.
    EXPECT_FALSE(is_contained_in(list, other));
    other.append(Value("x"));
    other.append(Value("y"));
    EXPECT_TRUE(is_contained_in(list, other));
}

TEST(ValueUtilities, Versions)
{
    EXPECT_EQ(compare_versions("1.2.3.4", "1.2.10"), 0);
    EXPECT_EQ(compare_versions("1.2", "1.2.0.0"), 1);
    EXPECT_EQ(compare_versions("2", "1.9"), 2);
    // A "*" component matches any remainder, and a shorter pattern matches a longer version with
    // the same leading components. A pattern with more components than the version does not match.
    EXPECT_TRUE(version_matches("1.2.*", "1.2.9.9"));
    EXPECT_TRUE(version_matches("1.2", "1.2.3"));
    EXPECT_FALSE(version_matches("1.3", "1.2.3"));
    EXPECT_FALSE(version_matches("1.2.3.4.5", "1"));
}

TEST(ValueUtilities, ConvertToAnyAndSize)
{
    Value list(ValueType::Vector);
    list.append(Value(1));
    list.append(Value(2));
    EXPECT_EQ(value_memory_size(list), 176u + 56u + 56u);
    EXPECT_EQ(value_memory_size(map_of({{"s", Value("abc")}})), 216u + 48u + 59u);
    // convert_to_any retypes a container and a scalar alike, and the scalar keeps its text form
    // "3".
    convert_to_any(list);
    EXPECT_EQ(list.type(), ValueType::Any);
    Value scalar(3);
    convert_to_any(scalar);
    EXPECT_EQ(scalar.type(), ValueType::Any);
    EXPECT_EQ(scalar.text(), "3");
}

} // namespace value_utilities_test
} // namespace ZuvoSrv
