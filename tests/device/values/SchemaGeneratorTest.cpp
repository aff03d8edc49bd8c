// Device symbol schemas: base types, borders, strings, arrays, structures, unions, methods,
// properties, enumerations, access rights and attributes, and datatypes that lead back to
// themselves.
#include "device/symbols/provider/OxaSymbolProvider.h"
#include "device/values/OxaSchemaGenerator.h"
#include "jsonschema/codec/JsonText.h"
#include "tests/device/values/ValueFixtures.h"

#include <gtest/gtest.h>

namespace ZuvoOxa {
namespace schema_generator_test {

using ZuvoSrv::Value;

// Shorthand that builds a sanitized path from text.
SanitizedUniqueOxaPath s(const char* text) { return SanitizedUniqueOxaPath::from_text(text); }

// Renders a schema as JSON text, so expectations are compared as strings, key order included.
std::string json(const Value& value) { return ZuvoSrv::to_json_text(value); }

class SchemaGenerator : public ::testing::Test {
protected:
    // The members are initialized in declaration order, so provider_ exists before runtime_ is
    // taken from it and before generator_ gets its address. The generator shares definitions_,
    // which lets the tests inspect every definition it stores. "PLC1" is the prefix on definition
    // keys such as "PLC1.ARRAY (1..2,0..3) OF INT".
    SchemaGenerator()
        : runtime_(provider_.get_runtime("PLC1", false)),
          definitions_(std::make_shared<OxaSchemaGenerator::Definitions>()), generator_(&provider_, definitions_)
    {
    }

    // Inserts or replaces the entry in runtime_ and returns the datatype the provider stores.
    DatatypePtr add(DatatypeEntry entry)
    {
        return provider_.insert_or_assign_datatype(*runtime_, std::move(entry), true);
    }

    DatatypePtr base(const char* name, OxaDatatypeId id, std::uint32_t size)
    {
        return add(test::scalar_entry(name, id, size));
    }

    // Generates the schema of one symbol into a new Value and returns its JSON. member is passed
    // through unchanged.
    std::string schema(const char* path, const DatatypePtr& datatype, const SymbolAttributes& attributes = {},
                       bool member = false)
    {
        Value out;
        generator_.symbol_schema(runtime_, s(path), out, datatype, attributes, member);
        return json(out);
    }

    std::string definition(const std::string& key) const
    {
        const auto it = definitions_->find(key);
        return it == definitions_->end() ? "<none>" : json(it->second);
    }

