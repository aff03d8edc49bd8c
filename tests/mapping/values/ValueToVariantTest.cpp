// Writing host values as server values of the built-in types: element conversions with their
// ranges, the array layouts, and the round trip of what a read gives.
#include "mapping/values/BuiltinValueConversion.h"

#include "host/api/ErrorValue.h"
#include "mapping/results/ResultCodes.h"
#include "uaclient/types/UaDataValue.h"
#include "uaclient/types/UaDiagnosticInfo.h"
#include "tests/host/HostValueBuilders.h"
#include "tests/mapping/results/ResultTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace ZuvoOpcUa {
namespace value_to_variant_test {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;
using ZuvoTest::any_text;
using ZuvoTest::binary_of;
using ZuvoTest::result_code;
using ZuvoTest::struct_of;

// Code for a value that does not fit the target's type or shape; the tests below also check that
// the target is then unchanged.
constexpr int kInvalid = ZuvoSrv::HMI_E_INVALID_PARAMETER;
// Code for built-in types value_to_variant has no converter for, such as XmlElement, Variant and
// type numbers outside the table.
constexpr int kNotImplemented = ZuvoSrv::HMI_E_NOT_IMPLEMENTED;
// Code answered for ExpandedNodeId, ExtensionObject and DataValue, both by value_to_variant and by
// value_to_variant_by_type.
constexpr int kStructure = result_code(ZuvoOpcUa::ExtensionResult::Structure);

// Builds the expected scalar variant of built-in type N from its C++ value type ScalarOf<N>.
template <int N>
UaVariant scalar(UaStack::ScalarOf<N> value)
{
    UaVariant v;
    v.set_scalar<N>(std::move(value));
    return v;
}

// The GUID that the text rows below spell in upper and lower case, with and without braces.
const UaGuid kGuid{0x72962B91, 0xFA75, 0x4AE6, {0x8D, 0x28, 0xB4, 0x04, 0xDC, 0x7D, 0xAF, 0x63}};
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One row: type is the built-in type to write, and expected is read only when expectedCode is 0.
struct ScalarCase {
    const char* name;
    int type;
    Value value;
    int expectedCode;
    UaVariant expected; // when the code is 0
};

// Each row starts from a String "current" target and writes with index -1, the whole value. On
// success the target must equal expected, so its type changes with it; on refusal it must still be
// the String.
void check_scalar_cases(const std::vector<ScalarCase>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UaVariant target;
        target.set_string(UaString("current"));
        const UaVariant before = target;
        EXPECT_EQ(result_code(value_to_variant(nullptr, c.value, target, c.type, -1)), c.expectedCode);
        EXPECT_EQ(target, c.expectedCode == 0 ? c.expected : before);
    }
}

