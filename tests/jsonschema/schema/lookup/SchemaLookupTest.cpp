/*
 * Tests how a compiled schema tree is searched and queried. schema_at_path walks "::"-separated
 * member names and "[n]" indices, and schema_at_pointer walks JSON pointers within the same
 * document. combined_value_type picks a value type across oneOf, anyOf and allOf. The query and
 * accessor tests check flags, required members, references and registration. Most cases compare
 * the "title" attribute of the node found, with "<null>" standing for no node.
 */
#include "tests/jsonschema/schema/SchemaTestSupport.h"

namespace schema_lookup_test {

using namespace ZuvoSrv;
using namespace ZuvoSrv::testing;

// Shared by two tests. It holds nested properties, array items, tuple items, a $ref, allOf and
// anyOf parts, and additionalProperties next to patternProperties.
const char* const lookupDocument = R"({
    "type":"object",
    "properties":{
        "a":{"type":"object","properties":{"b":{"type":"integer","title":"B"}}},
        "list":{"type":"array","items":{"type":"object","properties":{"x":{"type":"string","title":"X"}}}},
        "pair":{"type":"array","items":[{"type":"string"},{"type":"integer"}],"additionalItems":{"type":"boolean"}},
        "p":{"$ref":"#/definitions/T"},
        "c":{"allOf":[{"properties":{"m":{"title":"M"}}}],"anyOf":[{"properties":{"n":{"title":"N"}}}]},
        "map":{"additionalProperties":{"type":"integer","title":"V"},"patternProperties":{"^k":{"title":"K"}}}
    },
    "definitions":{"T":{"type":"object","properties":{"v":{"type":"number","title":"V"}}}}
})";

// Returns "<null>" when nothing is found, so failed lookups compare as text.
std::string title_at(const SchemaPtr& root, const char* path, unsigned flags = 0)
{
    ConstSchemaPtr node = root->schema_at_path(path, flags);
    if (!node) {
        return "<null>";
    }
    Value title;
    node->attribute(title, "title");
    return title.as_string();
}

