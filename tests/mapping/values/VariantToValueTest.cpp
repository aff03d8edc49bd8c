// Reading server values of the built-in types as host values.
#include "mapping/values/BuiltinValueConversion.h"

#include "host/api/ErrorValue.h"
#include "mapping/results/ResultCodes.h"
#include "uaclient/types/UaDataValue.h"
#include "uaclient/types/UaDiagnosticInfo.h"
#include "tests/host/HostValueBuilders.h"
#include "tests/mapping/results/ResultTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace ZuvoOpcUa {
namespace variant_to_value_test {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;
using ZuvoTest::binary_of;
using ZuvoTest::result_code;
using ZuvoTest::struct_of;

// kStructure is the result code for ExtensionResult::Structure. The tests below expect it for an
// empty variant, for any structure body, and for arrays or matrices of structures.
constexpr int kStructure = result_code(ZuvoOpcUa::ExtensionResult::Structure);

// A decoded structure whose DataType the test chooses.
class FakeStructure : public UaStack::DecodedStructure {
public:
    // A decoded structure whose DataType comes from the constructor, so a test can make a
    // structure claim any DataType, including one numbered like a built-in type. Its body encodes
    // to nothing, its encoding id is fixed, and equals() is true only for the same object, so no
    // two instances compare equal.
    explicit FakeStructure(UaNodeId dataType) : dataType_(std::move(dataType)) {}
    std::string_view type_name() const override { return "Fake"; }
    UaNodeId data_type_id() const override { return dataType_; }
    UaNodeId binary_encoding_id() const override { return UaNodeId(1u, 2); }
    void encode_body(UaStack::BinaryWriter&) const override {}
    bool equals(const UaStack::DecodedStructure& other) const override { return &other == this; }

private:
    UaNodeId dataType_;
};

// Wraps a FakeStructure in a shared_ptr and hands it to UaExtensionObject::from_decoded. The
// result is an extension object that already carries a decoded body, unlike from_binary, which
// gives raw bytes with no DataType.
UaExtensionObject decoded_object(UaNodeId dataType)
{
    return UaExtensionObject::from_decoded(std::make_shared<FakeStructure>(std::move(dataType)));
}

// kGuid is used both as a plain Guid value and as a NodeId identifier. Both cases expect the same
// braced, lower-case text.
const UaGuid kGuid{0x72962B91, 0xFA75, 0x4AE6, {0x8D, 0x28, 0xB4, 0x04, 0xDC, 0x7D, 0xAF, 0x63}};

TEST(VariantToValue, ScalarsOfEveryConvertedTypeGiveTheirHostShape)
{
    // A single variant is reused for every case. Each set lambda replaces its content, so a case
    // never depends on the one before it.
    UaVariant v;
    const struct {
        const char* name;
        std::function<void(UaVariant&)> set;
        // expected is the whole host value. Where a value converts to a struct, struct_of fixes
        // the field order that EXPECT_EQ compares.
        Value expected;
    } cases[] = {
        {"Boolean", [](UaVariant& x) { x.set_boolean(true); }, Value(true)},
        {"SByte sign-extended", [](UaVariant& x) { x.set_sbyte(-128); }, Value(-128)},
        {"Byte zero-extended", [](UaVariant& x) { x.set_byte(255); }, Value(255)},
        {"Int16 sign-extended", [](UaVariant& x) { x.set_int16(-32768); }, Value(-32768)},
        {"UInt16 zero-extended", [](UaVariant& x) { x.set_uint16(65535); }, Value(65535)},
        {"Int32", [](UaVariant& x) { x.set_int32(INT32_MIN); }, Value(INT32_MIN)},
        {"UInt32 as exact double", [](UaVariant& x) { x.set_uint32(4294967295u); }, Value(4294967295.0)},
        {"Int64", [](UaVariant& x) { x.set_int64(INT64_MIN); }, Value(std::int64_t{INT64_MIN})},
        {"UInt64 as little-endian binary", [](UaVariant& x) { x.set_uint64(1); }, binary_of({1, 0, 0, 0, 0, 0, 0, 0})},
        {"UInt64 maximum", [](UaVariant& x) { x.set_uint64(UINT64_MAX); },
         binary_of({255, 255, 255, 255, 255, 255, 255, 255})},
        {"Float", [](UaVariant& x) { x.set_float(0.5f); }, Value(0.5)},
        {"Double", [](UaVariant& x) { x.set_double(-1e300); }, Value(-1e300)},
        {"String", [](UaVariant& x) { x.set_string(UaString("Grüße")); }, Value("Grüße")},
        {"null String", [](UaVariant& x) { x.set_string(UaString()); }, Value("")},
        {"DateTime", [](UaVariant& x) { x.set_date_time(UaDateTime(UaDateTime::kUnixEpochTicks + 15)); },
         Value(ZuvoSrv::Timestamp(1500))},
        {"DateTime before 1601 reads as null", [](UaVariant& x) { x.set_date_time(UaDateTime(-5)); }, Value()},
        {"DateTime 1601-01-01 reads as null", [](UaVariant& x) { x.set_date_time(UaDateTime(0)); }, Value()},
        {"DateTime one tick after 1601 is a time", [](UaVariant& x) { x.set_date_time(UaDateTime(1)); },
         Value(ZuvoSrv::Timestamp::from_file_time(1))},
        // Beyond what the host holds (1677-09-21 to 2262-04-11): the nearest time it holds.
        {"DateTime 9999-12-31 reads as the host's latest time",
         [](UaVariant& x) { x.set_date_time(UaDateTime(2650466880000000000)); },
         Value(ZuvoSrv::Timestamp(std::numeric_limits<std::int64_t>::max()))},
        {"DateTime 1650-01-01 reads as the host's earliest time",
         [](UaVariant& x) { x.set_date_time(UaDateTime(15463008000000000)); },
         Value(ZuvoSrv::Timestamp(std::numeric_limits<std::int64_t>::min()))},
        {"Guid in braces, lower case", [](UaVariant& x) { x.set_guid(kGuid); },
         Value("{72962b91-fa75-4ae6-8d28-b404dc7daf63}")},
        {"ByteString",
         [](UaVariant& x) {
             // A ByteString converts to the same bytes in order as a binary value. Here {0, 7}
             // becomes binary_of({0, 7}).
             x.set_byte_string(UaByteString(std::vector<std::uint8_t>{0, 7}));
         },
         binary_of({0, 7})},
        {"numeric NodeId", [](UaVariant& x) { x.set_node_id(UaNodeId(2258u, 0)); },
         struct_of({{"IdentifierType", 0}, {"NamespaceIndex", 0}, {"Identifier", 2258}})},
        {"numeric NodeId above 2^31, unsigned", [](UaVariant& x) { x.set_node_id(UaNodeId(4294967295u, 1)); },
         struct_of({{"IdentifierType", 0}, {"NamespaceIndex", 1}, {"Identifier", Value(std::int64_t{4294967295})}})},
        {"string NodeId", [](UaVariant& x) { x.set_node_id(UaNodeId(UaString("Motor"), 3)); },
         struct_of({{"IdentifierType", 1}, {"NamespaceIndex", 3}, {"Identifier", "Motor"}})},
        {"GUID NodeId", [](UaVariant& x) { x.set_node_id(UaNodeId(kGuid, 1)); },
         struct_of(
             {{"IdentifierType", 2}, {"NamespaceIndex", 1}, {"Identifier", "{72962b91-fa75-4ae6-8d28-b404dc7daf63}"}})},
        {"opaque NodeId as base64",
         [](UaVariant& x) {
             // An opaque identifier is written as standard base64. The bytes {1, 2, 3} encode to
             // "AQID".
             x.set_node_id(UaNodeId(UaByteString(std::vector<std::uint8_t>{1, 2, 3}), 4));
         },
         struct_of({{"IdentifierType", 3}, {"NamespaceIndex", 4}, {"Identifier", "AQID"}})},
        {"ExpandedNodeId",
         [](UaVariant& x) { x.set_expanded_node_id(UaExpandedNodeId(UaNodeId(5u, 2), UaString("urn:x"), 1)); },
         struct_of({{"NodeId", struct_of({{"IdentifierType", 0}, {"NamespaceIndex", 2}, {"Identifier", 5}})},
                    {"NamespaceUri", "urn:x"},
                    {"ServerIndex", 1}})},
        {"StatusCode with the top bit reads negative",
         [](UaVariant& x) { x.set_status_code(OpcUa_BadAttributeIdInvalid); },
         Value(static_cast<int>(OpcUa_BadAttributeIdInvalid))},
        {"QualifiedName, Name first", [](UaVariant& x) { x.set_qualified_name(UaQualifiedName(UaString("Speed"), 2)); },
         struct_of({{"Name", "Speed"}, {"NamespaceIndex", 2}})},
        {"LocalizedText, Text first",
         [](UaVariant& x) { x.set_localized_text(UaLocalizedText(UaString("de"), UaString("Tür"))); },
         struct_of({{"Text", "Tür"}, {"Locale", "de"}})},
    };
    // The wide types need their exact expected shapes. UInt32 maximum 4294967295 becomes a double,
    // which holds it exactly. Int64 keeps a 64-bit integer. UInt64 becomes 8 little-endian bytes,
    // so 1 reads as {1,0,0,0,0,0,0,0}.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(v);
        // out starts as "previous" so each case proves the conversion overwrites it. This matters
        // even when the result is null, as for DateTime ticks of 0 or less.
        Value out("previous");
        // A code of 0 is success. The DateTime cases show the tick arithmetic: kUnixEpochTicks +
        // 15 is 15 ticks of 100 ns after the Unix epoch, so the expected Timestamp is 1500 ns.
        EXPECT_EQ(result_code(variant_to_value(nullptr, out, v)), 0);
        EXPECT_EQ(out, c.expected);
    }
    // The StatusCode case only tests a negative read if this Bad code really has its top bit set.
    // The assertion checks that the cast to int is below zero.
    ASSERT_LT(static_cast<int>(OpcUa_BadAttributeIdInvalid), 0);
}

