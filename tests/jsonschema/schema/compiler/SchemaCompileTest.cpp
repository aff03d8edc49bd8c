/*
 * Checks the schema compiler through the shared helpers: which host value type, keyword kind and
 * type set it derives from a schema text, the code and exact message of each rejected text,
 * including member names repeated in one object, and which unusual forms it accepts. Further tests
 * inspect compiled nodes directly: fields set by $ref, paths of combinator members, defaults
 * converted to the node type, the keyword objects built for arrays, "not", "then" and
 * dependencies, and when additional properties are allowed. Two tests compare compilation from a
 * host value with compilation from text and bound the nesting depth of a schema document.
 */
#include "tests/jsonschema/schema/SchemaTestSupport.h"

#include "jsonschema/schema/keywords/ArrayKeywords.h"
#include "jsonschema/schema/keywords/ExtraKeywords.h"
#include "jsonschema/schema/keywords/ObjectKeywords.h"
#include "jsonschema/schema/keywords/ScalarKeywords.h"
#include "jsonschema/schema/model/SchemaKeywords.h"

namespace schema_compile_test {

using namespace ZuvoSrv;
using namespace ZuvoSrv::testing;

TEST(SchemaCompile, TypeDetection)
{
    // inferred tells whether the type came from other keywords rather than from "type". Rows show
    // the choices: "minimum" alone gives Double, additionalProperties false gives Struct but a
    // schema gives Map, "items" yields Vector even beside "type":"object", and the literal schema
    // true gives Null with KindBoolean.
    const struct {
        const char* json;
        ValueType type;
        int kind;
        bool inferred;
    } cases[] = {
        {R"({"type":"string","format":"date-time"})", ValueType::DateTime, KindString, false},
        {R"({"type":"integer","minimum":0})", ValueType::Int, KindInteger, false},
        {R"({"minimum":0})", ValueType::Double, KindInteger, true},
        {R"({"additionalProperties":false})", ValueType::Struct, KindObject, true},
        {R"({"additionalProperties":{}})", ValueType::Map, KindObject, true},
        {R"({"patternProperties":{}})", ValueType::Map, KindObject, true},
        {R"({"properties":{},"type":"object"})", ValueType::Struct, KindObject, false},
        {R"({"type":["string","null"]})", ValueType::String, KindString, false},
        {R"({"format":"int64"})", ValueType::Int64, KindString, true},
        {R"({"format":"base64","type":"string"})", ValueType::Binary, KindString, false},
        {R"({"items":{},"type":"object"})", ValueType::Vector, KindObject, false},
        {R"({"const":5})", ValueType::Int, KindConst, false},
        {R"({"type":"boolean"})", ValueType::Bool, KindBase, false},
        {"true", ValueType::Null, KindBoolean, false},
    };
    // ASSERT stops at the first row whose schema fails to compile or has no keywords, since the
    // later checks would dereference them.
    for (const auto& c : cases) {
        SchemaPtr node = compile(c.json);
        ASSERT_TRUE(node) << c.json;
        EXPECT_EQ(node->valueType, c.type) << c.json;
        ASSERT_TRUE(node->keywords) << c.json;
        EXPECT_EQ(node->keywords->kind(), c.kind) << c.json;
        EXPECT_EQ(node->typeInferred, c.inferred) << c.json;
    }
    // A type list keeps every listed type in typeSet, while valueType is String, the non-null
    // member, as the table row shows.
    SchemaPtr pair = compile(R"({"type":["string","null"]})");
    EXPECT_EQ(pair->typeSet, (std::set<ValueType>{ValueType::Null, ValueType::String}));

    // A schema with only annotations has no keyword object and accepts any host type.
    SchemaPtr untyped = compile(R"({"title":"x"})");
    EXPECT_FALSE(untyped->keywords);
    EXPECT_EQ(untyped->valueType, ValueType::Any);

    // The text "null" compiles to a node of Null type without keywords, unlike "5", which the
    // syntax-error table rejects.
    SchemaPtr null = compile("null");
    EXPECT_FALSE(null->keywords);
    EXPECT_EQ(null->valueType, ValueType::Null);
}

TEST(SchemaCompile, DefinitionsNamedEventMessageAlarmGetTheirHostTypes)
{
    // The definitions are registered under the document URI, so each one can be looked up by its
    // key after compiling the root.
    SchemaPtr root = compile(R"({"definitions":{
        "event":{"properties":{"a":{}}},
        "message":{"properties":{"a":{}},"type":"object"},
        "alarm":{"required":[]}}})",
                             "test:compile-events");
    auto definition = [](const char* key) { return find_registered_schema("test:compile-events", key); };
    // Only the key selects Event here, as that definition has just "properties"; "alarm" gets
    // Alarm from its key as well, with only an empty "required".
    EXPECT_EQ(definition("event")->valueType, ValueType::Event);
    EXPECT_EQ(definition("message")->valueType, ValueType::Struct); // "type" refines it
    EXPECT_EQ(definition("alarm")->valueType, ValueType::Alarm);
}

