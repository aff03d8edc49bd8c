/*
 * Checks validation of compiled schemas, mostly through outcome, which compiles a schema under
 * "test:validation", validates a host value in place and reduces the result to "ok" or the
 * exception's message, so table rows compare exact message texts. Other tests cover how a value's
 * host type is converted during validation (or not, under ValidationTrial), the depth limit on
 * nested values, how $data references resolve against the root value, and regex search, including
 * its limits on pathological patterns and over-long subjects.
 */
#include "SchemaTestSupport.h"

#include "jsonschema/schema/ScalarKeywords.h"
#include "jsonschema/schema/SchemaRegex.h"
#include "jsonschema/schema/SchemaValidation.h"

using namespace ZuvoSrv;
using namespace ZuvoSrv::testing;

namespace {

// The outcome of validating the value against the schema: "ok" or the exception's message.
std::string outcome(const std::string& schema, Value& value, unsigned flags = 0) {
    // compile already records a failed compilation as a test failure and returns null; "<no
    // schema>" then also makes the row's message comparison fail.
    SchemaPtr node = compile(schema, "test:validation");
    if (!node) return "<no schema>";
    try {
        // The value is passed as its own root so that $data references resolve inside it; validate
        // may change the value in place, which TypeStepConvertsOnlyOutsideTrials relies on.
        node->validate(value, &value, flags);
        return "ok";
    } catch (const general_exception& e) {
        return e.message;
    }
}

// Parses the JSON text into a host value first, so a row can give its data as text.
std::string outcome(const std::string& schema, const std::string& valueJson, unsigned flags = 0) {
    Value value = json_value(valueJson);
    return outcome(schema, value, flags);
}

} // namespace

