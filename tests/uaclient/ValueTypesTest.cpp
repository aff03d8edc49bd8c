// Value types: NodeId text forms and order, GUID text, null versus empty, Variant shapes.
#include "uaclient/codec/Services.h"

#include <gtest/gtest.h>

#include <map>

namespace value_types_test {

// Each text must parse to the listed kind and namespace and format back to exactly the same text,
// so namespace 0 is written without "ns=". The cases include the largest namespace and numeric
// values, and an empty string identifier ("s=").
TEST(UaNodeIdText, ParsesAndFormatsEveryIdentifierKind)
{
    const struct {
        std::string_view text;
        UaNodeIdType type;
        std::uint16_t ns;
    } cases[] = {
        {"i=85", UaNodeIdType::Numeric, 0},
        {"ns=2;s=Demo.Static::Int[0]", UaNodeIdType::String, 2},
        {"ns=1;g=72962B91-FA75-4AE6-8D28-B404DC7DAF63", UaNodeIdType::Guid, 1},
        {"ns=3;b=b3BhcXVl", UaNodeIdType::Opaque, 3},
        {"ns=65535;i=4294967295", UaNodeIdType::Numeric, 65535},
        {"s=", UaNodeIdType::String, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        UaNodeId id;
        ASSERT_TRUE(UaNodeId::from_string(c.text, id));
        EXPECT_EQ(id.identifier_type(), c.type);
        EXPECT_EQ(id.namespace_index(), c.ns);
        EXPECT_EQ(id.to_string(), c.text);
    }
    // Rejected inputs: empty text, an unknown kind, a missing identifier, a namespace above 65535,
    // an empty or non-digit number, a malformed GUID and an unusable opaque value.
    for (std::string_view bad : {"", "x=1", "ns=2", "ns=70000;i=1", "i=", "i=12a", "ns=1;g=not-a-guid", "b=***"}) {
        // Starts from a known id so that any partial write by a failed parse shows up in the
        // comparison below.
        UaNodeId id(7u);
        EXPECT_FALSE(UaNodeId::from_string(bad, id)) << bad;
        EXPECT_EQ(id, UaNodeId(7u)) << "a failed parse leaves the output alone";
    }
}

TEST(UaNodeIdText, ExpandedFormKeepsUriAndServerIndex)
{
    UaExpandedNodeId id;
    // %3B is an escaped ';' inside the namespace URI, so it does not end the field; from_string
    // unescapes it and to_string escapes it again.
    ASSERT_TRUE(UaExpandedNodeId::from_string("svr=2;nsu=urn:a%3Bb;s=x", id));
    EXPECT_EQ(id.server_index(), 2u);
    EXPECT_EQ(id.namespace_uri(), UaString("urn:a;b"));
    EXPECT_EQ(id.to_string(), "svr=2;nsu=urn:a%3Bb;s=x");
    // Parsing into the same object again, a form without svr or nsu yields a local id, so the
    // earlier server index and URI are not kept.
    ASSERT_TRUE(UaExpandedNodeId::from_string("ns=4;i=9", id));
    EXPECT_TRUE(id.is_local());
    EXPECT_EQ(id.node_id(), UaNodeId(9u, 4));
}

TEST(UaNodeIdOrder, IsAStrictWeakOrderUsableAsMapKey)
{
    // The array is in the expected ascending order: a numeric id in namespace 0 before the same
    // number in namespace 1, then within namespace 1 numeric, string ("a" before "b"), GUID and
    // opaque.
    const UaNodeId ids[] = {UaNodeId(5u),
                            UaNodeId(5u, 1),
                            UaNodeId(UaString("a"), 1),
                            UaNodeId(UaString("b"), 1),
                            UaNodeId(UaGuid{}, 1),
                            UaNodeId(UaByteString(std::vector<std::uint8_t>{1}), 1)};
    std::map<UaNodeId, int> map;
    for (int i = 0; i < 6; ++i) {
        map[ids[i]] = i;
    }
    // Six distinct map entries show that no two of these ids compare as equivalent.
    EXPECT_EQ(map.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(map.at(ids[i]), i);
        // Irreflexivity, which std::map needs along with the pairwise order checked below.
        EXPECT_FALSE(ids[i] < ids[i]);
        for (int j = i + 1; j < 6; ++j) {
            EXPECT_TRUE(ids[i] < ids[j]) << i << " < " << j;
        }
    }
}

TEST(UaNodeIdNull, OnlyNamespaceZeroWithAnEmptyIdentifierIsNull)
{
    // The default id, an empty string and a default Guid, all in namespace 0, count as null;
    // numeric 0 in namespace 1 and numeric 85 do not.
    EXPECT_TRUE(UaNodeId().is_null());
    EXPECT_TRUE(UaNodeId(UaString(""), 0).is_null());
    EXPECT_TRUE(UaNodeId(UaGuid{}, 0).is_null());
    EXPECT_FALSE(UaNodeId(0u, 1).is_null());
    EXPECT_FALSE(UaNodeId(85u).is_null());
}

TEST(UaGuidText, AcceptsBracesAndEitherCase)
{
    UaGuid guid;
    // Braces and lower case are accepted on input, while to_string writes upper case without
    // braces.
    ASSERT_TRUE(UaGuid::from_string("{72962b91-fa75-4ae6-8d28-b404dc7daf63}", guid));
    EXPECT_EQ(guid.data1, 0x72962B91u);
    EXPECT_EQ(guid.data4[7], 0x63);
    EXPECT_EQ(guid.to_string(), "72962B91-FA75-4AE6-8D28-B404DC7DAF63");
    // One hex digit short and a wrong separator are both rejected.
    EXPECT_FALSE(UaGuid::from_string("72962B91-FA75-4AE6-8D28-B404DC7DAF6", guid));
    EXPECT_FALSE(UaGuid::from_string("72962B91+FA75-4AE6-8D28-B404DC7DAF63", guid));
}

TEST(UaVariantShape, ScalarArrayNullArrayAndMatrix)
{
    UaVariant v;
    EXPECT_TRUE(v.is_empty());
    EXPECT_TRUE(v.data_type().is_null());
    v.set_int16(-3);
    EXPECT_TRUE(v.is_scalar());
    // A scalar reports array size -1, and Int16 reports data type UaNodeId(4u); to_int64 widens
    // the value while keeping its sign.
    EXPECT_EQ(v.array_size(), -1);
    EXPECT_EQ(v.data_type(), UaNodeId(4u));
    std::int64_t whole = 0;
    ASSERT_TRUE(v.to_int64(whole));
    EXPECT_EQ(whole, -3);

    v.set_array<OpcUaType_String>({UaString("a"), UaString()});
    EXPECT_TRUE(v.is_array());
    EXPECT_EQ(v.array_size(), 2);
    EXPECT_TRUE(v.element(1).scalar_if<OpcUaType_String>()->is_null());
    // An element index past the end yields an empty variant rather than failing.
    EXPECT_TRUE(v.element(5).is_empty());

    v.set_null_array<OpcUaType_Double>();
    EXPECT_TRUE(v.is_array());
    // A null array still counts as an array but has size -1, unlike an empty array.
    EXPECT_TRUE(v.is_null_array());
    EXPECT_EQ(v.array_size(), -1);

    // Giving dimensions {2, 2} for four values makes a matrix, which is_array does not report.
    v.set_array<OpcUaType_Int32>({1, 2, 3, 4}, {2, 2});
    EXPECT_TRUE(v.is_matrix());
    EXPECT_FALSE(v.is_array());
}

TEST(UaVariantShape, ExtensionObjectReportsTheDataTypeOfItsDecodedBody)
{
    UaVariant v;
    // A body decoded as a known structure reports that structure's type, while a body kept as
    // binary under an unknown encoding id reports a null type.
    v.set_extension_object(UaStack::make_extension_object(UaStack::Range{0, 100}));
    EXPECT_EQ(v.data_type(), UaNodeId(UaStack::OpcUaId_Range));
    v.set_extension_object(
        UaExtensionObject::from_binary(UaNodeId(5001u, 2), UaByteString(std::vector<std::uint8_t>{1})));
    EXPECT_TRUE(v.data_type().is_null());
}

TEST(UaVariantCodec, RoundTripsValuesBuiltHere)
{
    UaDataValue dv;
    // A DataValue holding an array of empty variants, nested in a Variant, must survive encode and
    // decode as an equal value.
    dv.value.set_array<OpcUaType_Variant>({UaVariant(), UaVariant()});
    dv.statusCode = OpcUa_UncertainInitialValue;
    UaVariant outer;
    outer.set_data_value(dv);
    UaStack::BinaryWriter w;
    UaStack::encode(w, outer);
    const auto bytes = w.take();
    UaStack::BinaryReader r(bytes);
    UaVariant back;
    ASSERT_TRUE(UaStack::decode(r, back));
    EXPECT_EQ(back, outer);
}

TEST(UaVariantCodec, AScalarVariantInsideAVariantIsReadAsTheInnerValue)
{
    // Not allowed by the standard outside arrays, but node-opcua sends BaseDataType values so;
    // every decoder reads them alike (the Read response's in-place decoder too).
    const struct {
        std::string_view name;
        std::vector<std::uint8_t> input;
        UaVariant expected;
    } cases[] = {
        {"null inside", {24, 0}, UaVariant()},
        {"int32 two levels down",
         {24, 24, 6, 5, 0, 0, 0},
         [] {
             UaVariant five;
             five.set_int32(5);
             return five;
         }()},
    };
    for (const auto& c : cases) {
        UaStack::BinaryReader r(c.input);
        UaVariant v;
        // Preset to 9 so the check shows that decode replaces the old value completely;
        // remaining() == 0 shows every input byte was consumed.
        v.set_int32(9);
        ASSERT_TRUE(UaStack::decode(r, v)) << c.name;
        EXPECT_EQ(v, c.expected) << c.name;
        EXPECT_EQ(r.remaining(), 0u) << c.name;
    }
}

TEST(UaVariantCodec, MalformedShapesAreDecodingErrors)
{
    const struct {
        std::string_view name;
        std::vector<std::uint8_t> input;
    } cases[] = {
        {"type 26", {26}},
        {"type 0 with array flag", {0x80, 0, 0, 0, 0}},
        {"dimensions without array", {0x46, 1, 0, 0, 0}},
        {"dimensions do not match length",
         {0xC6, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0}},
        {"negative dimension", {0xC6, 0, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"array length past input", {0x86, 0xFF, 0xFF, 0x00, 0x00, 1, 0, 0, 0}},
        {"bad nodeid encoding", {17, 0x07, 0}},
        {"extension object encoding 3", {22, 0, 0, 3}},
    };
    // Each case must fail with BadDecodingError on the reader and leave the preset 9 in the output
    // variant.
    for (const auto& c : cases) {
        UaStack::BinaryReader r(c.input);
        UaVariant v;
        v.set_int32(9);
        EXPECT_FALSE(UaStack::decode(r, v)) << c.name;
        EXPECT_EQ(r.status(), OpcUa_BadDecodingError) << c.name;
        EXPECT_EQ(*v.scalar_if<OpcUaType_Int32>(), 9) << c.name << ": output untouched";
    }
}

} // namespace value_types_test