// An index on the object a finds nothing, while any index into list takes its items schema. Flag
// 0x2 accepts a leading "Root" segment. "kx" matches the "^k" pattern before additionalProperties
// is tried, and an empty segment in "a::::b" fails.
TEST(SchemaLookup, SchemaAtPath)
{
    SchemaPtr root = compile(lookupDocument, "test:lookup");
    const struct {
        const char* path;
        unsigned flags;
        const char* title;
    } cases[] = {
        {"a::b", 0, "B"},         {"a[0]", 0, "<null>"},  {"list[3]::x", 0, "X"},  {"a::zz", 0, "<null>"},
        {"Root::a::b", 0x2, "B"}, {"p::v", 0, "V"},       {"c::m", 0, "M"},        {"c::n", 0, "N"},
        {"map::kx", 0, "K"},      {"map::other", 0, "V"}, {"a::::b", 0, "<null>"}, {"nope::b", 0, "<null>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(title_at(root, c.path, c.flags), c.title) << c.path;
    }

    // A tuple index picks its items entry. Past the tuple, additionalItems is not used, a member
    // name on an array finds nothing, and an empty path returns the root itself.
    EXPECT_EQ(root->schema_at_path("pair[1]", 0)->valueType, ValueType::Int);
    EXPECT_FALSE(root->schema_at_path("pair[2]", 0)) << "additionalItems is not consulted";
    EXPECT_FALSE(root->schema_at_path("pair::x", 0));
    EXPECT_EQ(root->schema_at_path("", 0).get(), root.get());
}

TEST(SchemaLookup, IdOfTheRootAnswersForItself)
{
    SchemaPtr root = compile(R"({"id":"Self","properties":{"a":{}}})", "test:lookup-id");
    // The root's id counts only as the first segment, so "nope::Self" finds nothing.
    EXPECT_EQ(root->schema_at_path("Self", 0).get(), root.get());
    EXPECT_FALSE(root->schema_at_path("nope::Self", 0));
}

TEST(SchemaLookup, SchemaAtPointer)
{
    SchemaPtr root = compile(lookupDocument, "test:lookup");
    // Pointers reach the same nodes as paths. "items/x" carries no index, matching "list::x".
    EXPECT_EQ(root->schema_at_pointer("#/properties/a", 0), root->schema_at_path("a", 0));
    EXPECT_EQ(root->schema_at_pointer("#/properties/a/properties/b", 0), root->schema_at_path("a::b", 0));
    EXPECT_EQ(root->schema_at_pointer("#/properties/list/items/x", 0), root->schema_at_path("list::x", 0));
    try {
        // A pointer into another document is refused with INVALID_PATH, and the pointer text
        // becomes the error's path.
        root->schema_at_pointer("other.json#/definitions/X", 0);
        FAIL();
    } catch (const general_exception& e) {
        EXPECT_EQ(e.code, HMI_E_INVALID_PATH);
        EXPECT_EQ(e.message, "Schema error at 'other.json#/definitions/X': INVALID_PATH");
    }
}

// Without a value the first alternative's type is chosen. With a value, the alternative it fits is
// chosen: "ab" fails minLength 5, so the int64 string gives Int64. A convert overrides the
// alternatives, minimum-only alternatives give Double, and the node's own type beats its oneOf.
TEST(SchemaLookup, CombinedValueType)
{
    const struct {
        const char* json;
        const char* value;
        ValueType type;
    } cases[] = {
        {R"({"oneOf":[{"type":"integer"},{"type":"string"}]})", nullptr, ValueType::Int},
        {R"({"oneOf":[{"type":"integer"},{"type":"string"}]})", R"("text")", ValueType::String},
        {R"({"anyOf":[{"type":"string"},{"type":"string","format":"date-time"}]})", nullptr, ValueType::DateTime},
        {R"({"oneOf":[{"type":"integer"}],"convert":"string"})", nullptr, ValueType::String},
        {R"({"oneOf":[{"type":"string","minLength":5},{"type":"string","format":"int64"}]})", R"("ab")",
         ValueType::Int64},
        {R"({"anyOf":[{"type":"integer","default":1},{"type":"string"}]})", nullptr, ValueType::String},
        {R"({"allOf":[{"title":"x"}],"oneOf":[{"minimum":1},{"minimum":2}]})", nullptr, ValueType::Double},
        {R"({"type":"boolean","oneOf":[{"type":"integer"}]})", nullptr, ValueType::Bool},
    };
    for (const auto& c : cases) {
        SchemaPtr node = compile(c.json);
        ConstSchemaPtr selected;
        Value value;
        if (c.value) {
            value = json_value(c.value);
        }
        // selected receives the chosen alternative. A null value pointer means no value guides the
        // choice.
        EXPECT_EQ(node->combined_value_type(selected, c.value ? &value : nullptr), c.type) << c.json;
    }
}

TEST(SchemaLookup, Queries)
{
    SchemaPtr root = compile(R"({"definitions":{"D":{"type":"object","required":["r"],"properties":{"r":{}}}},
        "properties":{
            "f":{"function":true,"transient":true},
            "d":{"allOf":[{"$ref":"#/definitions/D"}],"doc":"Doc"},
            "schemaRef":{},
            "m":{"$ref":"http://json-schema.org/draft-07/schema#"}}})",
                             "test:lookup-queries");
    // The flags come from the node's own keywords, so the root reports no function.
    ConstSchemaPtr f = root->schema_at_path("f", 0);
    EXPECT_TRUE(f->is_function());
    EXPECT_TRUE(f->is_transient());
    EXPECT_FALSE(root->is_function());

    ConstSchemaPtr d = root->schema_at_path("d", 0);
    // is_required finds "r" through the allOf reference to D. own_required gives nullopt because d
    // itself lists no required members.
    EXPECT_TRUE(d->is_required("r"));
    EXPECT_FALSE(d->is_required("x"));
    EXPECT_EQ(d->doc_text(), "Doc");
    // The definition name of a property node is its member name.
    EXPECT_EQ(d->definition_name(), "d");
    EXPECT_EQ(d->own_required("r"), std::nullopt);

    EXPECT_TRUE(root->schema_at_path("schemaRef", 0)->contains_schema_ref());
    ConstSchemaPtr meta = root->schema_at_path("m", 0);
    EXPECT_TRUE(meta->is_schema_ref());
    // The node referring to the draft-07 meta-schema returns itself for any path below it.
    EXPECT_EQ(meta->schema_at_path("anything::below", 0), meta) << "a schema-document node answers for any member";
    EXPECT_EQ(compile(R"({"format":"ipv4"})")->string_format(), "ipv4");
}

TEST(SchemaLookup, AccessorsAndReferencePredicates)
{
    SchemaPtr root =
        compile(R"({"definitions":{"T":{}},"properties":{"e":{"enum":[1,"a"]},"r":{"$ref":"#/definitions/T"}}})",
                "test:lookup-accessors");
    // The URI given to compile is kept as the root's base URI.
    EXPECT_EQ(root->base_uri(), "test:lookup-accessors");
    EXPECT_EQ(root->schema_at_path("e", 0)->enum_values().size(), 2u);
    EXPECT_TRUE(root->enum_values().empty());

    EXPECT_TRUE(root->ref_kind_consistent()) << "no reference";
    ConstSchemaPtr r = root->schema_at_path("r", 0);
    ASSERT_TRUE(r);
    // A compiled reference stores the definition key "T", not the pointer text.
    EXPECT_EQ(r->ref, "T");
    EXPECT_TRUE(r->ref_kind_consistent()) << "a reference with its kind";
    SchemaPtr loose = compile(R"({"type":"string"})");
    // Setting the pointer text by hand on a node compiled without a reference leaves it without a
    // reference kind, so the check fails.
    loose->ref = "#/definitions/T";
    EXPECT_FALSE(loose->ref_kind_consistent()) << "a reference text without a kind";

    EXPECT_FALSE(loose->is_registered_or_ref());
    // Marking the node registered makes is_registered_or_ref true even though it has no reference
    // kind.
    loose->mark_registered();
    EXPECT_TRUE(loose->registered);
    EXPECT_TRUE(loose->is_registered_or_ref());
}

} // namespace schema_lookup_test
