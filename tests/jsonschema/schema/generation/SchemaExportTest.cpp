/*
 * Tests how compiled schemas are written back to JSON and how their references are gathered.
 * exported() renders a node with option flags that decide how references, registered definitions
 * and defaultConfigurable are written. refs_of() walks a node through collect_refs to list the
 * definitions it reaches. export_registered_definitions writes every definition registered under a
 * URI into a Value and reports whether the target changed.
 */
#include "tests/jsonschema/schema/SchemaTestSupport.h"

#include "jsonschema/schema/references/SchemaRegistry.h"

namespace schema_export_test {

using namespace ZuvoSrv;
using namespace ZuvoSrv::testing;

// A fresh RecursionCheck per call starts a new walk. The self-referencing "Self" definition yields
// one entry and the walk ends. The set returns names sorted and without repeats.
std::set<std::string> refs_of(const JsonSchema& node)
{
    std::set<std::string> refs;
    RecursionCheck check;
    node.collect_refs(refs, check);
    return refs;
}

// Numeric bounds come back as doubles ("minimum":1 becomes 1.0) while minLength stays an integer.
// Keywords are written in the exporter's own order, as the integer row shows.
// ExportSkipDefaultConfigurable drops that keyword, and ExportInlineRefs merges allOf parts into
// one object.
TEST(SchemaExport, WritesDocumentsBack)
{
    const struct {
        const char* json;
        unsigned options;
        const char* expected;
    } cases[] = {
        {R"({"type":["null","boolean"]})", 0, R"({"type":["null","boolean"]})"},
        {R"({"type":"boolean"})", 0, R"({"type":"boolean"})"},
        {R"({"minimum":1})", 0, R"({"minimum":1.0})"},
        {R"({"type":"string","minLength":2,"title":"T"})", 0, R"({"type":"string","minLength":2,"title":"T"})"},
        {R"({"type":"string","defaultConfigurable":true})", 0, R"({"type":"string","defaultConfigurable":true})"},
        {R"({"type":"string","defaultConfigurable":true})", ExportSkipDefaultConfigurable, R"({"type":"string"})"},
        {R"({"type":"string","format":"date-time"})", 0, R"({"type":"string","format":"date-time"})"},
        {R"({"minimum":{"$data":"#/x"},"exclusiveMaximum":true})", 0,
         R"({"minimum":{"$data":"#/x"},"exclusiveMaximum":true})"},
        {R"({"exclusiveMaximum":10})", 0, R"({"exclusiveMaximum":10.0})"},
        {R"({"dependencies":{"a":"b","c":["d"]}})", 0, R"({"dependencies":{"a":"b","c":["d"]}})"},
        {"false", 0, "false"},
        {R"({"allOf":[{"type":"string"},{"minLength":1}]})", 0, R"({"allOf":[{"type":"string"},{"minLength":1}]})"},
        {R"({"allOf":[{"type":"string"},{"minLength":1}]})", ExportInlineRefs, R"({"type":"string","minLength":1})"},
        {R"({"type":"integer","enum":[1,2],"default":1,"convert":"number","optionMethod":"m"})", 0,
         R"({"type":"integer","optionMethod":"m","default":1,"convert":"number","enum":[1,2]})"},
        {R"({"type":"array","items":[{"type":"string"}],"contains":{"const":1},"additionalItems":false})", 0,
         R"({"type":"array","items":[{"type":"string"}],"contains":{"const":1},"additionalItems":false})"},
    };
    for (const auto& c : cases) {
        SchemaPtr node = compile(c.json);
        ASSERT_TRUE(node) << c.json;
        // The input JSON identifies the failing row.
        EXPECT_EQ(exported(*node, c.options), c.expected) << c.json;
    }
}

TEST(SchemaExport, ReferencesAsWritten)
{
    // Compiled under serverSchemaUri, so definitions register under that URI and can be found by
    // name below.
    SchemaPtr root =
        compile(R"({"definitions":{"Foo":{"type":"string"}},"properties":{"p":{"$ref":"#/definitions/Foo"}}})",
                serverSchemaUri);
    ConstSchemaPtr p = root->schema_at_path("p", 0);
    // By default a reference is written as it appears in the document. The server and base-URI
    // options prefix it with "zuvo:server".
    EXPECT_EQ(exported(*p), R"({"$ref":"#/definitions/Foo"})");
    EXPECT_EQ(exported(*p, ExportServerRefs), R"({"$ref":"zuvo:server#/definitions/Foo"})");
    EXPECT_EQ(exported(*p, ExportBaseUriRefs), R"({"$ref":"zuvo:server#/definitions/Foo"})");
    // A registered definition writes itself as a reference unless full definitions are asked for.
    SchemaPtr foo = find_registered_schema(serverSchemaUri, "Foo");
    EXPECT_EQ(exported(*foo), R"({"$ref":"#/definitions/Foo"})");
    // ExportFullDefinitions writes the definition's body instead of a reference to it.
    EXPECT_EQ(exported(*foo, ExportFullDefinitions), R"({"type":"string"})");
}

TEST(SchemaExport, RepeatedMemberNamesNeverReachAnExport)
{
    // The compiled tree would hold one of the two "a" and an export would write it alone: the
    // text is refused instead.
    const ResultPair refused = compile_error(R"({"properties":{"a":{"type":"string"},"a":{"type":"integer"},"b":{}}})");
    EXPECT_STREQ(refused.text(),
                 R"(Schema syntax error at '/properties/a': the member name "a" is repeated in one object)");
}

// Each property reaches its definitions through a different keyword, so a keyword the walk skips
// shows up as a missing name. p also yields Deep, reached through Foo's inner property. The
// absolute reference in map yields both its full text and the key "SRV". A reference to an
// undefined name yields nothing.
TEST(SchemaExport, CollectRefsFollowsEveryKeyword)
{
    SchemaPtr root = compile(R"({"definitions":{
            "Foo":{"type":"object","properties":{"inner":{"$ref":"#/definitions/Deep"}}},
            "Deep":{"type":"integer"},
            "Bar":{"type":"string"},
            "Self":{"type":"object","properties":{"next":{"$ref":"#/definitions/Self"}}},
            "T0":{},"T1":{},"C":{},"AI":{},"PN":{},"DP":{},"PP":{},"AP":{},"NOT":{},"IF":{},"THEN":{},"ELSE":{},
            "WV":{},"ALL":{},"ANY":{},"ONE":{},"SRV":{}
        },
        "properties":{
            "p":{"$ref":"#/definitions/Foo"},
            "q":{"$ref":"#/definitions/Bar"},
            "self":{"$ref":"#/definitions/Self"},
            "tuple":{"items":[{"$ref":"#/definitions/T0"},{"$ref":"#/definitions/T1"}],
                     "contains":{"$ref":"#/definitions/C"},"additionalItems":{"$ref":"#/definitions/AI"}},
            "obj":{"propertyNames":{"$ref":"#/definitions/PN"},"dependencies":{"x":{"$ref":"#/definitions/DP"}}},
            "map":{"patternProperties":{"^p":{"$ref":"#/definitions/PP"}},"additionalProperties":{"$ref":"#/definitions/AP"},
                   "properties":{"mp":{"$ref":"zuvo:server#/definitions/SRV"}}},
            "cond":{"not":{"$ref":"#/definitions/NOT"},"if":{"$ref":"#/definitions/IF"},
                    "then":{"$ref":"#/definitions/THEN"},"else":{"$ref":"#/definitions/ELSE"}},
            "fn":{"function":true,"writeValue":{"$ref":"#/definitions/WV"}},
            "comb":{"allOf":[{"$ref":"#/definitions/ALL"}],"anyOf":[{"$ref":"#/definitions/ANY"}],
                    "oneOf":[{"$ref":"#/definitions/ONE"}]},
            "missing":{"$ref":"#/definitions/Missing"}
        }})",
                             serverSchemaUri);
    EXPECT_EQ(refs_of(*root->schema_at_path("p", 0)), (std::set<std::string>{"Deep", "Foo"}));
    EXPECT_EQ(refs_of(*root->schema_at_path("self", 0)), (std::set<std::string>{"Self"}));
    EXPECT_EQ(refs_of(*root->schema_at_path("tuple", 0)), (std::set<std::string>{"AI", "C", "T0", "T1"}));
    EXPECT_EQ(refs_of(*root->schema_at_path("obj", 0)), (std::set<std::string>{"DP", "PN"}));
    EXPECT_EQ(refs_of(*root->schema_at_path("map", 0)),
              (std::set<std::string>{"AP", "PP", "SRV", "zuvo:server#/definitions/SRV"}));
    EXPECT_EQ(refs_of(*root->schema_at_path("cond", 0)), (std::set<std::string>{"ELSE", "IF", "NOT", "THEN"}));
    EXPECT_EQ(refs_of(*root->schema_at_path("fn", 0)), (std::set<std::string>{"WV"}));
    EXPECT_EQ(refs_of(*root->schema_at_path("comb", 0)), (std::set<std::string>{"ALL", "ANY", "ONE"}));
    EXPECT_TRUE(refs_of(*root->schema_at_path("missing", 0)).empty());

    // Every collected text names a member of "definitions" once the base URI is stripped.
    for (const std::string& ref : refs_of(*root)) {
        const std::string key = schema_ref_definition_key(serverSchemaUri, ref);
        EXPECT_TRUE(find_registered_schema(serverSchemaUri, key)) << ref;
    }
    // The root walks all of its properties.
    EXPECT_EQ(refs_of(*root).size(), 22u);
}

TEST(SchemaExport, RegisteredDefinitionsExport)
{
    // A URI of its own keeps these definitions apart from other tests' registrations.
    const std::string uri = "test:export-registered";
    compile(R"({"definitions":{"A":{"type":"string"},"B":{"type":"integer","minimum":1}}})", uri);
    Value target;
    // The definitions are placed under the "/definitions" pointer of target, and changed reports
    // that target was modified.
    ExportDefinitionsResult first = export_registered_definitions(uri, "/definitions", target, 0);
    EXPECT_TRUE(first.changed);
    EXPECT_EQ(json_text(target), R"({"definitions":{"A":{"type":"string"},"B":{"type":"integer","minimum":1.0}}})");
    // Exporting again into the same target finds nothing to change.
    ExportDefinitionsResult second = export_registered_definitions(uri, "/definitions", target, 0);
    EXPECT_FALSE(second.changed);

    Value other;
    // A URI with nothing registered leaves the target unchanged.
    EXPECT_FALSE(export_registered_definitions("test:export-none", "", other, 0).changed);
}

} // namespace schema_export_test
