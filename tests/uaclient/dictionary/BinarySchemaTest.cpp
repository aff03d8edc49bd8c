// The legacy binary dictionary: the bounded XML reader, the conversion of structured types
// (arrays, optional fields, unions, enumerations) into definitions that decode node-opcua's
// encodings, and the layouts it refuses to guess.
#include "StructureDefinitions.h"

#include "uaclient/codec/BuiltInCodec.h"
#include "uaclient/dictionary/BinarySchema.h"
#include "uaclient/dictionary/UaGenericStructureValue.h"

#include <gtest/gtest.h>

namespace binary_schema_test {

using namespace UaDictionaryTest;
using UaStack::BinarySchema;

// Parsing needs this header followed by a body and a closing tag. On its own it is unterminated.
// It declares the opc, ua and tns prefixes that the field TypeNames below use. It also declares
// the TargetNamespace that the first test checks.
const char* const header = R"(<?xml version="1.0" encoding="utf-8"?>
<!-- written by a PLC -->
<opc:TypeDictionary xmlns:opc="http://opcfoundation.org/BinarySchema/" xmlns:ua="http://opcfoundation.org/UA/"
    xmlns:tns="urn:zuvo:structure-vectors" DefaultByteOrder="LittleEndian" TargetNamespace="urn:zuvo:structure-vectors">
  <opc:Import Namespace="http://opcfoundation.org/UA/"/>
)";

// The enumeration has a gap in its values (0, then 2) and an escaped entity in its documentation.
// In OptionalType, three one-bit flags plus the 29-bit Reserved1 make exactly 32 bits (3 + 29 =
// 32) before the first data field. Tags depends on both its LengthField and its SwitchField.
// ChoiceType's SwitchValues run 1..3 in field order, which the union layout requires.
const char* const types = R"(
  <opc:EnumeratedType Name="ColorEnum" LengthInBits="32">
    <opc:Documentation>Colours &amp; more</opc:Documentation>
    <opc:EnumeratedValue Name="Red" Value="0"/><opc:EnumeratedValue Name="Blue" Value="2"/>
  </opc:EnumeratedType>
  <opc:StructuredType Name="PointType" BaseType="ua:ExtensionObject">
    <opc:Field Name="X" TypeName="opc:Double"/><opc:Field Name="Y" TypeName="opc:Double"/>
  </opc:StructuredType>
  <opc:StructuredType Name="RouteType" BaseType="ua:ExtensionObject">
    <opc:Field Name="Name" TypeName="opc:CharArray"/>
    <opc:Field Name="NoOfPoints" TypeName="opc:Int32"/>
    <opc:Field Name="Points" TypeName="tns:PointType" LengthField="NoOfPoints"/>
    <opc:Field Name="NoOfStamps" TypeName="opc:Int32"/>
    <opc:Field Name="Stamps" TypeName="opc:DateTime" LengthField="NoOfStamps"/>
    <opc:Field Name="Start" TypeName="tns:PointType"/>
  </opc:StructuredType>
  <opc:StructuredType Name="OptionalType" BaseType="ua:ExtensionObject">
    <opc:Field Name="LabelSpecified" TypeName="opc:Bit"/>
    <opc:Field Name="WhereSpecified" TypeName="opc:Bit"/>
    <opc:Field Name="TagsSpecified" TypeName="opc:Bit"/>
    <opc:Field Name="Reserved1" TypeName="opc:Bit" Length="29"/>
    <opc:Field Name="Id" TypeName="opc:UInt32"/>
    <opc:Field Name="Label" TypeName="opc:String" SwitchField="LabelSpecified"/>
    <opc:Field Name="Where" TypeName="tns:PointType" SwitchField="WhereSpecified"/>
    <opc:Field Name="NoOfTags" TypeName="opc:Int32" SwitchField="TagsSpecified"/>
    <opc:Field Name="Tags" TypeName="opc:String" LengthField="NoOfTags" SwitchField="TagsSpecified"/>
  </opc:StructuredType>
  <opc:StructuredType Name="ChoiceType" BaseType="ua:Union">
    <opc:Field Name="SwitchField" TypeName="opc:UInt32"/>
    <opc:Field Name="Number" TypeName="opc:Double" SwitchField="SwitchField" SwitchValue="1"/>
    <opc:Field Name="Text" TypeName="opc:String" SwitchField="SwitchField" SwitchValue="2"/>
    <opc:Field Name="Where" TypeName="tns:PointType" SwitchField="SwitchField" SwitchValue="3"/>
  </opc:StructuredType>
  <opc:StructuredType Name="Painted" BaseType="ua:ExtensionObject">
    <opc:Field Name="Color" TypeName="tns:ColorEnum"/><opc:Field Name="Id" TypeName="ua:NodeId"/>
  </opc:StructuredType>
)";