// Integers are checked against the target's range and never rounded: Byte takes 3.0 but not 3.7,
// and Int32 takes -2147483648.0 but not 2147483648.0. Text converts only as any_text, not as a
// plain String. StatusCode instead keeps the 32-bit pattern, so a negative int and the double 2^31
// both pass, and only values beyond 32 bits fail.
TEST(ValueToVariant, IntegersAreRangeChecked)
{
    check_scalar_cases({
        {"SByte lowest", OpcUaType_SByte, Value(-128), 0, scalar<OpcUaType_SByte>(-128)},
        {"SByte above range", OpcUaType_SByte, Value(128), kInvalid, {}},
        {"SByte below range", OpcUaType_SByte, Value(-129), kInvalid, {}},
        {"SByte from any text", OpcUaType_SByte, any_text("-5"), 0, scalar<OpcUaType_SByte>(-5)},
        {"SByte from plain string refused", OpcUaType_SByte, Value("5"), kInvalid, {}},
        {"Byte highest", OpcUaType_Byte, Value(255), 0, scalar<OpcUaType_Byte>(255)},
        {"Byte 256", OpcUaType_Byte, Value(256), kInvalid, {}},
        {"Byte negative", OpcUaType_Byte, Value(-1), kInvalid, {}},
        {"Byte from integral double", OpcUaType_Byte, Value(3.0), 0, scalar<OpcUaType_Byte>(3)},
        {"Byte from double with a fraction", OpcUaType_Byte, Value(3.7), kInvalid, {}},
        {"Int16 lowest", OpcUaType_Int16, Value(-32768), 0, scalar<OpcUaType_Int16>(-32768)},
        {"Int16 32768", OpcUaType_Int16, Value(32768), kInvalid, {}},
        {"UInt16 highest", OpcUaType_UInt16, Value(65535), 0, scalar<OpcUaType_UInt16>(65535)},
        {"UInt16 65536", OpcUaType_UInt16, Value(65536), kInvalid, {}},
        {"UInt16 negative", OpcUaType_UInt16, Value(-1), kInvalid, {}},
        {"Int32 from double 2^31", OpcUaType_Int32, Value(2147483648.0), kInvalid, {}},
        {"Int32 from double -5e9", OpcUaType_Int32, Value(-5e9), kInvalid, {}},
        {"Int32 from double -2^31", OpcUaType_Int32, Value(-2147483648.0), 0, scalar<OpcUaType_Int32>(INT32_MIN)},
        {"Int32 from double with a fraction", OpcUaType_Int32, Value(-2.9), kInvalid, {}},
        {"Int32 from 1.5", OpcUaType_Int32, Value(1.5), kInvalid, {}},
        {"Int32 from any text with a fraction", OpcUaType_Int32, any_text("1.5"), kInvalid, {}},
        {"Int32 from NaN", OpcUaType_Int32, Value(kNaN), kInvalid, {}},
        {"Int32 from any text that is no number", OpcUaType_Int32, any_text("abc"), kInvalid, {}},
        {"Int32 from any text beyond range", OpcUaType_Int32, any_text("3000000000"), kInvalid, {}},
        {"Int32 from bool", OpcUaType_Int32, Value(true), kInvalid, {}},
        {"UInt32 from a UInt32 read (double)", OpcUaType_UInt32, Value(4294967295.0), 0,
         scalar<OpcUaType_UInt32>(4294967295u)},
        {"UInt32 from int64", OpcUaType_UInt32, Value(std::int64_t{3000000000}), 0,
         scalar<OpcUaType_UInt32>(3000000000u)},
        {"UInt32 2^32", OpcUaType_UInt32, Value(std::int64_t{4294967296}), kInvalid, {}},
        {"UInt32 negative int", OpcUaType_UInt32, Value(-1), kInvalid, {}},
        {"UInt32 negative double", OpcUaType_UInt32, Value(-3.0), kInvalid, {}},
        {"StatusCode from a negative int keeps the bits", OpcUaType_StatusCode,
         Value(static_cast<int>(OpcUa_BadTypeMismatch)), 0, scalar<OpcUaType_StatusCode>(OpcUa_BadTypeMismatch)},
        {"StatusCode from double 2^31", OpcUaType_StatusCode, Value(2147483648.0), 0,
         scalar<OpcUaType_StatusCode>(0x80000000u)},
        {"StatusCode beyond 32 bits", OpcUaType_StatusCode, Value(std::int64_t{1} << 32), kInvalid, {}},
    });
}