TEST(SchemaCompile, SyntaxErrorsNameTheirDetail)
{
    // code is the expected result code and message the full text. Parse errors give a byte offset:
    // in {"a":} the '}' sits at offset 5. Host-type mismatches such as a numeric "title" come back
    // as HMI_E_TYPE_MISMATCH with a "::"-joined path instead of HMI_E_SYNTAX.
    const struct {
        const char* json;
        ErrorValue code;
        const char* message;
    } cases[] = {
        {"5", HMI_E_SYNTAX, "Schema syntax error: Invalid json schema"},
        {"", HMI_E_SYNTAX, "Schema syntax error: Unable to parse json, syntax error at 0"},
        {R"({"a":})", HMI_E_SYNTAX, "Schema syntax error: Unable to parse json, syntax error at 5"},
        {R"({"allOf":{}})", HMI_E_SYNTAX, "Schema syntax error: allOf"},
        {R"({"enum":3})", HMI_E_SYNTAX, "Schema syntax error: enum"},
        {R"({"type":5})", HMI_E_SYNTAX, "Schema syntax error: type"},
        {R"({"type":"float"})", HMI_E_SYNTAX, "Schema syntax error at 'type': float"},
        {R"({"$ref":5})", HMI_E_SYNTAX, "Schema syntax error: $ref"},
        {R"({"properties":{"a":5}})", HMI_E_SYNTAX, "Schema syntax error at 'properties': invalid type"},
        {R"({"additionalProperties":5})", HMI_E_SYNTAX, "Schema syntax error: additionalProperties"},
        {R"({"minItems":2.0})", HMI_E_SYNTAX, "Schema syntax error: Invalid minItems"},
        {R"({"minimum":"3"})", HMI_E_SYNTAX, "Schema syntax error: Invalid minimum"},
        {R"({"exclusiveMaximum":{"$data":"/x"}})", HMI_E_SYNTAX, "Schema syntax error: Invalid exclusiveMaximum"},
        {R"({"pattern":5})", HMI_E_SYNTAX, "Schema syntax error: pattern"},
        {R"({"dependencies":[]})", HMI_E_SYNTAX, "Schema syntax error: dependencies is not an object"},
        {R"({"required":["a",1]})", HMI_E_SYNTAX, "Schema syntax error: required"},
        {R"({"title":5})", HMI_E_TYPE_MISMATCH, "Invalid type at '::::title': Expected string, got int"},
        {R"({"title":{}})", HMI_E_TYPE_MISMATCH,
         "Invalid type at '::::title': Expected string or object with $data, got struct"},
        {R"({"optional":{"$data":1}})", HMI_E_TYPE_MISMATCH,
         "Invalid type at '::::optional::$data': Expected string, got int"},
        {R"({"type":"integer","default":"x"})", HMI_E_TYPE_MISMATCH, "Invalid type: Expected int, got string"},
        {R"({"definitions":{"a/b":{}}})", HMI_E_INVALID_PATH, "Schema error at 'a/b': INVALID_PATH"},
    };
    // compile_error also expects no schema to be returned for each text.
    for (const auto& c : cases) {
        const ResultPair result = compile_error(c.json);
        EXPECT_EQ(result.result(), c.code) << c.json;
        EXPECT_STREQ(result.text(), c.message) << c.json;
    }
}