// Parse failure is non-fatal (EXPECT, with the parser's error text), so the schema is returned
// either way and the calling test continues to its own checks.
BinarySchema parse_schema(const std::string& body)
{
    BinarySchema schema;
    std::string error;
    EXPECT_TRUE(BinarySchema::parse(std::string(header) + body + "</opc:TypeDictionary>", schema, error)) << error;
    return schema;
}

// This name resolver is handed to to_structure_definition. Only PointType maps to a DataType id
// (numeric 100 in namespace 1). Every other name returns a default id, which is what the
// "structure without a DataType" case below relies on.
UaNodeId lookup(std::string_view name)
{
    if (name == "PointType") {
        return UaNodeId(100, 1);
    }
    return {};
}

// <a><a>...</a></a>, `depth` levels.
std::string nested(int depth)
{
    std::string text;
    // Opening tags are all written before any closing tag, so nested(3) is
    // "<a><a><a></a></a></a>", 21 characters, with a maximum depth of 3.
    for (int i = 0; i < depth; ++i) {
        text += "<a>";
    }
    for (int i = 0; i < depth; ++i) {
        text += "</a>";
    }
    return text;
}

// A missing type is recorded as a test failure and yields an empty definition, so callers compare
// field counts instead of dereferencing null.
UaStructureDefinition convert(const BinarySchema& schema, const char* name)
{
    const auto* type = schema.structured_type(name);
    EXPECT_NE(type, nullptr) << name;
    return type ? schema.to_structure_definition(*type, lookup) : UaStructureDefinition();
}

TEST(BinarySchema, StructuredTypesBecomeTheDefinitionsTheNodeSetDeclares)
{
    const BinarySchema schema = parse_schema(types);
    EXPECT_EQ(schema.target_namespace(), "urn:zuvo:structure-vectors");
    // This supplies the reference definition for each type name and the resolver that nested
    // PointType fields need during the round trip.
    const TypeTable expected;
    for (const char* name : {"PointType", "RouteType", "OptionalType", "ChoiceType"}) {
        SCOPED_TRACE(name);
        UaStructureDefinition definition = convert(schema, name);
        const auto& reference = *expected.get(name);
        EXPECT_EQ(definition.name, name);
        EXPECT_EQ(definition.structureType, reference.structureType);
        ASSERT_EQ(definition.fields.size(), reference.fields.size());
        // The comparison goes field by field and in order, because the converted definition must
        // keep the declaration order of the dictionary's fields.
        for (std::size_t i = 0; i < definition.fields.size(); ++i) {
            const auto& field = definition.fields[i];
            const auto& want = reference.fields[i];
            EXPECT_EQ(field.name, want.name);
            EXPECT_EQ(field.dataTypeId, want.dataTypeId) << field.name;
            EXPECT_EQ(field.builtInType, want.builtInType) << field.name;
            EXPECT_EQ(field.encoding, want.encoding) << field.name;
            EXPECT_EQ(field.isArray, want.isArray) << field.name;
            EXPECT_EQ(field.isOptional, want.isOptional) << field.name;
        }
        // The node-opcua encodings decode under the converted definition and encode back.
        definition.dataTypeId = reference.dataTypeId;
        // The binary dictionary gives no node ids for the type itself, so they are taken from the
        // reference. Without them the re-encoded object could not equal the recorded one.
        definition.binaryEncodingId = reference.binaryEncodingId;
        UaGenericStructureValue value(std::make_shared<const UaStructureDefinition>(definition), expected.resolver());
        // Only vectors recorded for the type under test are used. The others belong to other
        // iterations of the outer loop.
        for (const auto& v : structure_vectors()) {
            if (v.type != name) {
                continue;
            }
            UaStack::BinaryReader reader(v.bytes);
            UaExtensionObject object;
            ASSERT_TRUE(UaStack::decode(reader, object));
            ASSERT_EQ(value.set_extension_object(object), OpcUa_Good) << v.name;
            UaExtensionObject out;
            ASSERT_EQ(value.to_extension_object(out), OpcUa_Good) << v.name;
            // Decoding and then re-encoding must reproduce the recorded object exactly, which
            // proves the converted layout reads every byte the same way the recorded encoding
            // wrote it.
            EXPECT_EQ(out, object) << v.name;
        }
    }
    // Painted is not in the reference table, so it is checked on its own. The enumeration field
    // carries its values inline, and the last value is 2 (Blue), not 1, so the gap is kept rather
    // than renumbered. ua:NodeId maps to the built-in NodeId.
    const UaStructureDefinition painted = convert(schema, "Painted");
    ASSERT_EQ(painted.fields.size(), 2u);
    EXPECT_EQ(painted.fields[0].encoding, UaFieldEncoding::Enumeration);
    ASSERT_TRUE(painted.fields[0].enumDefinition.has_value());
    EXPECT_EQ(painted.fields[0].enumDefinition->values.back().value, 2);
    EXPECT_EQ(painted.fields[1].builtInType, OpcUaType_NodeId);
}

