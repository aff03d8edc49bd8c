/*
 * Unit tests of validation: each case compiles a schema text, validates a value with some flags
 * and compares the result with "ok" or with the exact message of the thrown general_exception. The
 * two outcome helpers carry most cases, while some tests call validate or the type checks
 * directly. Several tests also read the value after validation, since the type step and
 * ValidationRepair change it in place: whole doubles become ints, bounds are clamped and members
 * are added or removed. The rest check data references, recursion and depth limits on a small
 * thread stack, hash collisions in uniqueItems and that validation leaves the schema registry
 * alone.
 */
#include "tests/jsonschema/schema/SchemaTestSupport.h"

#include "jsonschema/codec/JsonCodecTypes.h"
#include "jsonschema/schema/validation/JsonEquality.h"
#include "jsonschema/schema/keywords/ScalarKeywords.h"
#include "jsonschema/schema/regex/SchemaRegex.h"
#include "jsonschema/schema/validation/SchemaValidation.h"
#include "tests/host/DeepValue.h"
#include "tests/host/SmallStackThread.h"

#include <mutex>

namespace schema_validation_test {

using namespace ZuvoSrv;
using namespace ZuvoSrv::testing;

// The outcome of validating the value against the schema: "ok" or the exception's message.
std::string outcome(const std::string& schema, Value& value, unsigned flags = 0)
{
    // A schema that fails to compile gives "<no schema>", so a bad schema text never passes as
    // "ok" or as some message; only general_exception is caught here, so any other exception
    // escapes and fails the test.
    SchemaPtr node = compile(schema, "test:validation");
    if (!node) {
        return "<no schema>";
    }
    try {
        // The value is both the subject and the second argument, and is taken by non-const
        // reference because conversions and repairs rewrite it, which the callers then inspect.
        node->validate(value, &value, flags);
        return "ok";
    } catch (const general_exception& e) {
        return e.message;
    }
}

// Parses the text into a local value first, so whatever validation changes in it is thrown away.
std::string outcome(const std::string& schema, const std::string& valueJson, unsigned flags = 0)
{
    Value value = json_value(valueJson);
    return outcome(schema, value, flags);
}

TEST(SchemaValidation, Outcomes)
{
    // Each row is one validation and the message it must give, in the form "<kind>[ at '<path>']:
    // <detail> [<keyword>]"; flags are the Validation* bits passed to validate, and rows with
    // ValidationRepair show which failures a repair still cannot fix, such as a missing required
    // member with no default.
    const struct {
        const char* schema;
        const char* value;
        unsigned flags;
        const char* expected;
    } cases[] = {
        {R"({"type":"integer"})", "1", 0, "ok"},
        {R"({"type":"integer"})", R"("x")", 0, "Invalid type: Expected int, got string [type]"},
        {R"({"convert":"number","minimum":5})", R"("3")", 0, "ok"},
        {R"({"oneOf":[{"type":"integer"},{"type":"number"}]})", "3.5", 0, "ok"},
        {R"({"oneOf":[{"type":"integer"},{"type":"number"}]})", "3", 0, "Schema error: MULTIPLE_MATCHES [oneOf]"},
        {R"({"oneOf":[]})", "3", 0, "Schema error: NO_MATCHES [oneOf]"},
        {R"({"anyOf":[]})", "3", 0, "Schema error: NO_MATCHES [anyOf]"},
        {R"({"anyOf":[],"oneOf":[{}]})", "3", 0, "ok"},
        {R"({"oneOf":[{"type":"string"}]})", "3", 0,
         "Schema error: NO_MATCHES (Invalid type: Expected string, got int) [oneOf]"},
        {R"({"enum":[1,"a"]})", R"("1")", 0, "Schema error: ENUM_VALUE_MISMATCH (1) [enum]"},
        {R"({"enum":[null]})", "0", 0, "Schema error: ENUM_VALUE_MISMATCH (0) [enum]"},
        {R"({"minimum":5})", "3", 0, "Invalid range: 3>5 [minimum]"},
        {R"({"minimum":5,"exclusiveMinimum":true})", "5", 0, "Invalid range: 5>=5 [minimum]"},
        {R"({"exclusiveMinimum":5})", "5", ValidationRepair, "Invalid range: 5>=5 [exclusiveMinimum]"},
        {R"({"multipleOf":0.1})", "0.3", 0, "ok"},
        {R"({"multipleOf":0.1})", "0.7", 0, "ok"},
        {R"({"multipleOf":0.01})", "19.99", 0, "ok"},
        {R"({"multipleOf":0.1})", "0.75", 0, "Invalid range: 0.75%0.1 [multipleOf]"},
        {R"({"multipleOf":2})", "-7", 0, "Invalid range: -7%2 [multipleOf]"},
        {R"({"minLength":2})", "\"\xC3\xA4\xC3\xB6\"", 0, "ok"},
        {R"({"minLength":2})", R"("a")", 0, "Invalid string length: 2>1 [minLength]"},
        {R"({"pattern":"^a+$"})", R"("b")", 0, "Invalid regex: 'b' does not match '^a+$' [pattern]"},
        {R"({"pattern":"(("})", R"("b")", 0, "Schema error: REGEX [pattern]"},
        {R"({"uniqueItems":true})", "[1,2,1]", 0, "Value not unique: 1 [uniqueItems]"},
        {R"({"contains":{"type":"string"}})", "[1,2]", 0, "Invalid range: 1 [contains]"},
        {R"({"items":[{},{}],"additionalItems":false})", "[1,2,3]", 0, "Invalid range: 3 [additionalItems]"},
        {R"({"required":["a"]})", "{}", 0, "Schema error: REQUIRED_FIELD (a) [required]"},
        {R"({"required":["a"]})", "{}", ValidationAllowMissingRequired, "ok"},
        {R"({"required":["a"]})", "{}", ValidationRepair, "Schema error: REQUIRED_FIELD (a) [required]"},
        {R"({"required":["a"]})", "{}", ValidationRepair | ValidationAllowMissingRequired, "ok"},
        {R"({"minItems":2})", "[1]", 0, "Invalid range: Expected 2, got 1 [minItems]"},
        {R"({"minItems":2})", "[1]", ValidationSkipMinItems, "ok"},
        {R"({"properties":{"a":{}},"additionalProperties":{"type":"null"}})", R"({"a":1,"b":2})", 0,
         "Schema error: UNEXPECTED_FIELD (b) [additionalProperties]"},
        {R"({"properties":{"a":{"type":"integer"}}})", R"({"a":"x"})", 0,
         "Invalid type at 'a': Expected int, got string [type]"},
        {R"({"items":{"type":"integer"}})", R"([1,"x"])", 0, "Invalid type at '[1]': Expected int, got string [type]"},
        {R"({"not":{"type":"string"}})", "1", 0, "ok"},
        {R"({"not":{"type":"string"}})", R"("x")", 0, "Schema error: EXCLUDED [not]"},
        {R"({"if":{"type":"integer"},"then":{"minimum":5}})", "3", 0, "Invalid range: 3>5 [minimum]"},
        {R"({"if":{"type":"integer"},"then":{"minimum":5}})", R"("x")", 0, "ok"},
        {R"({"contentEncoding":"base64"})", R"("%%")", 0,
         "Invalid type: Expected string, got string [contentEncoding]"},
        {R"({"contentMediaType":"application/json"})", R"("{x")", 0, "Schema syntax error: SYNTAX [contentMediaType]"},
        {R"({"allOf":[{"function":true}]})", "1", 0, "Invalid type: Expected void, got int [function]"},
        {R"({"type":"string","format":"int64"})", R"("AAAAAAAAAAA=")", 0, "ok"},
        {R"({"type":"string","format":"int64"})", R"("AAA=")", 0,
         "Invalid regex: 'AAA=' does not match '^[A-Za-z0-9+/]{11}=$' [format]"},
        {R"({"$ref":"#/definitions/Missing"})", "1", 0, "Schema error: INVALID_PATH [$ref]"},
        {"false", "1", 0, "Invalid range: Expected 'true' [false]"},
        {R"({"const":3})", "4", 0, "Invalid range: Expected 3, got 4 [const]"},
    };
    // The schema and value are streamed on failure so the failing row can be found in the table.
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.schema, c.value, c.flags), c.expected) << c.schema << " " << c.value;
    }
}

TEST(SchemaValidation, TypeStepConvertsOnlyWholeNumbers)
{
    // An integer schema never accepts or rounds a fraction; a whole double becomes an int,
    // inside alternatives (trials) as well as outside.
    const struct {
        const char* value;
        unsigned flags;
        const char* expected;
        // The type the value has after validation, which shows whether the integer check converted
        // it: "3.0" ends as Int and "3.7" stays Double, also under ValidationTrial.
        ValueType after;
    } cases[] = {
        {"3.7", 0, "Invalid type: Expected int, got double [type]", ValueType::Double},
        {"3.7", ValidationTrial, "Invalid type: Expected int, got double [type]", ValueType::Double},
        {"1.5", ValidationRepair, "Invalid type: Expected int, got double [type]", ValueType::Double},
        {"3.0", 0, "ok", ValueType::Int},
        {"3.0", ValidationTrial, "ok", ValueType::Int},
        {"4294967296", 0, "ok", ValueType::Int64},  // beyond 32 bits: read as int64, still an integer
        {"3000000000", 0, "ok", ValueType::Double}, // read as a whole double
        {"1e300", 0, "ok", ValueType::Double},
    };
    for (const auto& c : cases) {
        // A fresh value for each row, because validation may have converted the previous one.
        Value value = json_value(c.value);
        EXPECT_EQ(outcome(R"({"type":"integer"})", value, c.flags), c.expected) << c.value;
        EXPECT_EQ(value.type(), c.after) << c.value;
    }

    // A base64 text of eleven characters plus "=" passes format int64 and is turned into an Int64
    // value in place; "AAA=" in the Outcomes table fails the pattern instead.
    Value text("AAAAAAAAAAA=");
    EXPECT_EQ(outcome(R"({"type":"string","format":"int64"})", text), "ok");
    EXPECT_EQ(text.type(), ValueType::Int64);
}

TEST(SchemaValidation, TypeCheckOnCopiesAnswersAsOnTheValue)
{
    // Both type checks must give the same message for every sample; "v" is the path that appears
    // as "at 'v'", and called directly they add no "[type]" suffix, unlike validate.
    SchemaPtr node = compile(R"({"type":"integer"})", "test:validation");
    const auto message = [&](const Value& value, bool byValue) -> std::string {
        try {
            if (byValue) {
                node->check_type_by_value("v", value, node);
            } else {
                node->check_type("v", value, node);
            }
            return "ok";
        } catch (const general_exception& e) {
            return e.message;
        }
    };
    // Covers an int, a whole double, a fraction, a string and null, so conversion, refusal and a
    // type mismatch are each compared.
    for (const char* json : {"1", "3.0", "3.5", "\"x\"", "null"}) {
        const Value value = json_value(json);
        EXPECT_EQ(message(value, true), message(value, false)) << json;
    }
    EXPECT_EQ(message(json_value("1"), true), "ok");
    EXPECT_EQ(message(json_value("\"x\""), true), "Invalid type at 'v': Expected int, got string");
}

TEST(SchemaValidation, RecursionLimitOnValues)
{
    // N refers to itself through next, so each level of the value makes the validator follow the
    // $ref once more.
    const std::string schema =
        R"({"definitions":{"N":{"type":"object","properties":{"next":{"$ref":"#/definitions/N"}}}},"$ref":"#/definitions/N"})";
    // nested(d) wraps "{}" in d "next" members; nested(2) gives {"next":{"next":{}}}.
    auto nested = [](int depth) {
        std::string json = "{}";
        for (int i = 0; i < depth; ++i) {
            json = R"({"next":)" + json + "}";
        }
        return json;
    };
    // Twenty levels pass and twenty-one fail with RECURSION, so the $ref limit lies between them;
    // the path of the failure joins all twenty-one "next" segments with "::".
    EXPECT_EQ(outcome(schema, nested(20)), "ok");
    EXPECT_EQ(
        outcome(schema, nested(21)),
        "Schema error at 'next::next::next::next::next::next::next::next::next::next::next::next::next::next::next::next::next::next::next::next::next': RECURSION [$ref]");
}

TEST(SchemaValidation, DataReferences)
{
    const Value root = json_value(R"({"max":7,"min":3,"list":[{},{},{"max":9,"min":1}]})");
    // The reference is resolved relative to the member "min", so "#/properties/max" reaches its
    // sibling max in the root, giving 7.
    EXPECT_EQ(resolve_data_ref(DataReference{"#/properties/max"}, "min", &root), Value(7));
    const Value partial = json_value(R"({"min":3})");
    // Where the root has no max, the result is the value at the given path itself, 3.
    EXPECT_EQ(resolve_data_ref(DataReference{"#/properties/max"}, "min", &partial), Value(3));
    // The "items" step of the reference takes the index from "list[2]", so it reaches the max of
    // the third element, 9.
    EXPECT_EQ(resolve_data_ref(DataReference{"#/properties/list/items/properties/max"}, "list[2]::min", &root),
              Value(9));
    // maximum takes its limit from the sibling max, so a min of 8 against a max of 7 fails with
    // the usual range message.
    EXPECT_EQ(outcome(R"({"properties":{"min":{"maximum":{"$data":"#/properties/max"}}}})", R"({"min":8,"max":7})"),
              "Invalid range at 'min': 8<7 [maximum]");
}

TEST(SchemaValidation, Faults)
{
    const struct {
        const char* name;
        const char* schema;
        const char* value;
        unsigned flags;
        const char* expected;
    } cases[] = {
        {"enum does not convert a number to bool", R"({"enum":[true]})", "1", 0,
         "Schema error: ENUM_VALUE_MISMATCH (1) [enum]"},
        {"enum does not convert bool to a number", R"({"enum":[0]})", "false", 0,
         "Schema error: ENUM_VALUE_MISMATCH (false) [enum]"},
        {"enum compares numbers by value", R"({"enum":[1]})", "1.0", 0, "ok"},
        {"enum compares members regardless of order", R"({"enum":[{"a":1,"b":2}]})", R"({"b":2,"a":1})", 0, "ok"},
        {"const compares numbers by value", R"({"const":2})", "2.0", 0, "ok"},
        {"nullable object checks required", R"({"type":["null","object"],"required":["a"]})", "{}", 0,
         "Schema error: REQUIRED_FIELD (a) [required]"},
        {"nullable object checks properties", R"({"type":["null","object"],"properties":{"a":{"type":"integer"}}})",
         R"({"a":"x"})", 0, "Invalid type at 'a': Expected int, got string [type]"},
        {"nullable object takes null", R"({"type":["null","object"],"required":["a"]})", "null", 0, "ok"},
        {"nullable string checks maxLength", R"({"type":["null","string"],"maxLength":2})", R"("abc")", 0,
         "Invalid string length: 2<3 [maxLength]"},
        {"nullable additional properties allow members",
         R"({"properties":{},"additionalProperties":{"type":["null","string"]}})", R"({"x":"s","y":null})", 0, "ok"},
        {"uniqueItems sees 1 and 1.0 as equal", R"({"uniqueItems":true})", "[1,1.0]", 0,
         "Value not unique: 1 [uniqueItems]"},
        {"a failed repair reports the failure", R"({"properties":{"a":{"minimum":5}},"required":["b"]})", R"({"a":3})",
         ValidationRepair, "Schema error: REQUIRED_FIELD (b) [required]"},
        {"pattern on an over-long text is a regex failure", R"({"pattern":"a"})", nullptr, 0,
         "Schema error: REGEX [pattern]"},
        {"pattern ignores non-strings", R"({"pattern":"^a"})", "true", 0, "ok"},
    };
    // One character over maxRegexSubjectLength; a row with a null value uses this text, and the
    // pattern keyword then reports a REGEX failure.
    const std::string longText = "\"" + std::string(maxRegexSubjectLength + 1, 'a') + "\"";
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.schema, c.value ? c.value : longText.c_str(), c.flags), c.expected) << c.name;
    }
}