TEST(SchemaCompile, RepeatedMemberNamesInTheTextAreRefusedWithTheirPlace)
{
    // Each text names a member twice somewhere: one of the two would be read, the other exported.
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"type":"string","type":"integer"})",
         R"(Schema syntax error at '/type': the member name "type" is repeated in one object)"},
        {R"({"type":"string","type":"stra"})",
         R"(Schema syntax error at '/type': the member name "type" is repeated in one object)"},
        {R"({"definitions":{"A":{"minimum":1,"title":"t","minimum":2}}})",
         R"(Schema syntax error at '/definitions/A/minimum': the member name "minimum" is repeated in one object)"},
        {R"({"properties":{"a/b":{},"a~b":{},"a/b":{}}})",
         R"(Schema syntax error at '/properties/a~1b': the member name "a/b" is repeated in one object)"},
        {R"({"allOf":[{},{"enum":[{"x":1,"x":1}]}]})",
         R"(Schema syntax error at '/allOf/1/enum/0/x': the member name "x" is repeated in one object)"},
        // An object large enough to be checked through a set of names.
        {R"({"properties":{"p0":{},"p1":{},"p2":{},"p3":{},"p4":{},"p5":{},"p6":{},"p7":{},"p8":{},"p9":{},)"
         R"("p10":{},"p11":{},"p12":{},"p13":{},"p14":{},"p15":{},"p16":{},"p7":{}}})",
         R"(Schema syntax error at '/properties/p7': the member name "p7" is repeated in one object)"},
    };
    // Each message names the place of the second occurrence as a JSON pointer, where "/" inside a
    // name is written "~1", so "a/b" becomes "a~1b".
    for (const auto& c : cases) {
        const ResultPair result = compile_error(c.json);
        EXPECT_EQ(result.result(), HMI_E_SYNTAX) << c.json;
        EXPECT_STREQ(result.text(), c.message) << c.json;
    }
    // The same names in different objects, and a host value (which holds each name once), compile.
    EXPECT_TRUE(
        compile(R"({"type":"object","properties":{"type":{"type":"string"}},"definitions":{"x":{"type":"integer"}}})"));
    // insert_or_update replaces the first "type" in the host struct, so the value holds one "type"
    // member and the export shows "integer".
    Value built(ValueType::Struct);
    built.insert("type", Value("string"));
    built.insert_or_update("type", Value("integer"));
    JsonSchemaResult fromValue = json_schema_from_value("test:repeated", built, 0, "");
    ASSERT_EQ(fromValue.result.result(), HMI_E_SUCCESS) << fromValue.result.text();
    EXPECT_EQ(exported(*fromValue.schema), R"({"type":"integer"})");
}

TEST(SchemaCompile, AcceptedForms)
{
    // Each text here compiles: "exclusiveMaximum" as a boolean or as a number, and $data objects
    // for "title" and "minimum", though the error table refuses $data for "exclusiveMaximum".
    for (const char* json : {
             R"({"title":{"$data":"/x"}})",
             R"({"additionalItems":5})",
             R"({"maxItems":2,"minItems":0})",
             R"({"format":"anything at all"})",
             R"({"minimum":{"$data":"#/properties/x"}})",
             R"({"exclusiveMaximum":true})",
             R"({"exclusiveMaximum":10})",
         }) {
        EXPECT_TRUE(compile(json)) << json;
    }
}

TEST(SchemaCompile, ByteOrderMarkIsSkippedByteByByte)
{
    // The full three-byte byte order mark and its last byte alone both compile, showing that each
    // mark byte is dropped on its own.
    EXPECT_TRUE(compile("\xEF\xBB\xBF{\"type\":\"string\"}"));
    EXPECT_TRUE(compile("\xBF{\"type\":\"string\"}"));
}

TEST(SchemaCompile, ARefEndsParsing)
{
    SchemaPtr node = compile(R"({"definitions":{"T":{"type":"string"}},
        "properties":{"p":{"$ref":"#/definitions/T","title":5}}})",
                             "test:compile-ref");
    // With a "$ref" the other members of that object are not read, so the non-string "title"
    // raises no error and the node keeps no attributes.
    auto p = node->schema_at_path("p", 0);
    ASSERT_TRUE(p);
    // rawRef holds the reference as written; ref holds only the definition key "T".
    EXPECT_EQ(p->rawRef, "#/definitions/T");
    EXPECT_EQ(p->ref, "T");
    EXPECT_TRUE(p->attributes.empty());
}

TEST(SchemaCompile, CombinatorMembersShareTheirListPath)
{
    SchemaPtr node = compile(R"({"allOf":[{"type":"string"},{"minLength":1}]})");
    // Both members get the path of the list itself, "/allOf", with no index, so their full_ref
    // values are equal too.
    const SchemaPtrList members = node->combinator_members("allOf");
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0]->path, "/allOf");
    EXPECT_EQ(members[1]->path, "/allOf");
    EXPECT_EQ(members[0]->full_ref(), members[1]->full_ref());
}

TEST(SchemaCompile, DefaultsAreConvertedToTheNodeType)
{
    // A string default is converted to the node type ("12" to 12), a null default stays Null, and
    // without a "type" the default stays the string "12".
    EXPECT_EQ(*compile(R"({"type":"integer","default":"12"})")->defaultValue, Value(12));
    EXPECT_EQ(compile(R"({"type":"integer","default":null})")->defaultValue->type(), ValueType::Null);
    EXPECT_EQ(*compile(R"({"title":"t","default":"12"})")->defaultValue, Value("12"));
}