TEST(BinarySchema, LayoutsItCannotExpressLeaveFieldsUnresolved)
{
    // Each schema is otherwise parseable but defeats one layout rule. The single bit totals 1, not
    // 32. B's flag comes before A's, yet the bits still sum to 1 + 1 + 30 = 32. The 32 bits sit
    // after the data. The lone SwitchValue is 2 with no 1. tns:Nowhere is not declared. A standard
    // structure is referenced by name. U exists but lookup gives it no id. The enumeration is 8
    // bits wide, not 32.
    const struct {
        const char* label;
        const char* type;
    } cases[] = {
        {"mask not 32 bits",
         R"(<opc:StructuredType Name="T"><opc:Field Name="ASpecified" TypeName="opc:Bit"/>
            <opc:Field Name="A" TypeName="opc:Int32" SwitchField="ASpecified"/></opc:StructuredType>)"},
        {"switch bits out of field order",
         R"(<opc:StructuredType Name="T"><opc:Field Name="BSpecified" TypeName="opc:Bit"/>
            <opc:Field Name="ASpecified" TypeName="opc:Bit"/><opc:Field Name="R" TypeName="opc:Bit" Length="30"/>
            <opc:Field Name="A" TypeName="opc:Int32" SwitchField="ASpecified"/>
            <opc:Field Name="B" TypeName="opc:Int32" SwitchField="BSpecified"/></opc:StructuredType>)"},
        {"bits after data",
         R"(<opc:StructuredType Name="T"><opc:Field Name="A" TypeName="opc:Int32"/>
            <opc:Field Name="R" TypeName="opc:Bit" Length="32"/></opc:StructuredType>)"},
        {"union switch values not 1..n",
         R"(<opc:StructuredType Name="T"><opc:Field Name="S" TypeName="opc:UInt32"/>
            <opc:Field Name="A" TypeName="opc:Int32" SwitchField="S" SwitchValue="2"/></opc:StructuredType>)"},
        {"unknown type",
         R"(<opc:StructuredType Name="T"><opc:Field Name="A" TypeName="tns:Nowhere"/></opc:StructuredType>)"},
        {"standard structure by name",
         R"(<opc:StructuredType Name="T"><opc:Field Name="A" TypeName="ua:Argument"/></opc:StructuredType>)"},
        {"structure without a DataType",
         R"(<opc:StructuredType Name="U"/>
            <opc:StructuredType Name="T"><opc:Field Name="A" TypeName="tns:U"/></opc:StructuredType>)"},
        {"one-byte enumeration",
         R"(<opc:EnumeratedType Name="E" LengthInBits="8"/>
            <opc:StructuredType Name="T"><opc:Field Name="A" TypeName="tns:E"/></opc:StructuredType>)"},
    };
    for (const auto& c : cases) {
        // Each case gets its own schema. The definition must still list its fields, with the
        // offending one (always the last) marked Unresolved rather than the whole type being
        // dropped.
        const UaStructureDefinition definition = convert(parse_schema(c.type), "T");
        ASSERT_FALSE(definition.fields.empty()) << c.label;
        EXPECT_EQ(definition.fields.back().encoding, UaFieldEncoding::Unresolved) << c.label;
    }
}

