// Primitive reader/writer: byte layout, bounds and the sticky failure status.
#include "uaclient/codec/BinaryReader.h"
#include "uaclient/codec/BinaryWriter.h"
#include "uaclient/codec/BuiltInCodec.h"

#include <gtest/gtest.h>

#include <limits>

namespace binary_stream_test {

using namespace UaStack;

using Bytes = std::vector<std::uint8_t>;

TEST(BinaryStream, PrimitivesAreLittleEndianAndRoundTrip)
{
    BinaryWriter w;
    w.write_boolean(true);
    w.write_i8(-2);
    w.write_u16(0x1234);
    w.write_i16(-3);
    w.write_u32(0xDEADBEEF);
    w.write_i32(std::numeric_limits<std::int32_t>::min());
    w.write_u64(0x0102030405060708ull);
    w.write_i64(-1);
    w.write_f32(1.5f);
    w.write_f64(-0.25);
    const Bytes expected = {0x01, 0xFE, 0x34, 0x12, 0xFD, 0xFF, 0xEF, 0xBE, 0xAD, 0xDE, 0x00, 0x00, 0x00, 0x80,
                            0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD0, 0xBF};
    ASSERT_EQ(Bytes(w.bytes().begin(), w.bytes().end()), expected);

    BinaryReader r(expected);
    bool b = false;
    std::int8_t i8 = 0;
    std::uint16_t u16 = 0;
    std::int16_t i16 = 0;
    std::uint32_t u32 = 0;
    std::int32_t i32 = 0;
    std::uint64_t u64 = 0;
    std::int64_t i64 = 0;
    float f32 = 0;
    double f64 = 0;
    ASSERT_TRUE(r.read_boolean(b) && r.read_i8(i8) && r.read_u16(u16) && r.read_i16(i16) && r.read_u32(u32) &&
                r.read_i32(i32) && r.read_u64(u64) && r.read_i64(i64) && r.read_f32(f32) && r.read_f64(f64));
    EXPECT_TRUE(b);
    EXPECT_EQ(i8, -2);
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(i16, -3);
    EXPECT_EQ(u32, 0xDEADBEEFu);
    EXPECT_EQ(i32, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(u64, 0x0102030405060708ull);
    EXPECT_EQ(i64, -1);
    EXPECT_EQ(f32, 1.5f);
    EXPECT_EQ(f64, -0.25);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(r.status(), OpcUa_Good);
}

TEST(BinaryStream, NullAndEmptyStringsStayDistinct)
{
    BinaryWriter w;
    w.write_null_string();
    w.write_string("");
    w.write_string("h\xC3\xA9");
    const Bytes bytes = w.take();
    EXPECT_EQ(bytes, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 3, 0, 0, 0, 'h', 0xC3, 0xA9}));
    BinaryReader r(bytes);
    std::string s;
    bool isNull = false;
    ASSERT_TRUE(r.read_string(s, isNull));
    EXPECT_TRUE(isNull);
    ASSERT_TRUE(r.read_string(s, isNull));
    EXPECT_FALSE(isNull);
    EXPECT_EQ(s, "");
    ASSERT_TRUE(r.read_string(s, isNull));
    EXPECT_EQ(s, "h\xC3\xA9");
}

TEST(BinaryStream, PatchOverwritesAFieldWrittenEarlier)
{
    BinaryWriter w;
    w.write_u32(0);
    w.write_u8(7);
    w.patch_u32(0, 0x11223344);
    EXPECT_EQ(w.take(), (Bytes{0x44, 0x33, 0x22, 0x11, 7}));
    BinaryWriter out;
    out.patch_u32(0, 1);
    EXPECT_EQ(out.status(), OpcUa_BadInternalError);
}