TEST(SchemaCompile, KeywordDetails)
{
    // "type":"array" without "items" still gets an items schema, one with no keywords.
    SchemaPtr array = compile(R"({"type":"array"})");
    const auto& items = static_cast<const JsonSchemaArray&>(*array->keywords).items;
    ASSERT_TRUE(items.schema);
    EXPECT_FALSE(items.schema->keywords);

    // "not" and "then" become two extra keyword objects in the order written; a "then" without
    // "if" is kept with a null ifSchema.
    SchemaPtr notNode = compile(R"({"properties":{"x":{"not":{"type":"string"},"then":{}}}})");
    auto x = notNode->schema_at_path("x", 0);
    ASSERT_EQ(x->extraKeywords.size(), 2u);
    EXPECT_EQ(static_cast<const JsonSchemaNot&>(*x->extraKeywords[0]).schema->path, "propertiesnot");
    const auto& conditional = static_cast<const JsonSchemaConditional&>(*x->extraKeywords[1]);
    EXPECT_FALSE(conditional.ifSchema);
    ASSERT_TRUE(conditional.thenSchema);
    EXPECT_EQ(conditional.thenSchema->path, "propertiesthen");

    // A string dependency gives a Name dependency, an array a list of names, and an object a
    // schema.
    SchemaPtr deps = compile(R"({"dependencies":{"a":"b","c":["d","e"],"f":{"required":["g"]}}})");
    const auto& object = static_cast<const JsonSchemaObject&>(*deps->keywords);
    EXPECT_EQ(object.dependencies.at("a").dependencyKind, DependencyKind::Name);
    EXPECT_EQ(object.dependencies.at("c").names, (std::vector<std::string>{"d", "e"}));
    EXPECT_TRUE(object.dependencies.at("f").schema);
}

TEST(SchemaCompile, AdditionalPropertiesAllowedUnlessLiteralFalse)
{
    // Only the literal false disallows additional properties; a missing member, true or a schema
    // all allow them.
    const struct {
        const char* schema;
        bool allowed;
    } cases[] = {
        {R"({"type":"object"})", true},
        {R"({"type":"object","additionalProperties":true})", true},
        {R"({"type":"object","additionalProperties":{"type":"integer"}})", true},
        {R"({"type":"object","additionalProperties":false})", false},
    };
    for (const auto& c : cases) {
        SchemaPtr node = compile(c.schema);
        ASSERT_TRUE(node && node->keywords) << c.schema;
        EXPECT_EQ(static_cast<const JsonSchemaObject&>(*node->keywords).additional_properties_allowed(), c.allowed)
            << c.schema;
    }
}

TEST(SchemaCompile, FromHostValueMatchesFromText)
{
    // The maximum is above the 32-bit signed integer range, so both compile paths must carry that
    // number through to the same export.
    const std::string json =
        R"({"type":"object","properties":{"a":{"type":"integer","maximum":4294967295},"b":{"type":"string","title":"B"}},"required":["a"]})";
    // The last argument sets the root node's name, checked on the next lines; the text is compiled
    // under the same URI.
    JsonSchemaResult fromValue = json_schema_from_value("test:from-value", json_value(json), 0, "Root");
    ASSERT_EQ(fromValue.result.result(), HMI_E_SUCCESS);
    SchemaPtr fromText = compile(json, "test:from-value");
    EXPECT_EQ(fromValue.schema->name, "Root");
    EXPECT_EQ(exported(*fromValue.schema), exported(*fromText));
}

TEST(SchemaCompile, NestingIsBounded)
{
    // Nests depth "not" objects around {}, e.g. depth 2 gives {"not":{"not":{}}}.
    auto nested = [](int depth) {
        std::string json;
        for (int i = 0; i < depth; ++i) {
            json += R"({"not":)";
        }
        json += "{}";
        for (int i = 0; i < depth; ++i) {
            json += "}";
        }
        return json;
    };
    // Six hundred levels are refused as a syntax error rather than compiled.
    EXPECT_EQ(compile_error(nested(600)).result(), HMI_E_SYNTAX);

    // The deepest document accepted can be compiled, walked, written and validated.
    SchemaPtr deep = compile(nested(static_cast<int>(maxSchemaDocumentDepth) - 2)); // an even count of "not"
    ASSERT_TRUE(deep);
    EXPECT_FALSE(exported(*deep).empty());
    std::set<std::string> refs;
    RecursionCheck check;
    deep->collect_refs(refs, check);
    Value value(1);
    // With an even count of negations the innermost {} decides, so the value 1 is valid and
    // validation returns without throwing.
    EXPECT_NO_THROW(deep->validate(value, &value, 0));
}

} // namespace schema_compile_test