TEST(XmlDocument, MalformedOrHostileDocumentsAreRefused)
{
    const struct {
        const char* label;
        std::string text;
    } cases[] = {
        {"document type declaration", R"(<!DOCTYPE a [<!ENTITY x "y">]><a/>)"},
        {"unknown entity", R"(<a b="&x;"/>)"},
        {"mismatched end tag", "<a><b></a></b>"},
        {"unterminated element", "<a><b/>"},
        {"unterminated attribute", R"(<a b="c/>)"},
        {"content after root", "<a/><b/>"},
        {"duplicate attribute", R"(<a b="1" b="2"/>)"},
        {"'<' in attribute", R"(<a b="<"/>)"},
        {"character reference to nothing", R"(<a b="&#0;"/>)"},
        {"surrogate reference", R"(<a b="&#xD800;"/>)"},
        {"no root", "<!-- only a comment -->"},
        {"nested too deep", nested(40)},
    };
    // A refused document must also set an error message and leave the output element as it was.
    // The sentinel name shows that root is only assigned on success.
    for (const auto& c : cases) {
        UaStack::XmlElement root;
        root.name = "untouched";
        std::string error;
        EXPECT_FALSE(UaStack::parse_xml(c.text, root, error)) << c.label;
        EXPECT_FALSE(error.empty()) << c.label;
        EXPECT_EQ(root.name, "untouched") << c.label;
    }
    UaStack::XmlElement root;
    std::string error;
    // With nested(40) refused above and nested(32) accepted here, the depth limit lies between 32
    // and 39 levels.
    EXPECT_TRUE(UaStack::parse_xml(nested(32), root, error)) << "the depth limit itself is fine";
    BinarySchema schema;
    // This is well-formed XML whose root is not a type dictionary, so it fails at the schema level
    // rather than in the XML reader.
    EXPECT_FALSE(BinarySchema::parse("<a/>", schema, error));
    // zz has no xmlns declaration, so a field's TypeName can fail the parse even though the XML
    // itself is well-formed.
    EXPECT_FALSE(BinarySchema::parse(R"(<opc:TypeDictionary xmlns:opc="x"><opc:StructuredType Name="T">
        <opc:Field Name="A" TypeName="zz:Int32"/></opc:StructuredType></opc:TypeDictionary>)",
                                     schema, error))
        << "undeclared prefix";
}

TEST(XmlDocument, EveryTruncationIsRefused)
{
    const std::string full = std::string(header) + types + "</opc:TypeDictionary>";
    BinarySchema schema;
    std::string error;
    ASSERT_TRUE(BinarySchema::parse(full, schema, error)) << error;
    // The end is one past the last '>'. Here the document ends with "</opc:TypeDictionary>", so
    // end equals full.size(). Cut runs from 0 (empty input) to end - 1, so the complete document
    // itself is never tested here.
    const std::size_t end = full.rfind('>') + 1;
    for (std::size_t cut = 0; cut < end; ++cut) {
        // The same schema object is reused for every call, so a refused parse must not depend on
        // the schema starting out empty.
        EXPECT_FALSE(BinarySchema::parse(std::string_view(full).substr(0, cut), schema, error)) << cut;
    }
}

TEST(XmlDocument, AttributesAndNestingAreRead)
{
    UaStack::XmlElement root;
    std::string error;
    // This input mixes a byte-order mark, an XML declaration, both quote styles, CDATA, a comment
    // and text. Attribute x uses the standard references: &lt; gives '<', &#x41; gives 'A', &#66;
    // gives 'B', &amp; gives '&' and &quot; gives '"'.
    ASSERT_TRUE(UaStack::parse_xml("\xEF\xBB\xBF<?xml version='1.0'?>\n<p:a x='&lt;&#x41;&#66;&amp;&quot;' y=\"\">"
                                   "text<![CDATA[<b>]]><!-- c --><p:b z='1'/><c></c></p:a>\n",
                                   root, error))
        << error;
    EXPECT_EQ(root.local_name(), "a");
    EXPECT_EQ(root.prefix(), "p");
    ASSERT_NE(root.attribute("x"), nullptr);
    EXPECT_EQ(*root.attribute("x"), "<AB&\"");
    EXPECT_EQ(*root.attribute("y"), "");
    // z belongs to the child p:b, so an attribute lookup does not reach into children.
    EXPECT_EQ(root.attribute("z"), nullptr);
    // Only p:b and c are counted as children. Text, CDATA and the comment are not child elements.
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(*root.children[0].attribute("z"), "1");
}

} // namespace binary_schema_test
