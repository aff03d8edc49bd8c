// Schema fragments of built-in types, enumerations and array dimensions, and definition names.
#include "mapping/schema/DefinitionNames.h"
#include "mapping/schema/SchemaFragments.h"
#include "mapping/results/ResultCodes.h"
#include "jsonschema/codec/JsonText.h"
#include "tests/mapping/results/ResultTestSupport.h"

#include <gtest/gtest.h>

namespace schema_fragments_test {

using ZuvoOpcUa::ArrayDimensionKind;
using ZuvoOpcUa::SchemaResult;
using ZuvoSrv::Value;

// Renders a Value as compact JSON text, so each expectation compares a whole fragment as one
// string, key order included.
std::string json(const Value& value) { return ZuvoSrv::to_json_text(value); }

// Each case passes a data type id and a member path to builtin_type_schema_ref with no settings,
// then checks both the result code and the fragment written into target; a refused type must still
// leave target as the empty object "{}".
TEST(BuiltinTypeSchemaRef, MapsEachBuiltinTypeOfTheStandardNamespace)
{
    // The path is non-empty only for the QualifiedName and LocalizedText cases: there a
    // one-element path names a member, and a longer path gets an empty object.
    const struct {
        const char* label;
        UaNodeId dataType;
        std::vector<std::string> path;
        SchemaResult result;
        const char* written;
    } cases[] = {
        {"Boolean", UaNodeId(1), {}, SchemaResult::Ok, R"({"$ref":"zuvo:general#/definitions/Boolean"})"},
        {"Int32", UaNodeId(6), {}, SchemaResult::Ok, R"({"$ref":"zuvo:general#/definitions/INT32"})"},
        // A StatusCode reads as a signed int (negative when Bad); an XmlElement is not read.
        {"StatusCode as INT32", UaNodeId(19), {}, SchemaResult::Ok, R"({"$ref":"zuvo:general#/definitions/INT32"})"},
        // A NaN or an infinity reads as its text, a null ByteString as null: each schema takes it.
        {"Float as DOUBLE or a special text",
         UaNodeId(10),
         {},
         SchemaResult::Ok,
         R"({"anyOf":[{"$ref":"zuvo:general#/definitions/DOUBLE"},{"enum":["NaN","Infinity","-Infinity"]}]})"},
        {"Double as DOUBLE or a special text",
         UaNodeId(11),
         {},
         SchemaResult::Ok,
         R"({"anyOf":[{"$ref":"zuvo:general#/definitions/DOUBLE"},{"enum":["NaN","Infinity","-Infinity"]}]})"},
        {"XmlElement", UaNodeId(16), {}, SchemaResult::NoFragment, "{}"},
        {"DateTime as DateTime or null (1601-01-01)",
         UaNodeId(13),
         {},
         SchemaResult::Ok,
         R"({"anyOf":[{"$ref":"zuvo:general#/definitions/DateTime"},{"type":"null"}]})"},
        {"ByteString as BINARY or null",
         UaNodeId(15),
         {},
         SchemaResult::Ok,
         R"({"anyOf":[{"$ref":"zuvo:general#/definitions/BINARY"},{"type":"null"}]})"},
        {"QualifiedName",
         UaNodeId(20),
         {},
         SchemaResult::Ok,
         R"({"$ref":"zuvo:server#/definitions/UA.QualifiedName"})"},
        {"QualifiedName Name", UaNodeId(20), {"Name"}, SchemaResult::Ok, R"({"type":"string"})"},
        {"QualifiedName NamespaceIndex", UaNodeId(20), {"NamespaceIndex"}, SchemaResult::Ok, R"({"type":"integer"})"},
        {"QualifiedName other member", UaNodeId(20), {"Other"}, SchemaResult::Ok, "{}"},
        {"LocalizedText",
         UaNodeId(21),
         {},
         SchemaResult::Ok,
         R"({"$ref":"zuvo:server#/definitions/UA.LocalizedText"})"},
        {"LocalizedText any member", UaNodeId(21), {"Locale"}, SchemaResult::Ok, R"({"type":"string"})"},
        {"LocalizedText deeper path", UaNodeId(21), {"a", "b"}, SchemaResult::Ok, "{}"},
        {"Structure", UaNodeId(22), {}, SchemaResult::IsStructure, "{}"},
        {"DataValue", UaNodeId(23), {}, SchemaResult::NoFragment, "{}"},
        {"ExpandedNodeId", UaNodeId(18), {}, SchemaResult::NoFragment, "{}"},
        {"Guid", UaNodeId(14), {}, SchemaResult::UnmappedBuiltin, "{}"},
        {"BaseDataType", UaNodeId(24), {}, SchemaResult::UnmappedBuiltin, "{}"},
        {"null id", UaNodeId(), {}, SchemaResult::UnmappedBuiltin, "{}"},
        {"Duration is derived", UaNodeId(290), {}, SchemaResult::NotBuiltin, "{}"},
        {"string id", UaNodeId(UaString("Double"), 0), {}, SchemaResult::NotBuiltin, "{}"},
        // A server's own type with a small number is not a built-in type.
        {"ns=2;i=6", UaNodeId(6, 2), {}, SchemaResult::NotBuiltin, "{}"},
        {"ns=2;i=22", UaNodeId(22, 2), {}, SchemaResult::NotBuiltin, "{}"},
    };
    for (const auto& c : cases) {
        Value target;
        EXPECT_EQ(ZuvoOpcUa::builtin_type_schema_ref(nullptr, target, c.dataType, c.path), c.result) << c.label;
        EXPECT_EQ(json(target), c.written) << c.label;
        EXPECT_TRUE(target.is(ZuvoSrv::ValueType::Struct)) << c.label;
    }
}

// The values are listed as 1 then 0, and the expected "enum" and "options" arrays below repeat
// that order.
UaEnumDefinition two_values()
{
    UaEnumDefinition definition;
    definition.name = "OnOff";
    definition.values = {{1, "On", "On"}, {0, "Off", "Off"}};
    return definition;
}

TEST(EnumDefinitionSchema, ListsValuesInDescendingOrderWithLabels)
{
    Value target;
    // 0 means the schema was written. The "options" values come out as doubles (1.0), while "enum"
    // keeps them as integers.
    ASSERT_EQ(ZuvoOpcUa::enum_definition_to_schema(two_values(), target), 0);
    EXPECT_EQ(json(target), R"({"enum":[1,0],"options":[{"label":"On","value":1.0},{"label":"Off","value":0.0}]})");

    // The target is seeded with 7 so the check can show that an empty definition, which returns 1,
    // leaves it unchanged.
    Value untouched(7);
    EXPECT_EQ(ZuvoOpcUa::enum_definition_to_schema(UaEnumDefinition{}, untouched), 1);
    EXPECT_EQ(untouched, Value(7));
}

// A dictionary enumeration is one schema object (built by appending, it used to be a list, which
// no schema engine compiles): its named values, or any other Int32, which a server may hold.
TEST(EnumDefinitionSchema, DictionaryEnumerationIsOneSchemaObject)
{
    // enum_definition_schema puts the named-value fragment and a plain INT32 reference side by
    // side in one anyOf.
    const Value schema = ZuvoOpcUa::enum_definition_schema(two_values());
    EXPECT_EQ(json(schema),
              R"({"anyOf":[{"enum":[1,0],"options":[{"label":"On","value":1.0},{"label":"Off","value":0.0}]},)"
              R"({"$ref":"zuvo:general#/definitions/INT32"}]})");
    // Without names an empty "enum" would refuse every value: the value is then an Int32,
    // whichever source gave no names.
    EXPECT_EQ(json(ZuvoOpcUa::enum_definition_schema(UaEnumDefinition{})),
              R"({"$ref":"zuvo:general#/definitions/INT32"})");
    // A fragment whose "enum" and "options" are both empty vectors falls back to the plain INT32
    // reference, the same as a definition with no values.
    Value noNames(ZuvoSrv::ValueType::Struct);
    noNames.insert("enum", Value(ZuvoSrv::ValueType::Vector));
    noNames.insert("options", Value(ZuvoSrv::ValueType::Vector));
    EXPECT_EQ(json(ZuvoOpcUa::enumeration_schema(noNames)), R"({"$ref":"zuvo:general#/definitions/INT32"})");
}

// array_dimension_kind sorts a dimension list into None, One or Many. wrap_array_schema adds one
// array level per dimension and returns the innermost object, where the test inserts "$ref":"R".
// For example, {3,4} gives an array of exactly 3 items, each an array of exactly 4 R.
TEST(ArrayDimensions, KindAndWrapping)
{
    const struct {
        const char* label;
        ZuvoOpcUa::UaUInt32Array dimensions;
        ArrayDimensionKind kind;
        const char* wrapped;
    } cases[] = {
        {"scalar", {}, ArrayDimensionKind::None, R"({"$ref":"R"})"},
        {"fixed", {3}, ArrayDimensionKind::One, R"({"type":"array","minItems":3,"maxItems":3,"items":{"$ref":"R"}})"},
        {"matrix",
         {3, 4},
         ArrayDimensionKind::Many,
         R"({"type":"array","minItems":3,"maxItems":3,"items":{"type":"array","minItems":4,"maxItems":4,"items":{"$ref":"R"}}})"},
        // An open length (0) sets no bound: "maxItems": 0 would accept only empty arrays.
        {"open length", {0}, ArrayDimensionKind::One, R"({"type":"array","items":{"$ref":"R"}})"},
        {"open rows",
         {0, 2},
         ArrayDimensionKind::Many,
         R"({"type":"array","items":{"type":"array","minItems":2,"maxItems":2,"items":{"$ref":"R"}}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZuvoOpcUa::array_dimension_kind(c.dimensions), c.kind) << c.label;
        Value property(ZuvoSrv::ValueType::Struct);
        // For a scalar the returned object is property itself, so the $ref lands at the top level.
        ZuvoOpcUa::wrap_array_schema(c.kind, property, c.dimensions).insert("$ref", Value("R"));
        EXPECT_EQ(json(property), c.wrapped) << c.label;
    }
}

TEST(ArrayDimensions, ArrayVariableWithoutDimensionsIsAnArray)
{
    using ZuvoOpcUa::effective_array_dimensions;
    // With no declared dimensions, a value rank of n > 0 gives n open (0) lengths: rank 2 gives
    // {0,0}.
    EXPECT_EQ(effective_array_dimensions({}, 1), (ZuvoOpcUa::UaUInt32Array{0}));
    EXPECT_EQ(effective_array_dimensions({}, 2), (ZuvoOpcUa::UaUInt32Array{0, 0}));
    // Rank -1 (scalar) and rank 0 (one or more dimensions) both give no dimensions. Declared
    // dimensions are returned unchanged, and a huge rank is capped at kMaxArrayRank entries.
    EXPECT_EQ(effective_array_dimensions({}, -1), ZuvoOpcUa::UaUInt32Array{}) << "scalar";
    EXPECT_EQ(effective_array_dimensions({}, 0), ZuvoOpcUa::UaUInt32Array{}) << "one or more: unknown";
    EXPECT_EQ(effective_array_dimensions({5}, 1), ZuvoOpcUa::UaUInt32Array{5});
    EXPECT_EQ(effective_array_dimensions({}, 1'000'000).size(), static_cast<std::size_t>(ZuvoOpcUa::kMaxArrayRank));
}

// make_type_id_name joins "UA.ID" or "UA.TYPEID" (chosen by the bool), the namespace name, the
// cleaned identifier and a fixed suffix. As the cases show, ':', '[' and ']' become '.', '/'
// becomes __SLASH__ and '#' becomes __HASH__; a GUID is written in lower case inside braces, and
// an opaque id as 0x plus upper-case hex.
TEST(DefinitionNames, TypeIdNamesAndCleaning)
{
    UaGuid guid;
    // The parse must succeed; otherwise the guid case would run with an unset guid.
    ASSERT_TRUE(UaGuid::from_string("72962B91-FA75-4AE6-8D28-B404DC7DAF63", guid));
    const struct {
        const char* label;
        UaNodeId node;
        bool typeId;
        const char* name;
    } cases[] = {
        {"numeric object", UaNodeId(5001, 3), false, "UA.ID.PLC1.5001.ZUVO_GENERIC_TYP"},
        {"numeric type", UaNodeId(11), true, "UA.TYPEID.PLC1.11.ZUVO_GENERIC_TYP"},
        {"string with colon and slash", UaNodeId(UaString("a:b/c#d[1]"), 2), false,
         "UA.ID.PLC1.a.b__SLASH__c__HASH__d.1..ZUVO_GENERIC_TYP"},
        {"guid", UaNodeId(guid, 2), false, "UA.ID.PLC1.{72962b91-fa75-4ae6-8d28-b404dc7daf63}.ZUVO_GENERIC_TYP"},
        {"opaque", UaNodeId(UaByteString(std::vector<std::uint8_t>{0x0A, 0xFF}), 2), true,
         "UA.TYPEID.PLC1.0x0AFF.ZUVO_GENERIC_TYP"},
        {"invalid utf-8 replaced", UaNodeId(UaString("x\xEF\xBF\xBDy"), 2), false,
         "UA.ID.PLC1.x__NOT_AN_UTF8_CHAR__y.ZUVO_GENERIC_TYP"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZuvoOpcUa::make_type_id_name(c.node, "PLC1", c.typeId), c.name) << c.label;
    }
    // clean_definition_name cleans a whole name in place with the same replacements. The dots
    // already in the name stay as they are, and "[x]" becomes ".x.".
    std::string name = "UA.Name.PLC1.Speed/Rate:1#[x]";
    ZuvoOpcUa::clean_definition_name(name);
    EXPECT_EQ(name, "UA.Name.PLC1.Speed__SLASH__Rate.1__HASH__.x.");
}

TEST(DefinitionNames, AllDigits)
{
    EXPECT_TRUE(ZuvoOpcUa::is_all_digits("012"));
    // An empty string does not count as all digits.
    EXPECT_FALSE(ZuvoOpcUa::is_all_digits(""));
    EXPECT_FALSE(ZuvoOpcUa::is_all_digits("1a"));
}

} // namespace schema_fragments_test