TEST(VariantToValue, ArraysBecomeVectorsInOrder)
{
    UaVariant v;
    // Each element converts like its scalar form, and order is kept. The Int16 array {-1, 0, 300}
    // becomes a vector of three ints.
    v.set_array<OpcUaType_Int16>({-1, 0, 300});
    Value out;
    ASSERT_EQ(result_code(variant_to_value(nullptr, out, v)), 0);
    EXPECT_EQ(out, (Value(ValueType::Vector) << Value(-1) << Value(0) << Value(300)));

    v.set_array<OpcUaType_LocalizedText>({UaLocalizedText(UaString("en"), UaString("a"))});
    ASSERT_EQ(result_code(variant_to_value(nullptr, out, v)), 0);
    EXPECT_EQ(out, (Value(ValueType::Vector) << struct_of({{"Text", "a"}, {"Locale", "en"}})));

    // A null array converts to an empty vector, not to a null value. An empty and a null array
    // therefore read the same on the host.
    v.set_null_array<OpcUaType_Double>();
    ASSERT_EQ(result_code(variant_to_value(nullptr, out, v)), 0);
    EXPECT_EQ(out, Value(ValueType::Vector));

    // A null ByteString leaves its element unset.
    v.set_array<OpcUaType_ByteString>({UaByteString(), UaByteString(std::vector<std::uint8_t>{9})});
    // The first element is a null ByteString and reads as an unset Value(). The second reads as
    // the binary {9}, so the vector keeps both positions.
    ASSERT_EQ(result_code(variant_to_value(nullptr, out, v)), 0);
    EXPECT_EQ(out, (Value(ValueType::Vector) << Value() << binary_of({9})));
}

