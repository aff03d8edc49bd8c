// Coercion of host values to schema primitive types.
#include "support/time/SchemaCoercion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ZuvoSrv {
namespace schema_coercion_test {

constexpr double inf = std::numeric_limits<double>::infinity();

// The value in, the schema type name, the expected return value and the value expected afterwards.
struct Case {
    const char* label;
    Value input;
    const char* typeName;
    bool result;
    Value expected;
};

// The type is checked as well as the value, so a result of the right value but the wrong type
// fails.
void check(const Case& c)
{
    Value value = c.input;
    EXPECT_EQ(coerce_to_schema_type(value, c.typeName), c.result) << c.label;
    EXPECT_EQ(value.type(), c.expected.type()) << c.label;
    EXPECT_EQ(value, c.expected) << c.label;
}

// Text is read by its leading number: "12abc" gives 12 and leading blanks are skipped, while text
// with no leading number fails and stays as it is. Bools become Int 1 and 0, not Double, and an
// Int64 is left alone with false.
TEST(SchemaCoercion, Number)
{
    const Case cases[] = {
        {"null", Value{}, "number", true, Value{0.0}},
        {"text with trailing letters", Value{"12abc"}, "number", true, Value{12.0}},
        {"leading blank", Value{"  -1.5e2"}, "number", true, Value{-150.0}},
        {"letters only", Value{"abc"}, "number", false, Value{"abc"}},
        {"empty text", Value{""}, "number", false, Value{""}},
        {"lower-case nan is no number", Value{"nan"}, "number", false, Value{"nan"}},
        {"Infinity", Value{"Infinity"}, "number", true, Value{inf}},
        {"-Infinity", Value{"-Infinity"}, "number", true, Value{-inf}},
        {"bool true", Value{true}, "number", true, Value{1}},
        {"bool false", Value{false}, "number", true, Value{0}},
        {"int", Value{7}, "number", true, Value{7.0}},
        {"double", Value{2.5}, "number", true, Value{2.5}},
        {"int64 is left alone", Value{std::int64_t{5}}, "number", false, Value{std::int64_t{5}}},
    };
    for (const auto& c : cases) {
        check(c);
    }
    // NaN never equals itself, so it is checked with is_nan instead of through the table.
    Value nan{"NaN"};
    EXPECT_TRUE(coerce_to_schema_type(nan, "number"));
    EXPECT_TRUE(is_nan(nan.as_double()));
}

// Numbers below a tiny magnitude (1e-17 here) are false and others true, NaN included; any
// non-empty text is true, even "false".
TEST(SchemaCoercion, Boolean)
{
    const Case cases[] = {
        {"zero", Value{0.0}, "boolean", true, Value{false}},
        {"below epsilon", Value{1e-17}, "boolean", true, Value{false}},
        {"half", Value{0.5}, "boolean", true, Value{true}},
        {"int", Value{-3}, "boolean", true, Value{true}},
        {"text false", Value{"false"}, "boolean", true, Value{true}},
        {"empty text", Value{""}, "boolean", true, Value{false}},
        {"null", Value{}, "boolean", true, Value{false}},
        {"bool stays", Value{true}, "boolean", true, Value{true}},
        {"NaN is true", Value{std::nan("")}, "boolean", true, Value{true}},
    };
    for (const auto& c : cases) {
        check(c);
    }
}

// Infinities and NaN get the texts "Infinity", "-Infinity" and "NaN", and null gives "null".
// "integer" and "object" are not accepted as type names and leave the value as it is, and a vector
// is not turned into text.
TEST(SchemaCoercion, StringAndOthers)
{
    const Case cases[] = {
        {"infinity", Value{inf}, "string", true, Value{"Infinity"}},
        {"minus infinity", Value{-inf}, "string", true, Value{"-Infinity"}},
        {"NaN", Value{std::nan("")}, "string", true, Value{"NaN"}},
        {"null", Value{}, "string", true, Value{"null"}},
        {"bool", Value{false}, "string", true, Value{"false"}},
        {"int", Value{42}, "string", true, Value{"42"}},
        {"text stays", Value{"x"}, "string", true, Value{"x"}},
        {"integer is no type name here", Value{1.0}, "integer", false, Value{1.0}},
        {"object", Value{"x"}, "object", false, Value{"x"}},
        {"vector is left alone", Value{ValueType::Vector}, "string", false, Value{ValueType::Vector}},
    };
    for (const auto& c : cases) {
        check(c);
    }
}

} // namespace schema_coercion_test
} // namespace ZuvoSrv