TEST(BinaryStream, LengthsFromTheWireAreCheckedBeforeUse)
{
    DecodeLimits small;
    small.maxStringLength = 4;
    small.maxByteStringLength = 4;
    small.maxArrayLength = 3;
    const struct {
        std::string_view name;
        Bytes input;
        int what; // 0 string, 1 bytestring, 2 array of 4-byte elements
        UaStatusCode expected;
    } cases[] = {
        {"null string", {0xFF, 0xFF, 0xFF, 0xFF}, 0, OpcUa_Good},
        {"string past end", {0x05, 0x00, 0x00, 0x00, 'a'}, 0, OpcUa_BadDecodingError},
        {"string over limit", {0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e'}, 0, OpcUa_BadDecodingError},
        {"huge string length", {0xFF, 0xFF, 0xFF, 0x7F}, 0, OpcUa_BadDecodingError},
        {"truncated length", {0x01, 0x00}, 0, OpcUa_BadDecodingError},
        {"bytestring past end", {0x02, 0x00, 0x00, 0x00, 1}, 1, OpcUa_BadDecodingError},
        {"bytestring fits", {0x02, 0x00, 0x00, 0x00, 1, 2}, 1, OpcUa_Good},
        {"array longer than input", {0x02, 0x00, 0x00, 0x00, 1, 2, 3, 4}, 2, OpcUa_BadDecodingError},
        {"array over limit", {0x04, 0x00, 0x00, 0x00}, 2, OpcUa_BadDecodingError},
        {"null array", {0xFF, 0xFF, 0xFF, 0xFF}, 2, OpcUa_Good},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        BinaryReader r(c.input, small);
        bool isNull = false;
        std::string s;
        std::vector<std::uint8_t> bs;
        std::int32_t length = 0;
        bool ok = false;
        switch (c.what) {
        case 0: ok = r.read_string(s, isNull); break;
        case 1: ok = r.read_bytestring(bs, isNull); break;
        default: ok = r.read_array_length(length, 4); break;
        }
        EXPECT_EQ(ok, c.expected == OpcUa_Good);
        EXPECT_EQ(r.status(), c.expected);
    }
}

TEST(BinaryStream, MatrixDimensionsDescribeTheElementsWithinTheArrayLimit)
{
    DecodeLimits limits;
    limits.maxArrayLength = 1000;
    // An Int32 matrix: its elements, then its dimensions.
    const auto matrix = [](std::vector<std::int32_t> elements, std::vector<std::int32_t> dimensions) {
        BinaryWriter w;
        w.write_u8(6 | 0x80 | 0x40);
        w.write_i32(static_cast<std::int32_t>(elements.size()));
        for (std::int32_t e : elements) {
            w.write_i32(e);
        }
        w.write_i32(static_cast<std::int32_t>(dimensions.size()));
        for (std::int32_t d : dimensions) {
            w.write_i32(d);
        }
        return w.take();
    };
    const struct {
        std::string_view name;
        Bytes input;
        bool decodes;
    } cases[] = {
        {"2x3", matrix({1, 2, 3, 4, 5, 6}, {2, 3}), true},
        {"3 empty rows", matrix({}, {3, 0}), true},
        {"no rows of many", matrix({}, {0, 2147483647}), true},
        {"too few elements", matrix({1, 2, 3}, {2, 3}), false},
        {"negative dimension", matrix({}, {-1, 0}), false},
        {"empty rows past the array limit", matrix({}, {2147483647, 0}), false},
        {"rows past the array limit", matrix({}, {1001, 0}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        BinaryReader r(c.input, limits);
        UaVariant v;
        EXPECT_EQ(decode(r, v), c.decodes);
    }
}

TEST(BinaryStream, FailureIsStickyAndNestingIsBounded)
{
    const Bytes bytes = {1, 2, 3};
    BinaryReader r(bytes);
    std::uint32_t u32 = 0;
    std::uint8_t u8 = 0;
    EXPECT_FALSE(r.read_u32(u32));
    EXPECT_FALSE(r.read_u8(u8)) << "a failed reader must not read on";
    EXPECT_EQ(r.status(), OpcUa_BadDecodingError);
    EXPECT_EQ(r.position(), 0u);

    DecodeLimits limits;
    limits.maxNestingDepth = 2;
    BinaryReader n(bytes, limits);
    {
        NestingGuard a(n);
        NestingGuard b(n);
        EXPECT_TRUE(a.entered() && b.entered());
        NestingGuard c(n);
        EXPECT_FALSE(c.entered());
    }
    EXPECT_EQ(n.depth(), 0u);
    EXPECT_EQ(n.status(), OpcUa_BadDecodingError);
}

TEST(StatusCodes, SeverityAndNames)
{
    EXPECT_TRUE(ua_is_good(OpcUa_Good));
    EXPECT_TRUE(ua_is_good(0x00000001u));
    EXPECT_FALSE(ua_is_good(OpcUa_UncertainInitialValue));
    EXPECT_FALSE(ua_is_bad(OpcUa_UncertainInitialValue));
    EXPECT_TRUE(ua_is_bad(OpcUa_BadTimeout | 0x0400u));
}

// The one text of a status in answers and logs: its standard name without the info bits, or a
// code without a name as its whole number in unsigned decimal (as answers have always given it).
TEST(StatusCodes, NameOrDecimalNumber)
{
    const struct {
        UaStatusCode code;
        const char* text;
    } cases[] = {
        {OpcUa_Good, "Good"},
        {OpcUa_BadTimeout, "BadTimeout"},
        {OpcUa_BadTimeout | 0x0400u, "BadTimeout"},
        {OpcUa_BadContinuationPointInvalid, "BadContinuationPointInvalid"},
        {OpcUa_UncertainInitialValue, "UncertainInitialValue"},
        {0x8FFF0000u, "2415853568"},
        {0x8FFF0400u, "2415854592"},
        {0x00010005u, "65541"},
        {0xFFFFFFFFu, "4294967295"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(status_code_name(c.code), c.text) << std::hex << c.code;
    }
}

} // namespace binary_stream_test