// Every value here fails to convert. The test checks both the specific code and that the output
// keeps its earlier content.
TEST(VariantToValue, UnconvertedValuesAnswerTheirCodeAndLeaveTheOutput)
{
    const Value before("untouched");
    UaVariant v;
    const struct {
        const char* name;
        std::function<void(UaVariant&)> set;
        int expected;
    } cases[] = {
        {"empty variant", [](UaVariant& x) { x.clear(); }, kStructure},
        {"undecoded structure",
         [](UaVariant& x) {
             // from_binary gives bytes with no decoded body. Even with a namespace-2 encoding id,
             // the conversion reports kStructure rather than decoding.
             x.set_extension_object(
                 UaExtensionObject::from_binary(UaNodeId(5001u, 2), UaByteString(std::vector<std::uint8_t>{1})));
         },
         kStructure},
        {"decoded structure", [](UaVariant& x) { x.set_extension_object(decoded_object(UaNodeId(296u, 0))); },
         kStructure},
        // A server's own type numbered like a built-in type is still a structure.
        {"decoded structure of ns=2;i=5", [](UaVariant& x) { x.set_extension_object(decoded_object(UaNodeId(5u, 2))); },
         kStructure},
        {"structure claiming DataType ExtensionObject",
         [](UaVariant& x) { x.set_extension_object(decoded_object(UaNodeId(22u, 0))); },
         result_code(ZuvoOpcUa::ExtensionResult::StructureType)},
        {"XmlElement", [](UaVariant& x) { x.set_xml_element(UaString("<a/>")); }, ZuvoSrv::HMI_E_NOT_IMPLEMENTED},
        {"DataValue", [](UaVariant& x) { x.set_data_value(UaDataValue()); }, ZuvoSrv::HMI_E_NOT_IMPLEMENTED},
        {"DiagnosticInfo", [](UaVariant& x) { x.set_diagnostic_info(UaDiagnosticInfo()); },
         ZuvoSrv::HMI_E_NOT_IMPLEMENTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(v);
        // Each case starts from a fresh copy of before. The comparison after the call then shows
        // whether this case wrote anything.
        Value out = before;
        EXPECT_EQ(result_code(variant_to_value(nullptr, out, v)), c.expected);
        EXPECT_EQ(out, before);
    }
}

TEST(VariantToValue, VariantsAndMatricesAreConvertedByTheirContent)
{
    // inner builds an Int32 variant, used as the content of Variant scalars and of Variant arrays.
    const auto inner = [](int n) {
        UaVariant v;
        v.set_int32(n);
        return v;
    };
    UaVariant structure;
    structure.set_extension_object(decoded_object(UaNodeId(296u, 0)));
    // rows builds a host vector from its elements, in order. Nesting calls to it gives the
    // expected shape of a matrix.
    const auto rows = [](std::initializer_list<Value> elements) {
        Value v(ValueType::Vector);
        for (const Value& e : elements) {
            v << e;
        }
        return v;
    };
    // clang-format off
    const struct {
        const char* name;
        std::function<void(UaVariant&)> set;
        int code;
        Value expected;
    } cases[] = {
        {"Variant holding a value", [&](UaVariant& x) { x.set_scalar<OpcUaType_Variant>(UaStack::Box<UaVariant>(inner(5))); },
         0, Value(5)},
        {"Variant holding nothing", [](UaVariant& x) { x.set_scalar<OpcUaType_Variant>(UaStack::Box<UaVariant>(UaVariant())); },
         0, Value("untouched")},
        {"array of Variants", [&](UaVariant& x) {
             UaVariant text;
             text.set_string(UaString("two"));
             // Each element converts by its own content. The empty UaVariant in the third position
             // becomes a null element, not an error.
             x.set_array<OpcUaType_Variant>({inner(1), text, UaVariant()});
         }, 0, rows({Value(1), Value("two"), Value()})},
        {"array of Variants holding a structure", [&](UaVariant& x) {
             // One structure among the Variant elements makes the whole call return
             // HMI_E_NOT_IMPLEMENTED, not kStructure. The output is left as "untouched" rather
             // than filled in part.
             x.set_array<OpcUaType_Variant>({inner(1), structure});
         }, ZuvoSrv::HMI_E_NOT_IMPLEMENTED, Value("untouched")},
        {"matrix 2 x 3, row by row", [](UaVariant& x) { x.set_array<OpcUaType_Int32>({1, 2, 3, 4, 5, 6}, {2, 3}); }, 0,
         rows({rows({Value(1), Value(2), Value(3)}), rows({Value(4), Value(5), Value(6)})})},
        {"matrix 2 x 1 x 2", [](UaVariant& x) { x.set_array<OpcUaType_Int16>({1, 2, 3, 4}, {2, 1, 2}); }, 0,
         rows({rows({rows({Value(1), Value(2)})}), rows({rows({Value(3), Value(4)})})})},
        {"matrix without rows", [](UaVariant& x) { x.set_array<OpcUaType_Double>({}, {0, 3}); }, 0, rows({})},
        {"matrix of texts", [](UaVariant& x) { x.set_array<OpcUaType_String>({UaString("a"), UaString("b")}, {1, 2}); },
         0, rows({rows({Value("a"), Value("b")})})},
        // Elements that are not converted keep the matrix's shape as nulls, as in an array.
        {"matrix of XmlElements", [](UaVariant& x) {
             // Four XmlElements with dimensions {2, 2} become two rows of two nulls. The call
             // still reports HMI_E_NOT_IMPLEMENTED, so the shape is written even though the
             // elements fail.
             x.set_array<OpcUaType_XmlElement>({UaString("<a/>"), UaString("<b/>"), UaString("<c/>"), UaString("<d/>")},
                                               {2, 2});
         }, ZuvoSrv::HMI_E_NOT_IMPLEMENTED, rows({rows({Value(), Value()}), rows({Value(), Value()})})},
        {"matrix of DataValues", [](UaVariant& x) { x.set_array<OpcUaType_DataValue>({{}, {}}, {1, 2}); },
         ZuvoSrv::HMI_E_NOT_IMPLEMENTED, rows({rows({Value(), Value()})})},
        {"matrix of DiagnosticInfos", [](UaVariant& x) { x.set_array<OpcUaType_DiagnosticInfo>({{}, {}}, {2, 1}); },
         ZuvoSrv::HMI_E_NOT_IMPLEMENTED, rows({rows({Value()}), rows({Value()})})},
        {"matrix of structures", [](UaVariant& x) {
             // Decoded structures in a {2, 1} matrix give two rows of one null each, with
             // kStructure. This is the same rule as for a flat array of structures.
             x.set_array<OpcUaType_ExtensionObject>({decoded_object(UaNodeId(296u, 0)), decoded_object(UaNodeId(296u, 0))},
                                                    {2, 1});
         }, kStructure, rows({rows({Value()}), rows({Value()})})},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh variant per case ensures no earlier array content or dimensions carry into the
        // next case.
        UaVariant v;
        c.set(v);
        // Cases that expect "untouched" rely on this start value. Those are the empty inner
        // Variant and the Variant array holding a structure.
        Value out("untouched");
        EXPECT_EQ(result_code(variant_to_value(nullptr, out, v)), c.code);
        // On failure, to_string prints the nested shape that was produced, which is easier to read
        // than the bare comparison.
        EXPECT_EQ(out, c.expected) << out.to_string();
    }
}

TEST(VariantToValue, ArrayOfStructuresGivesNullElementsAndTheStructureCode)
{
    UaVariant v;
    // Decoded bodies have a DataType, so each element becomes a null Value(). The call reports
    // kStructure, and the vector length matches the array: here two nulls.
    v.set_array<OpcUaType_ExtensionObject>({decoded_object(UaNodeId(296u, 0)), decoded_object(UaNodeId(296u, 0))});
    Value out;
    EXPECT_EQ(result_code(variant_to_value(nullptr, out, v)), kStructure);
    EXPECT_EQ(out, (Value(ValueType::Vector) << Value() << Value()));

    // Without decoded bodies the DataType is unknown: the output is not touched.
    v.set_array<OpcUaType_ExtensionObject>({UaExtensionObject::from_binary(UaNodeId(1u, 2), UaByteString())});
    // out is set to 1 beforehand so the check can tell "untouched" apart from an empty vector or
    // nulls.
    out = Value(1);
    EXPECT_EQ(result_code(variant_to_value(nullptr, out, v)), kStructure);
    EXPECT_EQ(out, Value(1));
}

TEST(BuiltinTypeId, OnlyNamespaceZeroHoldsTheBuiltInTypes)
{
    // builtin_type_id returns the numeric identifier only for namespace 0 and only from 0 to 25.
    // It gives -1 for 26, for namespace 3, and for the string identifier "12", even though that
    // string holds the same digits.
    EXPECT_EQ(builtin_type_id(UaNodeId(12u, 0)), 12);
    EXPECT_EQ(builtin_type_id(UaNodeId(0u, 0)), 0);
    EXPECT_EQ(builtin_type_id(UaNodeId(25u, 0)), 25);
    EXPECT_EQ(builtin_type_id(UaNodeId(26u, 0)), -1);
    EXPECT_EQ(builtin_type_id(UaNodeId(12u, 3)), -1);
    EXPECT_EQ(builtin_type_id(UaNodeId(UaString("12"), 0)), -1);
}

TEST(BuiltinTypeValueType, PlaceholderTypes)
{
    // Each row lists built-in type numbers that share one host placeholder type. Numbers outside
    // the known set, such as 0, 26, -1 and 300, map to Null.
    const std::pair<std::vector<int>, ValueType> rows[] = {
        {{1}, ValueType::Bool},
        {{2, 3, 4, 5, 6, 7, 19}, ValueType::Int},
        {{8, 9, 10, 11, 13}, ValueType::Double},
        {{12, 14, 15, 16, 20, 21}, ValueType::String},
        {{17, 24}, ValueType::Any},
        {{18, 22, 23, 25}, ValueType::Struct},
        {{0, 26, -1, 300}, ValueType::Null},
    };
    // Each type number is checked on its own. The message names the failing number, since one row
    // covers several types.
    for (const auto& [types, expected] : rows) {
        for (int type : types) {
            EXPECT_EQ(builtin_type_value_type(nullptr, type), expected) << "built-in type " << type;
        }
    }
}

} // namespace variant_to_value_test
} // namespace ZuvoOpcUa