    OxaSymbolProvider provider_;
    RuntimeConfigPtr runtime_;
    OxaSchemaGenerator::DefinitionsPtr definitions_;
    OxaSchemaGenerator generator_;
};

// A base type becomes a reference to a general definition. A read-only path wraps that reference
// in allOf with readOnly. A hidden path or a null datatype gives null.
TEST_F(SchemaGenerator, BaseTypesReadOnlyAndHidden)
{
    const DatatypePtr intType = base("INT", 2, 2);
    EXPECT_EQ(schema("MAIN.a", intType), R"({"$ref":"zuvo:general#/definitions/INT"})");
    runtime_->readOnly.insert(s("MAIN.ro"));
    EXPECT_EQ(schema("MAIN.ro", provider_.get_datatype(*runtime_, s("MAIN.ro"), "INT", 3)),
              R"({"allOf":[{"$ref":"zuvo:general#/definitions/INT"},{"readOnly":true}]})");
    runtime_->hidden.insert(s("MAIN.h"));
    EXPECT_EQ(schema("MAIN.h", intType), "null");
    EXPECT_EQ(schema("MAIN.x", nullptr), "null");
    // A name that is no base type name is described by its id's name.
    EXPECT_EQ(schema("MAIN.t", base("T_COUNT", 19, 4)), R"({"$ref":"zuvo:general#/definitions/UINT32"})");
    // None of these schemas added a definition of its own, the read-only one included.
    EXPECT_TRUE(definitions_->empty());
}

// LowerBorder and UpperBorder become minimum and maximum, written as doubles. A side whose text
// does not parse, such as "abc" or "1x", is dropped while the other side stays.
TEST_F(SchemaGenerator, BordersAndShownAttributes)
{
    // The steering attributes are listed (left out of "attributes"), as the library's user sets them.
    provider_.set_listed_attribute_names({"LowerBorder", "UpperBorder", "internal"});
    const struct {
        const char* name;
        const char* lower;
        const char* upper;
        const char* expected;
    } cases[] = {
        {"both", "0", "100", R"({"allOf":[{"$ref":"zuvo:general#/definitions/INT"},{"minimum":0.0,"maximum":100.0}]})"},
        {"upper not a number", "-5", "abc", R"({"allOf":[{"$ref":"zuvo:general#/definitions/INT"},{"minimum":-5.0}]})"},
        {"lower only", "2.5", nullptr, R"({"allOf":[{"$ref":"zuvo:general#/definitions/INT"},{"minimum":2.5}]})"},
        {"trailing text", "1x", "7", R"({"allOf":[{"$ref":"zuvo:general#/definitions/INT"},{"maximum":7.0}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds an INT datatype directly with make_shared, without the provider, so the
        // border attributes belong to the datatype itself.
        DatatypeEntry e;
        e.name = "INT";
        e.typeText = "INT";
        e.id = 2;
        e.kind = 2;
        e.size = 2;
        if (c.lower) {
            e.attributes.add("LowerBorder", c.lower);
        }
        if (c.upper) {
            e.attributes.add("UpperBorder", c.upper);
        }
        EXPECT_EQ(schema("MAIN.a", std::make_shared<const Datatype>(e)), c.expected);
    }

    // Shown attributes: the symbol's own ones (listed names left out) next to the reference.
    SymbolAttributes attributes;
    attributes.add("unit", "m/s");
    attributes.add("internal", "x");
    // With member set to true, the "unit" attribute is shown and "internal" is left out because it
    // is listed.
    EXPECT_EQ(schema("MAIN.v", base("LREAL", 5, 8), attributes, true),
              R"({"allOf":[{"$ref":"zuvo:general#/definitions/LREAL"},{"attributes":{"unit":"m/s"}}]})");
}

// STRING(80) and WSTRING(80) both refer to STRING(80). STRING(20) and WSTRING(20) become maxLength
// 20 on the general String. The BLOB attribute gives BINARY and is shown until its name is listed.
TEST_F(SchemaGenerator, Strings)
{
    EXPECT_EQ(schema("MAIN.s", base("STRING(80)", 30, 81)), R"j({"$ref":"zuvo:general#/definitions/STRING(80)"})j");
    EXPECT_EQ(schema("MAIN.s", base("STRING(20)", 30, 21)),
              R"({"allOf":[{"maxLength":20},{"$ref":"zuvo:general#/definitions/String"}]})");
    EXPECT_EQ(schema("MAIN.w", base("WSTRING(20)", 31, 42)),
              R"({"allOf":[{"maxLength":20},{"$ref":"zuvo:general#/definitions/String"}]})");
    EXPECT_EQ(schema("MAIN.w", base("WSTRING(80)", 31, 162)), R"j({"$ref":"zuvo:general#/definitions/STRING(80)"})j");
    DatatypeEntry blob;
    blob.name = "ARRAY [0..15] OF BYTE";
    blob.kind = 5;
    blob.size = 16;
    blob.attributes.add("ZuvoSymbol.BLOB", "");
    EXPECT_EQ(schema("MAIN.b", std::make_shared<const Datatype>(blob)),
              R"({"allOf":[{"$ref":"zuvo:general#/definitions/BINARY"},{"attributes":{"ZuvoSymbol.BLOB":""}}]})");
    provider_.set_listed_attribute_names({"ZuvoSymbol.BLOB"});
    EXPECT_EQ(schema("MAIN.b", std::make_shared<const Datatype>(blob)),
              R"({"$ref":"zuvo:general#/definitions/BINARY"})");
}

// Each dimension is given as start and count, so {1, 2} is 1..2 and {0, 4} is 0..3. The definition
// key writes the brackets as parentheses. The outer array has 2 items and startOffset 1, and each
// of its items is a 4-item array.
TEST_F(SchemaGenerator, TwoDimensionalArray)
{
    base("INT", 2, 2);
    DatatypeEntry e;
    e.name = "ARRAY [1..2,0..3] OF INT";
    e.typeText = e.name;
    e.kind = 5;
    e.size = 16;
    e.array.dimensions = {{1, 2}, {0, 4}};
    e.array.baseType = "INT";
    // Computes the element count from the dimensions before the entry is added.
    e.array.compute_element_count();
    const DatatypePtr array = add(e);
    EXPECT_EQ(schema("MAIN.m", array), R"({"$ref":"#/definitions/PLC1.ARRAY (1..2,0..3) OF INT"})");
    EXPECT_EQ(definition("PLC1.ARRAY (1..2,0..3) OF INT"),
              R"({"type":"array","displayAsMatrix":2,"minItems":2,"maxItems":2,"startOffset":1,)"
              R"("items":{"type":"array","allowMapping":false,"minItems":4,"maxItems":4,)"
              R"("items":{"$ref":"zuvo:general#/definitions/INT"}}})");
    // An element type that is missing becomes VOID.
    e.name = "ARRAY [0..1] OF MISSING";
    e.array.dimensions = {{0, 2}};
    // An empty baseType gives VOID items. The definition key follows the new name, even though
    // typeText still holds the earlier one.
    e.array.baseType = "";
    schema("MAIN.n", add(e));
    EXPECT_EQ(definition("PLC1.ARRAY (0..1) OF MISSING"),
              R"({"type":"array","minItems":2,"maxItems":2,"items":{"$ref":"zuvo:general#/definitions/VOID"}})");
}

// The hidden member secret is left out, and color, which shares offset 4 with secret, stays. The
// enumeration gives enum and options next to a reference named after its id, INT16, not after its
// typeText INT. The member attribute on "on" is shown.
TEST_F(SchemaGenerator, StructuresUnionsAndEnumerations)
{
    base("INT", 2, 2);
    base("BOOL", 33, 1);
    DatatypeEntry color;
    color.name = "E_COLOR";
    color.typeText = "INT";
    color.id = 2;
    color.kind = 2;
    color.size = 2;
    color.enumValues = {{0, "Red"}, {1, "Green"}};
    add(color);
    DatatypeEntry st;
    st.name = "ST_MOTOR";
    st.id = 65;
    st.kind = 7;
    st.size = 6;
    st.subItems = {{"speed", "INT", 0, 2}, {"on", "BOOL", 2, 1}, {"secret", "INT", 4, 2}, {"color", "E_COLOR", 4, 2}};
    st.subItems[1].attributes.add("unit", "-");
    const DatatypePtr motor = add(st);
    runtime_->hidden.insert(s("MAIN.motor.secret"));
    EXPECT_EQ(schema("MAIN.motor", motor),
              R"({"type":"object","properties":{"speed":{"$ref":"zuvo:general#/definitions/INT"},)"
              R"("on":{"allOf":[{"$ref":"zuvo:general#/definitions/BOOL"},{"attributes":{"unit":"-"}}]},)"
              R"("color":{"allOf":[{"enum":[0,1],"options":[{"label":"Red","value":0},{"label":"Green","value":1}]},)"
              R"({"$ref":"zuvo:general#/definitions/INT16"}]}}})");

    st.name = "U_BOTH";
    st.entryFlags |= EntryFlag::Union;
    st.subItems = {{"i", "INT", 0, 2}};
    // The same entry, now flagged as a Union with one member, adds "union":true.
    EXPECT_EQ(schema("MAIN.u", add(st)),
              R"({"type":"object","properties":{"i":{"$ref":"zuvo:general#/definitions/INT"}},"union":true})");
}

// Definition keys are "PLC1." followed by signature(). Input parameters go to writeValue, output
// parameters to outputParameters, and input-output parameters to both inputOutputParameters and
// writeValue. Broken, whose return type has the IndirectA flag, gets no definition and no
// property. Position's attributes come before its reference.
TEST_F(SchemaGenerator, MethodsAndProperties)
{
    base("INT", 2, 2);
    base("LREAL", 5, 8);
    DatatypeEntry fb;
    fb.name = "FB_AXIS";
    fb.id = 65;
    fb.kind = 7;
    fb.size = 8;
    MethodInfo reset;
    reset.name = "Reset";
    MethodInfo move;
    move.name = "Move";
    move.returnType = "INT";
    move.parameters = {{"target", "LREAL", ParameterFlag::Input},
                       {"reached", "LREAL", ParameterFlag::Output},
                       {"counter", "INT", ParameterFlag::Input | ParameterFlag::Output}};
    MethodInfo query;
    query.name = "Query";
    query.parameters = {{"result", "INT", ParameterFlag::Output}};
    MethodInfo broken;
    broken.name = "Broken";
    broken.returnType = "T_INDIRECT";
    DatatypeEntry indirect;
    indirect.name = "T_INDIRECT";
    indirect.id = 3;
    indirect.kind = 2;
    indirect.size = 4;
    indirect.entryFlags |= EntryFlag::IndirectA;
    add(indirect);
    fb.methods = {reset, move, query, broken};
    PropertyInfo position;
    position.name = "Position";
    position.typeText = "LREAL";
    position.hasGetter = true;
    position.hasSetter = true;
    position.attributes.add("unit", "mm");
    fb.properties = {position};
    const DatatypePtr axis = add(fb);

    const std::string out = schema("MAIN.axis", axis);
    EXPECT_EQ(out, R"({"type":"object","properties":{"Reset":{"$ref":"#/definitions/PLC1.)" + reset.signature() +
                       R"("},"Move":{"$ref":"#/definitions/PLC1.)" + move.signature() +
                       R"("},"Query":{"$ref":"#/definitions/PLC1.)" + query.signature() +
                       R"("},"Position":{"allOf":[{"attributes":{"unit":"mm"}},{"$ref":"#/definitions/PLC1.)" +
                       position.signature() + R"("}]}}})");
    EXPECT_EQ(definition("PLC1." + reset.signature()),
              R"({"allOf":[{"$ref":"zuvo:general#/definitions/VOID"},{"function":true}]})");
    EXPECT_EQ(
        definition("PLC1." + query.signature()),
        R"({"allOf":[{"type":"object","properties":{"returnValue":{"$ref":"zuvo:general#/definitions/VOID"},)"
        R"("outputParameters":{"type":"object","required":["result"],"properties":{"result":{"$ref":"zuvo:general#/definitions/INT"}}}},)"
        R"("required":["returnValue","outputParameters"]},{"function":true,"writeValue":{"type":"object"}}]})");
    EXPECT_EQ(
        definition("PLC1." + move.signature()),
        R"({"allOf":[{"type":"object","properties":{"returnValue":{"$ref":"zuvo:general#/definitions/INT"},)"
        R"("outputParameters":{"type":"object","required":["reached"],"properties":{"reached":{"$ref":"zuvo:general#/definitions/LREAL"}}},)"
        R"("inputOutputParameters":{"type":"object","required":["counter"],"properties":{"counter":{"$ref":"zuvo:general#/definitions/INT"}}}},)"
        R"("required":["returnValue","outputParameters","inputOutputParameters"]},)"
        R"({"function":true,"writeValue":{"type":"object","properties":{"target":{"$ref":"zuvo:general#/definitions/LREAL"},)"
        R"("counter":{"$ref":"zuvo:general#/definitions/INT"}},"required":["target","counter"]}}]})");
    EXPECT_EQ(definition("PLC1." + broken.signature()), "<none>");
    EXPECT_EQ(definition("PLC1." + position.signature()),
              R"({"allOf":[{"$ref":"zuvo:general#/definitions/LREAL"},)"
              R"({"function":true,"writeValue":{"$ref":"zuvo:general#/definitions/LREAL"}}]})");

    // A structure without a path of its own: its methods cannot be addressed and are left out.
    OxaSchemaGenerator fresh(&provider_, std::make_shared<OxaSchemaGenerator::Definitions>());
    Value root;
    // With an empty path, the methods are dropped while the property Position remains.
    EXPECT_NO_THROW(fresh.symbol_schema(runtime_, s(""), root, axis, {}, false));
    EXPECT_EQ(json(root).find("Reset"), std::string::npos);
    EXPECT_NE(json(root).find("Position"), std::string::npos);
}

TEST_F(SchemaGenerator, PointerLeadingBackToItsStructure)
{
    base("INT", 2, 2);
    DatatypeEntry pointer;
    pointer.name = "POINTER TO ST_NODE";
    pointer.typeText = "ST_NODE";
    pointer.id = DatatypeIdValue::UInt64;
    pointer.kind = ValueKind::Int64;
    pointer.size = 8;
    pointer.entryFlags |= EntryFlag::Pointer;
    add(pointer);
    DatatypeEntry node;
    node.name = "ST_NODE";
    node.id = 65;
    node.kind = 7;
    node.size = 10;
    node.subItems = {{"next", "POINTER TO ST_NODE", 0, 8}, {"value", "INT", 8, 2}};
    const DatatypePtr nodeType = add(node);

    // next refers to the pointer's definition instead of expanding the structure inline.
    EXPECT_EQ(schema("MAIN.node", nodeType),
              R"({"type":"object","properties":{"next":{"$ref":"#/definitions/PLC1.POINTER TO ST_NODE"},)"
              R"("value":{"$ref":"zuvo:general#/definitions/INT"}}})");
    // The pointer's definition: a function whose value is the structure, which refers to the
    // definition being built instead of expanding it again.
    const std::string target =
        R"({"type":"object","properties":{"next":{"$ref":"#/definitions/PLC1.POINTER TO ST_NODE"},)"
        R"("value":{"$ref":"zuvo:general#/definitions/INT"}}})";
    EXPECT_EQ(definition("PLC1.POINTER TO ST_NODE"),
              R"({"function":true,"writeValue":)" + target +
                  R"(,"type":"object","properties":{"next":{"$ref":"#/definitions/PLC1.POINTER TO ST_NODE"},)"
                  R"("value":{"$ref":"zuvo:general#/definitions/INT"}}})");
    // A read-only target (first met through MAIN.ro) gives no write value and says so; its
    // members are read-only too, their pointer type decorated.
    runtime_->readOnly.insert(s("MAIN.ro^"));
    auto fresh = std::make_shared<OxaSchemaGenerator::Definitions>();
    OxaSchemaGenerator other(&provider_, fresh);
    Value out;
    other.symbol_schema(runtime_, s("MAIN.ro"), out,
                        provider_.get_datatype(*runtime_, s("MAIN.ro"), "POINTER TO ST_NODE", 3), {}, false);
    EXPECT_EQ(json(out), R"({"$ref":"#/definitions/PLC1.POINTER TO ST_NODE"})");
    // In the read-only form, writeValue is dropped and readOnly is set. next refers to a separate
    // "ReadOnly" key, and value is decorated with readOnly.
    EXPECT_EQ(
        json(fresh->at("PLC1.POINTER TO ST_NODE")),
        R"({"function":true,"type":"object","properties":{"next":{"$ref":"#/definitions/PLC1.POINTER TO ST_NODE ReadOnly"},)"
        R"("value":{"allOf":[{"$ref":"zuvo:general#/definitions/INT"},{"readOnly":true}]}},"readOnly":true})");
}

TEST_F(SchemaGenerator, StructureContainingItselfByValueEnds)
{
    DatatypeEntry st;
    st.name = "ST_LOOP";
    st.id = 65;
    st.kind = 7;
    st.size = 4;
    st.subItems = {{"inner", "ST_LOOP", 0, 4}};
    Value out;
    generator_.symbol_schema(runtime_, s("MAIN.loop"), out, add(st), {}, false);
    // Nested as deep as the limit allows, then left out.
    std::string text = json(out);
    std::size_t depth = 0;
    for (std::size_t at = text.find("inner"); at != std::string::npos; at = text.find("inner", at + 1)) {
        ++depth;
    }
    // Counts each "inner" key as one nesting level. The count must be one less than kMaxNesting.
    EXPECT_EQ(depth, OxaSchemaGenerator::kMaxNesting - 1);
}

} // namespace schema_generator_test
} // namespace ZuvoOxa