TEST(ValueToVariant, SixtyFourBitIntegers)
{
    // The High/Low result for High 1 and Low -1: Low's -1 is taken as the 32 bits 0xFFFFFFFF, so 1
    // * 2^32 + 4294967295 = 8589934591 = 2^33 - 1.
    const std::int64_t twoPow33Minus1 = (std::int64_t{1} << 33) - 1;
    // 64-bit targets take ints, int64, integral doubles, decimal or base64 text, eight or more
    // bytes with the first byte lowest, or a High/Low Struct. The bytes 2 then seven zeros give 2,
    // and a ninth byte is ignored. High -1 with Low 0 gives -2^32 for Int64 but is refused for
    // UInt64; the doubles 1e19 for Int64 and 2^64 for UInt64 are refused, while 2^63 fits UInt64.
    check_scalar_cases({
        {"Int64 from int", OpcUaType_Int64, Value(-5), 0, scalar<OpcUaType_Int64>(-5)},
        {"Int64 from int64", OpcUaType_Int64, Value(std::int64_t{INT64_MIN}), 0, scalar<OpcUaType_Int64>(INT64_MIN)},
        {"Int64 from negative double", OpcUaType_Int64, Value(-5.0), 0, scalar<OpcUaType_Int64>(-5)},
        {"Int64 from double with a fraction", OpcUaType_Int64, Value(-5.9), kInvalid, {}},
        {"Int64 High beyond its signed range",
         OpcUaType_Int64,
         struct_of({{"High", 2147483648.0}, {"Low", 0}}),
         kInvalid,
         {}},
        {"Int64 from double 1e19 keeps no wrong sign", OpcUaType_Int64, Value(1e19), kInvalid, {}},
        {"Int64 from NaN", OpcUaType_Int64, Value(kNaN), kInvalid, {}},
        {"Int64 from decimal text", OpcUaType_Int64, Value("-9223372036854775808"), 0,
         scalar<OpcUaType_Int64>(INT64_MIN)},
        {"Int64 from decimal text beyond range", OpcUaType_Int64, Value("9223372036854775808"), kInvalid, {}},
        {"Int64 from base64 text", OpcUaType_Int64, Value("AQAAAAAAAAA="), 0, scalar<OpcUaType_Int64>(1)},
        {"Int64 from text that is no number", OpcUaType_Int64, Value("12a"), kInvalid, {}},
        {"Int64 from 8 bytes", OpcUaType_Int64, binary_of({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0,
         scalar<OpcUaType_Int64>(-1)},
        {"Int64 from 7 bytes", OpcUaType_Int64, binary_of({1, 2, 3, 4, 5, 6, 7}), kInvalid, {}},
        {"Int64 from High and Low", OpcUaType_Int64, struct_of({{"High", 1}, {"Low", -1}}), 0,
         scalar<OpcUaType_Int64>(twoPow33Minus1)},
        {"Int64 from negative High", OpcUaType_Int64, struct_of({{"High", -1}, {"Low", 0}}), 0,
         scalar<OpcUaType_Int64>(-(std::int64_t{1} << 32))},
        {"Int64 without Low", OpcUaType_Int64, struct_of({{"High", 1}}), kInvalid, {}},
        {"UInt64 from negative High", OpcUaType_UInt64, struct_of({{"High", -1}, {"Low", 0}}), kInvalid, {}},
        {"UInt64 from High 2^32", OpcUaType_UInt64, struct_of({{"High", 4294967296.0}, {"Low", 0}}), kInvalid, {}},
        {"UInt64 from the largest halves", OpcUaType_UInt64, struct_of({{"High", 4294967295.0}, {"Low", 4294967295.0}}),
         0, scalar<OpcUaType_UInt64>(UINT64_MAX)},
        {"UInt64 from double with a fraction", OpcUaType_UInt64, Value(2.5), kInvalid, {}},
        {"UInt64 from High and Low", OpcUaType_UInt64, struct_of({{"High", 1}, {"Low", -1}}), 0,
         scalar<OpcUaType_UInt64>(static_cast<std::uint64_t>(twoPow33Minus1))},
        {"UInt64 from the binary a read gives", OpcUaType_UInt64,
         binary_of({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0, scalar<OpcUaType_UInt64>(UINT64_MAX)},
        {"UInt64 from the first 8 of 9 bytes", OpcUaType_UInt64, binary_of({2, 0, 0, 0, 0, 0, 0, 0, 9}), 0,
         scalar<OpcUaType_UInt64>(2)},
        {"UInt64 from 7 bytes", OpcUaType_UInt64, binary_of({1, 2, 3, 4, 5, 6, 7}), kInvalid, {}},
        {"UInt64 from double 2^63", OpcUaType_UInt64, Value(9223372036854775808.0), 0,
         scalar<OpcUaType_UInt64>(std::uint64_t{1} << 63)},
        {"UInt64 from double 2^64", OpcUaType_UInt64, Value(18446744073709551616.0), kInvalid, {}},
        {"UInt64 from negative double", OpcUaType_UInt64, Value(-1.0), kInvalid, {}},
        {"UInt64 from NaN", OpcUaType_UInt64, Value(kNaN), kInvalid, {}},
        {"UInt64 from negative int64", OpcUaType_UInt64, Value(std::int64_t{-1}), kInvalid, {}},
        {"UInt64 from decimal text beyond Int64", OpcUaType_UInt64, Value("18446744073709551615"), 0,
         scalar<OpcUaType_UInt64>(UINT64_MAX)},
        {"UInt64 from negative text", OpcUaType_UInt64, Value("-1"), kInvalid, {}},
        {"UInt64 from bool", OpcUaType_UInt64, Value(true), kInvalid, {}},
    });
}

// Boolean takes true and any_text "false" but not an int, and String takes only text, never 5.
// Float turns 16777217, which it cannot hold exactly, into 16777216.0f, and refuses the finite
// 1e300 beyond its range, yet passes an infinity.
TEST(ValueToVariant, OtherScalars)
{
    // DateTime counts 100-nanosecond ticks: 2024-01-01T00:00:00.5Z is 1704067200 seconds after the
    // Unix epoch, 17040672000000000 ticks, plus 5000000 for the half second. 01:00 at +01:00 is
    // the same instant, and null and 1601-01-01 both give tick 0. Guid text may carry braces,
    // either case and trailing text, a QualifiedName namespace must fit 16 bits, and
    // DiagnosticInfo is written as a LocalizedText variant.
    check_scalar_cases({
        {"Boolean", OpcUaType_Boolean, Value(true), 0, scalar<OpcUaType_Boolean>(true)},
        {"Boolean from any text", OpcUaType_Boolean, any_text("false"), 0, scalar<OpcUaType_Boolean>(false)},
        {"Boolean from any text that is no truth value", OpcUaType_Boolean, any_text("maybe"), kInvalid, {}},
        {"Boolean from int", OpcUaType_Boolean, Value(1), kInvalid, {}},
        {"Float nearest", OpcUaType_Float, Value(0.1), 0, scalar<OpcUaType_Float>(0.1f)},
        {"Float from int", OpcUaType_Float, Value(16777217), 0, scalar<OpcUaType_Float>(16777216.0f)},
        {"Float beyond its range", OpcUaType_Float, Value(1e300), kInvalid, {}},
        {"Float infinity", OpcUaType_Float, Value(-INFINITY), 0, scalar<OpcUaType_Float>(-INFINITY)},
        {"Double from int", OpcUaType_Double, Value(5), 0, scalar<OpcUaType_Double>(5.0)},
        {"Double from text", OpcUaType_Double, Value("1"), kInvalid, {}},
        {"String", OpcUaType_String, Value("Grüße"), 0, scalar<OpcUaType_String>(UaString("Grüße"))},
        {"String from any", OpcUaType_String, any_text(""), 0, scalar<OpcUaType_String>(UaString(""))},
        {"String from int", OpcUaType_String, Value(5), kInvalid, {}},
        {"DateTime", OpcUaType_DateTime, Value(ZuvoSrv::Timestamp(1599)), 0,
         scalar<OpcUaType_DateTime>(UaDateTime(UaDateTime::kUnixEpochTicks + 15))},
        {"DateTime from ISO 8601 text", OpcUaType_DateTime, Value("2024-01-01T00:00:00.5Z"), 0,
         scalar<OpcUaType_DateTime>(UaDateTime(UaDateTime::kUnixEpochTicks + 17040672000000000 + 5000000))},
        {"DateTime from text with an offset", OpcUaType_DateTime, any_text("2024-01-01T01:00:00+01:00"), 0,
         scalar<OpcUaType_DateTime>(UaDateTime(UaDateTime::kUnixEpochTicks + 17040672000000000))},
        {"DateTime from the earliest time", OpcUaType_DateTime, Value("1601-01-01T00:00:00Z"), 0,
         scalar<OpcUaType_DateTime>(UaDateTime(0))},
        {"DateTime from null (the earliest time)", OpcUaType_DateTime, Value(), 0,
         scalar<OpcUaType_DateTime>(UaDateTime(0))},
        {"DateTime from a time before the host's range",
         OpcUaType_DateTime,
         Value("1650-01-01T00:00:00Z"),
         kInvalid,
         {}},
        {"DateTime from text that is no time", OpcUaType_DateTime, Value("soon"), kInvalid, {}},
        {"DateTime from a duration", OpcUaType_DateTime, Value("PT1S"), kInvalid, {}},
        {"DateTime from a number", OpcUaType_DateTime, Value(5), kInvalid, {}},
        {"Guid upper case without braces", OpcUaType_Guid, Value("72962B91-FA75-4AE6-8D28-B404DC7DAF63"), 0,
         scalar<OpcUaType_Guid>(kGuid)},
        {"Guid as read, with trailing text", OpcUaType_Guid, Value("{72962b91-fa75-4ae6-8d28-b404dc7daf63}xyz"), 0,
         scalar<OpcUaType_Guid>(kGuid)},
        {"Guid from text that is no GUID", OpcUaType_Guid, Value("72962b91-fa75-4ae6-8d28"), kInvalid, {}},
        {"ByteString from base64", OpcUaType_ByteString, Value("AQID"), 0,
         scalar<OpcUaType_ByteString>(UaByteString(std::vector<std::uint8_t>{1, 2, 3}))},
        {"ByteString from the binary a read gives", OpcUaType_ByteString, binary_of({0, 7}), 0,
         scalar<OpcUaType_ByteString>(UaByteString(std::vector<std::uint8_t>{0, 7}))},
        {"ByteString from text that is no base64", OpcUaType_ByteString, Value("abc"), kInvalid, {}},
        {"QualifiedName", OpcUaType_QualifiedName, struct_of({{"NamespaceIndex", 2}, {"Name", "Speed"}}), 0,
         scalar<OpcUaType_QualifiedName>(UaQualifiedName(UaString("Speed"), 2))},
        {"QualifiedName namespace beyond 16 bits",
         OpcUaType_QualifiedName,
         struct_of({{"NamespaceIndex", 70000}, {"Name", "Speed"}}),
         kInvalid,
         {}},
        {"QualifiedName negative namespace",
         OpcUaType_QualifiedName,
         struct_of({{"NamespaceIndex", -1}, {"Name", "Speed"}}),
         kInvalid,
         {}},
        {"QualifiedName without Name", OpcUaType_QualifiedName, struct_of({{"NamespaceIndex", 2}}), kInvalid, {}},
        {"LocalizedText", OpcUaType_LocalizedText, struct_of({{"Text", "Tür"}, {"Locale", "de"}}), 0,
         scalar<OpcUaType_LocalizedText>(UaLocalizedText(UaString("de"), UaString("Tür")))},
        {"LocalizedText without Locale", OpcUaType_LocalizedText, struct_of({{"Text", "x"}}), kInvalid, {}},
        {"DiagnosticInfo written as LocalizedText", OpcUaType_DiagnosticInfo,
         struct_of({{"Text", "t"}, {"Locale", "en"}}), 0,
         scalar<OpcUaType_LocalizedText>(UaLocalizedText(UaString("en"), UaString("t")))},
    });
}

TEST(ValueToVariant, NodeIds)
{
    // Builds the NodeId Struct a read gives; the rows use IdentifierType 0 for numeric, 1 for
    // string, 2 for GUID and 3 for opaque identifiers, and 7 as a type the converter refuses.
    const auto node = [](Value type, Value ns, Value id) {
        return struct_of({{"IdentifierType", type}, {"NamespaceIndex", ns}, {"Identifier", id}});
    };
    // A numeric identifier must fit an unsigned 32-bit value, so 3000000000 as int64 and
    // 4294967295.0 pass while -1, -2 and 2^32 fail. The namespace index must be neither negative
    // nor beyond 16 bits, and the text "ns=2;i=5" is refused since only a Struct is read as a
    // NodeId.
    check_scalar_cases({
        {"numeric", OpcUaType_NodeId, node(0, 2, 2258), 0, scalar<OpcUaType_NodeId>(UaNodeId(2258u, 2))},
        {"numeric above 2^31 from the int64 a read gives", OpcUaType_NodeId, node(0, 1, std::int64_t{3000000000}), 0,
         scalar<OpcUaType_NodeId>(UaNodeId(3000000000u, 1))},
        {"largest numeric", OpcUaType_NodeId, node(0, 1, 4294967295.0), 0,
         scalar<OpcUaType_NodeId>(UaNodeId(4294967295u, 1))},
        // A negative identifier is no unsigned number: its bits would name another node.
        {"numeric -1", OpcUaType_NodeId, node(0, 1, -1), kInvalid, {}},
        {"numeric -2 as int64", OpcUaType_NodeId, node(0, 1, std::int64_t{-2}), kInvalid, {}},
        {"numeric -2^31", OpcUaType_NodeId, node(0, 1, std::numeric_limits<int>::min()), kInvalid, {}},
        {"numeric beyond 32 bits", OpcUaType_NodeId, node(0, 1, std::int64_t{4294967296}), kInvalid, {}},
        {"negative namespace index", OpcUaType_NodeId, node(0, -1, 1), kInvalid, {}},
        {"string", OpcUaType_NodeId, node(1, 3, "Motor"), 0, scalar<OpcUaType_NodeId>(UaNodeId(UaString("Motor"), 3))},
        {"GUID", OpcUaType_NodeId, node(2, 1, "{72962b91-fa75-4ae6-8d28-b404dc7daf63}"), 0,
         scalar<OpcUaType_NodeId>(UaNodeId(kGuid, 1))},
        {"GUID text that is no GUID", OpcUaType_NodeId, node(2, 1, "nope"), kInvalid, {}},
        {"opaque from base64", OpcUaType_NodeId, node(3, 4, "AQID"), 0,
         scalar<OpcUaType_NodeId>(UaNodeId(UaByteString(std::vector<std::uint8_t>{1, 2, 3}), 4))},
        {"opaque text that is no base64", OpcUaType_NodeId, node(3, 4, "A"), kInvalid, {}},
        {"unknown identifier type", OpcUaType_NodeId, node(7, 0, 1), kInvalid, {}},
        {"namespace index beyond 16 bits", OpcUaType_NodeId, node(0, 70000, 1), kInvalid, {}},
        {"without Identifier",
         OpcUaType_NodeId,
         struct_of({{"IdentifierType", 0}, {"NamespaceIndex", 0}}),
         kInvalid,
         {}},
        {"not a struct", OpcUaType_NodeId, Value("ns=2;i=5"), kInvalid, {}},
    });
}

TEST(ValueToVariant, TypesWithoutConverterAnswerTheirCode)
{
    const std::pair<int, int> rows[] = {
        {OpcUaType_XmlElement, kNotImplemented},
        {OpcUaType_ExpandedNodeId, kStructure},
        {OpcUaType_ExtensionObject, kStructure},
        {OpcUaType_DataValue, kStructure},
        {OpcUaType_Variant, kNotImplemented},
        {0, kNotImplemented},
        {26, kNotImplemented},
        {-3, kNotImplemented},
    };
    for (const auto& [type, code] : rows) {
        UaVariant target;
        target.set_array<OpcUaType_Int32>({1, 2});
        const UaVariant before = target;
        // The written vector matches the Int32 array's length of two, so only the requested type
        // decides the code, and the target must stay [1, 2].
        EXPECT_EQ(
            result_code(value_to_variant(nullptr, Value(ValueType::Vector) << Value(1) << Value(2), target, type, -1)),
            code)
            << "built-in type " << type;
        EXPECT_EQ(target, before);
    }
}

TEST(ValueToVariant, IndexWriteChangesOneElement)
{
    UaVariant target;
    target.set_array<OpcUaType_Byte>({10, 11, 12, 13, 14});
    // Index 2 of the five-byte array takes 200, which fits Byte; the other four elements stay.
    ASSERT_EQ(result_code(value_to_variant(nullptr, Value(200), target, OpcUaType_Byte, 2)), 0);
    EXPECT_EQ(*target.array_if<OpcUaType_Byte>(), (std::vector<std::uint8_t>{10, 11, 200, 13, 14}));

    const UaVariant before = target;
    // Index 5 is one past the last element, -2 is negative while -1 alone stands for the whole
    // value, 256 does not fit Byte, and an Int32 write differs from the Byte array's type; each
    // row starts from a copy of before.
    const struct {
        const char* name;
        Value value;
        int type;
        std::int64_t index;
    } refused[] = {
        {"index beyond the array", Value(1), OpcUaType_Byte, 5},
        {"negative index", Value(1), OpcUaType_Byte, -2},
        {"value beyond the element's range", Value(256), OpcUaType_Byte, 1},
        {"element type other than the array's", Value(1), OpcUaType_Int32, 1},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        UaVariant t = before;
        EXPECT_EQ(result_code(value_to_variant(nullptr, c.value, t, c.type, c.index)), kInvalid);
        EXPECT_EQ(t, before);
    }

    // One element takes one value: a vector given with an index is refused, not written over the
    // whole array; so is a single value without an index.
    UaVariant t = before;
    // With an index, a vector of five is refused even though its length matches the array; without
    // an index, a single 7 cannot stand for the array.
    EXPECT_EQ(
        result_code(value_to_variant(nullptr, Value(ValueType::Vector) << 1 << 2 << 3 << 4 << 5, t, OpcUaType_Byte, 2)),
        kInvalid);
    EXPECT_EQ(result_code(value_to_variant(nullptr, Value(7), t, OpcUaType_Byte, -1)), kInvalid);
    EXPECT_EQ(t, before);
}

TEST(ValueToVariant, VectorWriteReplacesTheWholeArrayOrNothing)
{
    UaVariant target;
    target.set_array<OpcUaType_Int16>({0, 0, 0}, {3});
    // The three elements come from an int, the double 2.0 and any_text "300", each converted to
    // Int16; the array keeps its dimensions {3}.
    ASSERT_EQ(result_code(value_to_variant(nullptr, Value(ValueType::Vector) << -1 << 2.0 << any_text("300"), target,
                                           OpcUaType_Int16, -1)),
              0);
    EXPECT_EQ(*target.array_if<OpcUaType_Int16>(), (std::vector<std::int16_t>{-1, 2, 300}));
    EXPECT_EQ(target.array_dimensions(), std::vector<std::int32_t>{3});

    // before is taken after the successful write, so every refusal must keep [-1, 2, 300].
    const UaVariant before = target;
    const struct {
        const char* name;
        Value value;
        int expected;
    } refused[] = {
        {"one element out of range", Value(ValueType::Vector) << 1 << 40000 << 3, kInvalid},
        {"one element with a fraction", Value(ValueType::Vector) << 1 << 2.5 << 3, kInvalid},
        {"one element of the wrong type", Value(ValueType::Vector) << 1 << 2 << "x", kInvalid},
        {"failing last element", Value(ValueType::Vector) << 1 << 2 << true, kInvalid},
        {"fewer elements than the array", Value(ValueType::Vector) << 1 << 2, kInvalid},
        {"more elements than the array", Value(ValueType::Vector) << 1 << 2 << 3 << 4, kInvalid},
    };
    // 40000 is beyond Int16 and 2.5 has a fraction. The failing last element shows that no earlier
    // element is written first, and the vector's length must equal the array's, neither shorter
    // nor longer.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        UaVariant t = before;
        EXPECT_EQ(result_code(value_to_variant(nullptr, c.value, t, OpcUaType_Int16, -1)), c.expected);
        EXPECT_EQ(t, before);
    }

    // A DateTime array with an element that is no time answers 269, nothing written.
    target.set_array<OpcUaType_DateTime>({UaDateTime(1), UaDateTime(2)});
    const UaVariant dates = target;
    EXPECT_EQ(result_code(value_to_variant(nullptr, Value(ValueType::Vector) << Value(ZuvoSrv::Timestamp(0)) << "x",
                                           target, OpcUaType_DateTime, -1)),
              kInvalid);
    EXPECT_EQ(target, dates);
}

TEST(ValueToVariant, ArrayShapesWithoutElements)
{
    UaVariant empty;
    empty.set_array<OpcUaType_Double>({});
    // An empty array takes an empty vector and answers 0; one element for it has no place and is
    // refused.
    EXPECT_EQ(result_code(value_to_variant(nullptr, Value(ValueType::Vector), empty, OpcUaType_Double, -1)), 0);
    EXPECT_EQ(empty.array_size(), 0);
    // Elements that have no place in the array are not dropped silently.
    EXPECT_EQ(result_code(value_to_variant(nullptr, Value(ValueType::Vector) << 1.0, empty, OpcUaType_Double, -1)),
              kInvalid);
    EXPECT_EQ(empty.array_size(), 0);

    UaVariant null;
    // A null array has no length to fill, so neither a vector nor index 0 fits it, and it stays a
    // null array.
    null.set_null_array<OpcUaType_Double>();
    // A null array has no elements and no length to fill: the shape does not fit.
    EXPECT_EQ(result_code(value_to_variant(nullptr, Value(ValueType::Vector) << 1.0, null, OpcUaType_Double, -1)),
              kInvalid);
    EXPECT_EQ(result_code(value_to_variant(nullptr, Value(1.0), null, OpcUaType_Double, 0)), kInvalid);
    EXPECT_TRUE(null.is_null_array());

    UaVariant matrix;
    // A 2 by 2 matrix refuses four flat values, even though they match its element count.
    matrix.set_array<OpcUaType_Double>({1, 2, 3, 4}, {2, 2});
    const UaVariant before = matrix;
    EXPECT_EQ(result_code(value_to_variant(nullptr, Value(ValueType::Vector) << 1.0 << 2.0 << 3.0 << 4.0, matrix,
                                           OpcUaType_Double, -1)),
              kInvalid)
        << "a matrix takes rows, not its flat elements";
    EXPECT_EQ(matrix, before);

    // A vector for a scalar node is refused; an index on a scalar node is a scalar write.
    UaVariant scalarTarget;
    scalarTarget.set_double(1.0);
    EXPECT_EQ(
        result_code(value_to_variant(nullptr, Value(ValueType::Vector) << 2.0, scalarTarget, OpcUaType_Double, -1)),
        kInvalid);
    // On a scalar target the index 3 does not refuse the write; 2.0 simply replaces 1.0.
    EXPECT_EQ(result_code(value_to_variant(nullptr, Value(2.0), scalarTarget, OpcUaType_Double, 3)), 0);
    EXPECT_EQ(scalarTarget, scalar<OpcUaType_Double>(2.0));
}

// value_to_variant_by_type converts one value to one element of the given type, with no target
// shape to match.
TEST(ValueToVariant, ByTypeConvertsOneElement)
{
    UaVariant element;
    EXPECT_EQ(result_code(value_to_variant_by_type(nullptr, Value(7), element, OpcUaType_UInt16)), 0);
    EXPECT_EQ(element, scalar<OpcUaType_UInt16>(7));
    EXPECT_EQ(result_code(value_to_variant_by_type(nullptr, Value(-7), element, OpcUaType_UInt16)), kInvalid);
    // The refused -7 leaves the earlier 7 in place.
    EXPECT_EQ(element, scalar<OpcUaType_UInt16>(7));
    // ExtensionObject answers kStructure here too.
    EXPECT_EQ(result_code(value_to_variant_by_type(nullptr, Value(7), element, OpcUaType_ExtensionObject)), kStructure);
}

// What a read gives, written back with the same built-in type, is the value that was read.
TEST(ValueToVariant, ReadValuesWriteBackUnchanged)
{
    // One variant of each convertible built-in type, most at an edge of its range, plus two
    // arrays.
    std::vector<UaVariant> values;
    values.push_back(scalar<OpcUaType_Boolean>(true));
    values.push_back(scalar<OpcUaType_SByte>(-100));
    values.push_back(scalar<OpcUaType_Byte>(250));
    values.push_back(scalar<OpcUaType_Int16>(-30000));
    values.push_back(scalar<OpcUaType_UInt16>(60000));
    values.push_back(scalar<OpcUaType_Int32>(INT32_MIN));
    values.push_back(scalar<OpcUaType_UInt32>(UINT32_MAX));
    values.push_back(scalar<OpcUaType_Int64>(INT64_MIN));
    values.push_back(scalar<OpcUaType_UInt64>(UINT64_MAX - 1));
    values.push_back(scalar<OpcUaType_Float>(0.1f));
    values.push_back(scalar<OpcUaType_Double>(-0.1));
    values.push_back(scalar<OpcUaType_String>(UaString("text")));
    values.push_back(scalar<OpcUaType_DateTime>(UaDateTime(133'000'000'000'000'000)));
    values.push_back(scalar<OpcUaType_Guid>(kGuid));
    values.push_back(scalar<OpcUaType_ByteString>(UaByteString(std::vector<std::uint8_t>{0, 1, 255})));
    values.push_back(scalar<OpcUaType_NodeId>(UaNodeId(4000000000u, 7)));
    values.push_back(scalar<OpcUaType_NodeId>(UaNodeId(UaString("a::b"), 2)));
    values.push_back(scalar<OpcUaType_NodeId>(UaNodeId(kGuid, 2)));
    values.push_back(scalar<OpcUaType_NodeId>(UaNodeId(UaByteString(std::vector<std::uint8_t>{9, 8}), 2)));
    values.push_back(scalar<OpcUaType_StatusCode>(OpcUa_BadNotWritable));
    // 65535 is the largest 16-bit namespace index.
    values.push_back(scalar<OpcUaType_QualifiedName>(UaQualifiedName(UaString("q"), 65535)));
    values.push_back(scalar<OpcUaType_LocalizedText>(UaLocalizedText(UaString("en-US"), UaString("hello"))));
    // push_back copies array, so setting it to the Guid array afterwards leaves the UInt32 array
    // in the list.
    UaVariant array;
    array.set_array<OpcUaType_UInt32>({0, 1, UINT32_MAX});
    values.push_back(array);
    array.set_array<OpcUaType_Guid>({kGuid, UaGuid{}});
    values.push_back(array);

    // Each value is read into a host Value, then written back with the original's type; written
    // starts as a copy of original, so its scalar or array shape matches.
    for (const UaVariant& original : values) {
        SCOPED_TRACE(static_cast<int>(original.type()));
        Value read;
        ASSERT_EQ(result_code(variant_to_value(nullptr, read, original)), 0);
        UaVariant written = original;
        ASSERT_EQ(result_code(value_to_variant(nullptr, read, written, original.type(), -1)), 0);
        // Comparing the whole variant catches a changed type, length or value.
        EXPECT_EQ(written, original);
    }
}

} // namespace value_to_variant_test
} // namespace ZuvoOpcUa

namespace ZuvoOpcUa {
namespace value_to_variant_test {

TEST(ValueToVariant, MatricesTakeRowsOfTheirOwnShape)
{
    const auto row = [](std::initializer_list<int> numbers) {
        Value v(ValueType::Vector);
        for (int n : numbers) {
            v << n;
        }
        return v;
    };
    UaVariant target;
    // A 2 by 3 Int32 matrix stored flat in row order.
    target.set_array<OpcUaType_Int32>({0, 0, 0, 0, 0, 0}, {2, 3});
    // Two rows of three fill it row by row, [1, 2, 3] then [4, 5, 6], and the dimensions stay {2,
    // 3}.
    ASSERT_EQ(result_code(value_to_variant(nullptr, Value(ValueType::Vector) << row({1, 2, 3}) << row({4, 5, 6}),
                                           target, OpcUaType_Int32, -1)),
              0);
    EXPECT_EQ(*target.array_if<OpcUaType_Int32>(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(target.array_dimensions(), (std::vector<std::int32_t>{2, 3}));
    // An index counts flat elements: index 5 is row 1, column 2, since 1 * 3 + 2 = 5.
    ASSERT_EQ(result_code(value_to_variant(nullptr, Value(60), target, OpcUaType_Int32, 5)), 0) << "element [1][2]";
    EXPECT_EQ(*target.array_if<OpcUaType_Int32>(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 60}));

    const UaVariant before = target;
    const struct {
        const char* name;
        Value value;
    } refused[] = {
        {"one row short", Value(ValueType::Vector) << row({1, 2, 3})},
        {"a row too short", Value(ValueType::Vector) << row({1, 2, 3}) << row({4, 5})},
        {"flat elements", row({1, 2, 3, 4, 5, 6})},
        {"a row that is no vector", Value(ValueType::Vector) << row({1, 2, 3}) << 4},
        {"a single value", Value(1)},
    };
    // Each refusal keeps the matrix: one row only, a row of two, six flat values, a bare 4 where a
    // row belongs, or a single value.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        UaVariant t = before;
        EXPECT_EQ(result_code(value_to_variant(nullptr, c.value, t, OpcUaType_Int32, -1)), kInvalid);
        EXPECT_EQ(t, before);
    }
}

TEST(ValueToVariant, AnArrayIsNoScalarAndAScalarNoArray)
{
    // A vector is refused for a scalar target and a single value for an array target, each leaving
    // the target as it was.
    UaVariant scalar;
    scalar.set_int32(3);
    EXPECT_EQ(result_code(value_to_variant(nullptr, Value(ValueType::Vector) << 1, scalar, OpcUaType_Int32, -1)),
              kInvalid);
    EXPECT_EQ(*scalar.scalar_if<OpcUaType_Int32>(), 3);
    UaVariant array;
    array.set_array<OpcUaType_Int32>({1, 2});
    EXPECT_EQ(result_code(value_to_variant(nullptr, Value(9), array, OpcUaType_Int32, -1)), kInvalid);
    EXPECT_EQ(*array.array_if<OpcUaType_Int32>(), (std::vector<std::int32_t>{1, 2}));
}

} // namespace value_to_variant_test
} // namespace ZuvoOpcUa