TEST(SchemaValidation, Outcomes) {
    // flags carries validation flags such as ValidationRepair or ValidationAllowMissingRequired;
    // expected is the exact message. The rows pin down choices, e.g. 3 matches both oneOf branches
    // and gives MULTIPLE_MATCHES while 3.5 matches only "number"; an empty anyOf fails, but a
    // passing oneOf beside it makes the result "ok".
    const struct {
        const char* schema;
        const char* value;
        unsigned flags;
        const char* expected;
    } cases[] = {
        {R"({"type":"integer"})", "1", 0, "ok"},
        {R"({"type":"integer"})", R"("x")", 0, "Invalid type: Expected int, got string"},
        {R"({"convert":"number","minimum":5})", R"("3")", 0, "ok"},
        {R"({"oneOf":[{"type":"integer"},{"type":"number"}]})", "3.5", 0, "ok"},
        {R"({"oneOf":[{"type":"integer"},{"type":"number"}]})", "3", 0, "Schema error: MULTIPLE_MATCHES"},
        {R"({"oneOf":[]})", "3", 0, "Schema error: NO_MATCHES"},
        {R"({"anyOf":[]})", "3", 0, "Schema error: NO_MATCHES"},
        {R"({"anyOf":[],"oneOf":[{}]})", "3", 0, "ok"},
        {R"({"oneOf":[{"type":"string"}]})", "3", 0,
         "Schema error: NO_MATCHES (Invalid type: Expected string, got int)"},
        {R"({"enum":[1,"a"]})", R"("1")", 0, "ok"},
        {R"({"enum":[null]})", "0", 0, "Schema error: ENUM_VALUE_MISMATCH (0)"},
        {R"({"minimum":5})", "3", 0, "Invalid range: 3>5"},
        {R"({"minimum":5,"exclusiveMinimum":true})", "5", 0, "Invalid range: 5>=5"},
        {R"({"exclusiveMinimum":5})", "5", ValidationRepair, "Invalid range: 5>=5"},
        {R"({"multipleOf":0.1})", "0.3", 0, "ok"},
        {R"({"multipleOf":0.1})", "0.7", 0, "Invalid range: 0.7%0.1"},
        {R"({"multipleOf":2})", "-7", 0, "Invalid range: -7%2"},
        {R"({"minLength":2})", "\"\xC3\xA4\xC3\xB6\"", 0, "ok"},
        {R"({"minLength":2})", R"("a")", 0, "Invalid string length: 2>1"},
        {R"({"pattern":"^a+$"})", R"("b")", 0, "Invalid regex: 'b' does not match '^a+$'"},
        {R"({"pattern":"(("})", R"("b")", 0, "Schema error: REGEX"},
        {R"({"uniqueItems":true})", "[1,2,1]", 0, "Value not unique: 1"},
        {R"({"contains":{"type":"string"}})", "[1,2]", 0, "Invalid range: 1"},
        {R"({"items":[{},{}],"additionalItems":false})", "[1,2,3]", 0, "Invalid range: 3"},
        {R"({"required":["a"]})", "{}", 0, "Schema error: REQUIRED_FIELD (a)"},
        {R"({"required":["a"]})", "{}", ValidationAllowMissingRequired, "ok"},
        {R"({"properties":{"a":{}},"additionalProperties":{"type":"null"}})", R"({"a":1,"b":2})", 0,
         "Schema error: UNEXPECTED_FIELD (b)"},
        {R"({"properties":{"a":{"type":"integer"}}})", R"({"a":"x"})", 0, "Invalid type at 'a': Expected int, got string"},
        {R"({"items":{"type":"integer"}})", R"([1,"x"])", 0, "Invalid type at '[1]': Expected int, got string"},
        {R"({"not":{"type":"string"}})", "1", 0, "ok"},
        {R"({"not":{"type":"string"}})", R"("x")", 0, "Schema error: EXCLUDED"},
        {R"({"if":{"type":"integer"},"then":{"minimum":5}})", "3", 0, "Invalid range: 3>5"},
        {R"({"if":{"type":"integer"},"then":{"minimum":5}})", R"("x")", 0, "ok"},
        {R"({"contentEncoding":"base64"})", R"("%%")", 0, "Invalid type: Expected string, got string"},
        {R"({"contentMediaType":"application/json"})", R"("{x")", 0, "Schema syntax error: SYNTAX"},
        {R"({"allOf":[{"function":true}]})", "1", 0, "Invalid type: Expected void, got int"},
        {R"({"type":"string","format":"int64"})", R"("AAAAAAAAAAA=")", 0, "ok"},
        {R"({"type":"string","format":"int64"})", R"("AAA=")", 0,
         "Invalid regex: 'AAA=' does not match '^[A-Za-z0-9+/]{11}=$'"},
        {R"({"$ref":"#/definitions/Missing"})", "1", 0, "Schema error: INVALID_PATH"},
        {"false", "1", 0, "Invalid range: Expected 'true'"},
        {R"({"const":3})", "4", 0, "Invalid range: Expected 3, got 4"},
    };
    // A mismatch prints the schema and the value, so the failing row can be found in the table.
    for (const auto& c : cases) EXPECT_EQ(outcome(c.schema, c.value, c.flags), c.expected) << c.schema << " " << c.value;
}

// Outside a trial the integer type step converts 3.7 in place and the value ends as Int; under
// ValidationTrial the same schema rejects it and leaves the Double unchanged, and a base64 "int64"
// string is converted to Int64.
TEST(SchemaValidation, TypeStepConvertsOnlyOutsideTrials) {
    Value number(3.7);
    EXPECT_EQ(outcome(R"({"type":"integer"})", number), "ok");
    EXPECT_EQ(number.type(), ValueType::Int);

    Value trial(3.7);
    EXPECT_NE(outcome(R"({"type":"integer"})", trial, ValidationTrial), "ok");
    EXPECT_EQ(trial.type(), ValueType::Double);

    Value text("AAAAAAAAAAA=");
    EXPECT_EQ(outcome(R"({"type":"string","format":"int64"})", text), "ok");
    EXPECT_EQ(text.type(), ValueType::Int64);
}

TEST(SchemaValidation, RecursionLimitOnValues) {
    const std::string schema =
        R"({"definitions":{"N":{"type":"object","properties":{"next":{"$ref":"#/definitions/N"}}}},"$ref":"#/definitions/N"})";
    // Wraps "{}" depth times, e.g. depth 2 gives {"next":{"next":{}}}, so the value has depth+1
    // objects.
    auto nested = [](int depth) {
        std::string json = "{}";
        for (int i = 0; i < depth; ++i) json = R"({"next":)" + json + "}";
        return json;
    };
    // Twenty "next" steps validate, twenty-one fail with RECURSION, and the message's path lists
    // each "next" step joined by "::".
    EXPECT_EQ(outcome(schema, nested(20)), "ok");
    EXPECT_EQ(outcome(schema, nested(21)), "Schema error at 'next::next::next::next::next::next::next::next::next::next::next::next::next::next::next::next::next::next::next::next::next': RECURSION");
}

TEST(SchemaValidation, DataReferences) {
    const Value root = json_value(R"({"max":7,"min":3,"list":[{},{},{"max":9,"min":1}]})");
    // The reference is a schema pointer; from data path "min" in the root it resolves to the
    // sibling "max", 7.
    EXPECT_EQ(resolve_data_ref(DataReference{"#/properties/max"}, "min", &root), Value(7));
    const Value partial = json_value(R"({"min":3})");
    // With "max" absent the result is 3, the value at "min" itself.
    EXPECT_EQ(resolve_data_ref(DataReference{"#/properties/max"}, "min", &partial), Value(3));
    // Through "items", the data path "list[2]::min" selects the third list element, so "max"
    // resolves to 9 there.
    EXPECT_EQ(resolve_data_ref(DataReference{"#/properties/list/items/properties/max"}, "list[2]::min", &root),
              Value(9));
    // The maximum of "min" comes from the data's "max" (7), so 8 fails with "8<7".
    EXPECT_EQ(outcome(R"({"properties":{"min":{"maximum":{"$data":"#/properties/max"}}}})", R"({"min":8,"max":7})"),
              "Invalid range at 'min': 8<7");
}

namespace {
// Reports "match", "no match", or for a general_exception "REGEX" when its code is HMI_E_REGEX and
// "other" for any other code; the message must name the path "p" passed in.
std::string search(const std::string& pattern, const std::string& subject) {
    try {
        return regex_search_text(pattern, subject, "p") ? "match" : "no match";
    } catch (const general_exception& e) {
        EXPECT_EQ(e.message, "Schema error at 'p': REGEX");
        return e.code == HMI_E_REGEX ? "REGEX" : "other";
    }
}
} // namespace

TEST(SchemaRegex, SearchesAndFailsCleanly) {
    // The pattern is searched anywhere in the subject, not fully matched, so "b" finds "abc".
    EXPECT_EQ(search("b", "abc"), "match") << "searched, not fully matched";
    EXPECT_EQ(search("^b", "abc"), "no match");
    EXPECT_EQ(search("((", "abc"), "REGEX");
    // Patterns that make backtracking engines explode end as regex failures or answers, never
    // as a crash or a search that runs for seconds.
    EXPECT_NE(search("^(a+)+$", std::string(29, 'a') + "b"), "other");
    // The subject is cut to exactly maxRegexSubjectLength, the longest length still searched.
    EXPECT_NE(search("^(a|b)*$", std::string(100000, 'a').substr(0, maxRegexSubjectLength)), "other");
    // One character over the limit is refused with the REGEX code before any search.
    EXPECT_EQ(search("a", std::string(maxRegexSubjectLength + 1, 'a')), "REGEX") << "over-long subjects are refused";
}
