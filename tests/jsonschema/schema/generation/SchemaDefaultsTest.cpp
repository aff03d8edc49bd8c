/*
 * Tests how a compiled schema fills in missing or unfitting values and how the helper operations
 * edit a value against its schema. fill() compiles a schema, runs apply_defaults and returns the
 * resulting JSON with the method's boolean result. ValueOperations works on one object through
 * reset_member, find_value_by_path, extract_default_configurable and adapt_value_type.
 */
#include "tests/jsonschema/schema/SchemaTestSupport.h"

#include "jsonschema/schema/generation/SchemaDefaults.h"

namespace schema_defaults_test {

using namespace ZuvoSrv;
using namespace ZuvoSrv::testing;

// The JSON text after filling, and the boolean apply_defaults returned.
struct Filled {
    std::string json;
    bool taken;
};

Filled fill(const std::string& schema, const std::string& valueJson, unsigned flags = 0)
{
    SchemaPtr node = compile(schema, "test:defaults");
    // The text "null" gives a default-constructed Value instead of a parsed one, so these rows
    // start from an empty value.
    Value value = valueJson == "null" ? Value() : json_value(valueJson);
    // If compilation gives no node, the result reports nothing taken and the value is unchanged.
    const bool taken = node ? node->apply_defaults(value, flags) : false;
    return {json_text(value), taken};
}

// Rows compare the filled JSON and the returned flag. A schema default or a convert reports true,
// while format, minItems and enum filling report false. Numbers take the host type, so default 2
// under "number" prints "2.0".
TEST(SchemaDefaults, Filling)
{
    const struct {
        const char* name;
        const char* schema;
        const char* value;
        // The defaults flags passed through to apply_defaults. Only the DefaultsAllProperties row
        // sets any.
        unsigned flags;
        const char* expected;
        bool taken;
    } cases[] = {
        {"null default is final", R"({"type":"integer","default":null})", "5", 0, "null", true},
        {"default then host type", R"({"type":"number","default":2})", "null", 0, "2.0", true},
        {"ipv6 format fills an empty text", R"({"type":"string","format":"ipv6"})", "null", 0, R"("::1")", false},
        {"a given address stays", R"({"type":"string","format":"ipv4"})", R"("10.0.0.1")", 0, R"("10.0.0.1")", false},
        {"minItems with integer items", R"({"type":"array","minItems":3,"items":{"type":"integer"}})", "null", 0,
         "[0,0,0]", false},
        {"array elements of another type are kept",
         R"({"type":"array","minItems":2,"items":{"type":"integer","default":7}})", R"(["x"])", 0, R"(["x",7])", false},
        {"value outside enum of the first entry's type", R"({"enum":["a","b"]})", R"("x")", 0, R"("a")", false},
        {"value of another type than enum", R"({"enum":["a","b"]})", "5", 0, "5", false},
        {"required members only", R"({"properties":{"a":{"default":1},"b":{"type":"string"}},"required":["a"]})", "{}",
         0, R"({"a":1})", false},
        {"every property with 0x100", R"({"properties":{"a":{"default":1},"b":{"type":"string"}},"required":["a"]})",
         "{}", DefaultsAllProperties, R"({"a":1,"b":""})", false},
        {"no required, no 0x100", R"({"properties":{"a":{"default":1}}})", "{}", 0, "{}", false},
        {"two alternatives with defaults", R"({"anyOf":[{"default":1},{"default":2}]})", "null", 0, "null", false},
        {"one alternative with a default", R"({"anyOf":[{"default":1},{"type":"integer"}]})", "null", 0, "1", true},
        {"allOf wins over anyOf", R"({"allOf":[{"default":3}],"anyOf":[{"default":1}]})", "null", 0, "3", true},
        {"convert", R"({"convert":"number"})", R"("12")", 0, "12.0", true},
    };
    // The row name travels with both checks to identify a failing case.
    for (const auto& c : cases) {
        const Filled filled = fill(c.schema, c.value, c.flags);
        EXPECT_EQ(filled.json, c.expected) << c.name;
        EXPECT_EQ(filled.taken, c.taken) << c.name;
    }
}

// One compiled object schema serves every operation below, and the same value is changed step by
// step.
TEST(SchemaDefaults, ValueOperations)
{
    SchemaPtr node = compile(R"({"properties":{
        "list":{"type":"array","items":{"type":"integer"}},
        "req":{"type":"string"}, "opt":{"type":"string"}, "n":{"type":"integer"},
        "kept":{"type":"integer","defaultConfigurable":true},
        "limits":{"properties":{"max":{"type":"integer","default":9}},"required":["max"]}},
        "required":["req","limits"]})",
                             "test:value-operations");
    // req and opt start as null, and limits is absent until it is created below.
    Value value = json_value(R"({"list":[1,2],"req":null,"opt":null,"n":5,"kept":3})");

    // reset_member empties the list to []. It sets the required req to "", removes the optional
    // opt, and refuses the integer n with TYPE_MISMATCH while keeping 5.
    EXPECT_EQ(reset_member(value, "list", node), HMI_E_SUCCESS);
    EXPECT_EQ(reset_member(value, "req", node), HMI_E_SUCCESS);
    EXPECT_EQ(reset_member(value, "opt", node), HMI_E_SUCCESS);
    EXPECT_EQ(reset_member(value, "n", node), HMI_E_TYPE_MISMATCH);
    EXPECT_EQ(json_text(value), R"({"list":[],"req":"","n":5,"kept":3})");
    Value scalar(1);
    // A scalar has no members to reset, so the call is refused.
    EXPECT_EQ(reset_member(scalar, "x", node), HMI_E_TYPE_MISMATCH);

    // A missing member is created with its defaults only when asked to.
    EXPECT_EQ(find_value_by_path("limits", "max", &value, node, 0, 0).value, nullptr);
    // With the flag, limits is created and max is filled from its default 9. The created flag
    // tells the caller the member was new.
    const FoundValue created = find_value_by_path("limits", "max", &value, node, FindCreateMissing, 0);
    ASSERT_NE(created.value, nullptr);
    EXPECT_TRUE(created.created);
    EXPECT_EQ(json_text(*created.value), "9");

    // Listing keys never replaces the caller's data.
    const std::string before = json_text(value);
    // "{key}" returns the member names in order, including the just-created limits, as a separate
    // value.
    const FoundValue keys = find_value_by_path("{key}", "", &value, nullptr, 0, 0);
    ASSERT_NE(keys.value, nullptr);
    EXPECT_EQ(json_text(*keys.value), R"(["list","req","n","kept","limits"])");
    EXPECT_EQ(json_text(value), before);

    Value target;
    // Only members whose schema sets defaultConfigurable are copied into target.
    node->extract_default_configurable(target, value);
    EXPECT_EQ(json_text(target), R"({"kept":3})");

    SchemaPtr binary = compile(R"({"type":"string","format":"base64"})", "test:value-operations-2");
    Value text("AQI=");
    // The base64 text "AQI=" is converted in place to a Binary value.
    EXPECT_EQ(binary->adapt_value_type(&text), HMI_E_SUCCESS);
    EXPECT_EQ(text.type(), ValueType::Binary);
    // A null value pointer and a number under an object schema are both refused with
    // INVALID_FIELD.
    EXPECT_EQ(binary->adapt_value_type(nullptr), HMI_E_INVALID_FIELD);
    Value number(1);
    SchemaPtr object = compile(R"({"type":"object"})", "test:value-operations-3");
    EXPECT_EQ(object->adapt_value_type(&number), HMI_E_INVALID_FIELD);
}

} // namespace schema_defaults_test