TEST(SchemaValidation, DeepValuesAreRefusedNotCrashedOnASmallStack)
{
    // Validation copies, compares, writes and hashes values by recursion; a value nested deeper
    // than the JSON reader's 512 levels is refused with RECURSION at the start, and a schema given
    // as such a value is refused when compiled. On a worker thread's stack.
    ZuvoSrv::testing::run_on_small_stack([] {
        // Built directly as a value nested 100000 levels deep, far beyond what the JSON reader
        // would accept as text.
        const Value deep = nested_value(100000);
        const std::string refused = std::string("Schema error: RECURSION (") + valueTooDeepDetail + ")";
        for (const char* schema : {R"({})", R"({"$ref":"http://json-schema.org/draft-07/schema#"})", R"({"enum":[1]})",
                                   R"({"const":[1]})", R"({"uniqueItems":true})", R"({"anyOf":[{"type":"string"},{}]})",
                                   R"({"oneOf":[{}]})", R"({"not":{"type":"string"}})"}) {
            // Every schema is tried with and without ValidationRepair, each time on a fresh copy,
            // and the deep value must be refused with the same RECURSION message.
            for (unsigned flags : {0u, unsigned(ValidationRepair)}) {
                Value value = deep;
                EXPECT_EQ(outcome(schema, value, flags), refused) << schema;
            }
        }
        // The same deep value given as a schema is refused at compilation with HMI_E_SYNTAX rather
        // than compiled.
        const JsonSchemaResult fromValue = json_schema_from_value("test:deep", deep, 0, "");
        EXPECT_EQ(fromValue.result.result(), HMI_E_SYNTAX);
        EXPECT_STREQ(fromValue.result.text(), "Schema syntax error: Schema nested deeper than 512 levels");
    });
    // At the limit everything works: a schema of items nested as deep as the value.
    ZuvoSrv::testing::run_on_small_stack(
        [] {
            // Exactly jsonMaxDepth levels, the deepest value allowed, so each schema below must
            // validate it.
            const Value deepest = nested_value(jsonMaxDepth);
            for (const char* schema : {R"({"$ref":"http://json-schema.org/draft-07/schema#"})",
                                       R"({"uniqueItems":true})", R"({"anyOf":[{"type":"string"},{}]})"}) {
                Value value = deepest;
                EXPECT_EQ(outcome(schema, value), "ok") << schema;
            }
            Value constant(ValueType::Struct);
            // Putting deepest under "const" adds one level, so the schema document goes over the
            // limit and must be refused.
            constant.insert("const", deepest);
            const JsonSchemaResult constSchema = json_schema_from_value("test:deep-const", constant, 0, "");
            EXPECT_EQ(constSchema.result.result(), HMI_E_SYNTAX)
                << "the const value makes the document one level deeper";
            // The loop adds jsonMaxDepth-1 "items" wraps around the innermost "{}", giving a
            // schema jsonMaxDepth objects deep.
            std::string items = "{}";
            for (std::size_t i = 1; i < jsonMaxDepth; ++i) {
                items = R"({"items":)" + items + "}";
            }
            SchemaPtr itemsSchema = compile(items, "test:deep-items");
            ASSERT_TRUE(itemsSchema);
            // Arrays nested jsonMaxDepth-1 deep, one level for each "items" schema.
            Value arrays = json_value(std::string(jsonMaxDepth - 1, '[') + std::string(jsonMaxDepth - 1, ']'));
            EXPECT_EQ(outcome(items, arrays), "ok");
            // The deepest schema must also write back to exactly the text it was compiled from.
            EXPECT_EQ(itemsSchema->to_json_text(0), items);
        },
        ZuvoSrv::testing::smallThreadStackEquivalent);
}

TEST(SchemaValidation, NegativeCountLimitsAreRefused)
{
    // A count limit of -1 on any of these keywords must fail compilation with HMI_E_SYNTAX rather
    // than compile.
    for (const char* keyword : {"minLength", "maxLength", "minItems", "maxItems", "minProperties", "maxProperties"}) {
        const std::string schema = std::string(R"({")") + keyword + R"(":-1})";
        EXPECT_EQ(compile_error(schema).result(), HMI_E_SYNTAX) << keyword;
    }
}

TEST(SchemaValidation, UniqueItemsConfirmsEqualHashes)
{
    // "az" and "b\x15" collide in the 32-bit text hash; they are still different items.
    const Value a("az");
    const Value b("b\x15");
    // Fails the test at once if the two texts stop colliding, because the checks below would then
    // pass without exercising a collision.
    ASSERT_EQ(json_hash(a), json_hash(b));
    Value items(ValueType::Vector);
    items.append(a);
    items.append(b);
    EXPECT_EQ(outcome(R"({"uniqueItems":true})", items), "ok");
    // A third item equal to the first is a real duplicate, and the message names it.
    items.append(a);
    EXPECT_EQ(outcome(R"({"uniqueItems":true})", items), "Value not unique: az [uniqueItems]");
}

TEST(SchemaValidation, Repairs)
{
    const struct {
        const char* schema;
        const char* value;
        const char* repaired;
    } cases[] = {
        // Clamped bounds keep the value's type.
        {R"({"type":"integer","minimum":5})", "3", "5"},
        {R"({"type":"integer","maximum":2.5})", "7", "2"},
        {R"({"maximum":2.5})", "7.5", "2.5"},
        {R"({"type":"integer","minimum":5,"exclusiveMinimum":true})", "3", "6"},
        // A missing required member is added with its defaults.
        {R"({"properties":{"a":{"type":"integer","default":4}},"required":["a"]})", "{}", R"({"a":4})"},
        // A forbidden member is removed.
        {R"({"properties":{"a":{}},"additionalProperties":false})", R"({"a":1,"b":2})", R"({"a":1})"},
    };
    // Each repair must pass, give exactly the expected text and leave the value with the same type
    // that text parses to: a maximum of 2.5 on the integer 7 gives 2, and an exclusive minimum of
    // 5 on 3 gives 6.
    for (const auto& c : cases) {
        Value value = json_value(c.value);
        EXPECT_EQ(outcome(c.schema, value, ValidationRepair), "ok") << c.schema;
        EXPECT_EQ(json_text(value), c.repaired) << c.schema;
        EXPECT_EQ(json_value(c.repaired).type(), value.type()) << c.schema;
    }

    // A repair that fails later leaves the caller's value as it was.
    Value value = json_value(R"({"a":3})");
    // The repair of "a" to 5 succeeds, but the missing required "b" fails afterwards, and the
    // value must still read {"a":3}.
    EXPECT_NE(outcome(R"({"properties":{"a":{"minimum":5}},"required":["b"]})", value, ValidationRepair), "ok");
    EXPECT_EQ(json_text(value), R"({"a":3})");
}

TEST(SchemaValidation, AlternativesAndConditionsWorkOnCopies)
{
    const struct {
        const char* schema;
        const char* value;
    } cases[] = {
        {R"({"not":{"type":"integer","minimum":5}})", "2.0"},
        {R"({"if":{"type":"integer","minimum":5},"then":{}})", "2.0"},
        {R"({"anyOf":[{"type":"integer","minimum":5},{"type":"number"}]})", "2.0"},
    };
    // Each schema has a branch that would convert 2.0 to an int before its minimum of 5 fails; the
    // value must stay a Double, so the branch ran on a copy.
    for (const auto& c : cases) {
        Value value = json_value(c.value);
        EXPECT_EQ(outcome(c.schema, value), "ok") << c.schema;
        EXPECT_EQ(value.type(), ValueType::Double) << c.schema << ": a failed alternative changed the value";
    }
}

TEST(SchemaValidation, SchemaDocumentValuesNeverReachTheRegistry)
{
    SchemaPtr node = compile(R"({"$ref":"http://json-schema.org/draft-07/schema#"})", "test:documents");
    Value document = json_value(R"({"definitions":{"Injected":{"type":"string"}}})");
    // Validates a document against the draft-07 metaschema; its "definitions" member must not be
    // registered anywhere.
    node->validate(document, &document, 0);
    EXPECT_FALSE(find_registered_schema("test:documents", "Injected"));
    // Holds the registry mutex while iterating schema_registry, and checks every registered URI.
    std::lock_guard<std::recursive_mutex> lock(schema_registry_mutex());
    for (const auto& [uri, definitions] : schema_registry()) {
        EXPECT_FALSE(definitions.contains("Injected")) << uri;
    }
}

// The worked example of the user guide.
TEST(SchemaValidation, UserGuideExample)
{
    SchemaPtr schema = compile(R"({
        "type": "object", "required": ["name", "level"],
        "properties": {"name": {"type": "string", "pattern": "^[A-Z]"},
                       "level": {"type": "integer", "minimum": 0, "maximum": 100, "default": 50}}})",
                               "app:setpoints");
    // A level of 140 is above the maximum of 100, so validation without flags must throw
    // HMI_E_RANGE_MISMATCH at 'level'.
    Value value = parse_json_value(R"({"name": "Tank", "level": 140})");
    try {
        schema->validate(value, &value, 0);
        ADD_FAILURE() << "no error";
    } catch (const general_exception& e) {
        EXPECT_EQ(e.code, HMI_E_RANGE_MISMATCH);
        EXPECT_EQ(e.message, "Invalid range at 'level': 140<100 [maximum]");
    }
    // With ValidationRepair the same value is clamped to the maximum, 100.
    schema->validate(value, &value, ValidationRepair);
    EXPECT_EQ(json_text(value), R"({"name":"Tank","level":100})");
    Value fresh = parse_json_value(R"({"name": "Pump"})");
    // A missing required "level" is added with its default of 50.
    schema->validate(fresh, &fresh, ValidationRepair);
    EXPECT_EQ(json_text(fresh), R"({"name":"Pump","level":50})");
}

} // namespace schema_validation_test
