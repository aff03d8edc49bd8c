// Values written by the writer read back unchanged: every base type, and structures, arrays
// (one and two dimensions, of structures) and unions; plus the byte images of known values.
#include "ValueFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ZuvoOxa::test {
namespace value_round_trip_test {

using ZuvoSrv::Timespan;
using ZuvoSrv::Timestamp;
using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

// Checks OxaValueWriter and OxaValueReader against each other and against byte images fixed by
// hand. write and read each build a fresh writer or reader on the fixture's type table and runtime
// and work at offset 0. read also requires a successful read to use exactly the type's declared
// size. expect_round_trip writes a value, reads the image back and requires the read Value to
// equal the input, so each case is given in the form the reader returns.
class ValueRoundTrip : public ::testing::Test {
protected:
    ValueRoundTrip() { add_base_types(types_); }

    // allowIncomplete defaults to false, so a round trip must give every member of a structure.
    OxaError write(const std::string& type, const Value& value, Bytes& image, bool allowIncomplete = false)
    {
        OxaValueWriter writer(runtime_, &types_, allowIncomplete);
        return writer.write(symbol_path(), *types_.get(type), value, image, 0, {});
    }
    OxaError read(const std::string& type, const Bytes& image, Value& value)
    {
        OxaValueReader reader(runtime_, &types_, 0);
        OxaError e = reader.read_value(symbol_path(), *types_.get(type), ValueSource(image), value, {}, 0, false);
        if (!e.failed()) {
            EXPECT_EQ(reader.offset(), types_.get(type)->size);
        }
        return e;
    }
    void expect_round_trip(const std::string& type, const Value& value)
    {
        Bytes image;
        const OxaError w = write(type, value, image);
        // An ASSERT in this helper returns only from the helper, so in a loop a failing case ends
        // its own check and the next case still runs.
        ASSERT_FALSE(w.failed()) << type << ": " << w.message;
        Value back;
        const OxaError r = read(type, image, back);
        ASSERT_FALSE(r.failed()) << type << ": " << r.message;
        EXPECT_EQ(back, value) << type << ": " << back.to_string() << " != " << value.to_string();
    }

    TableTypeSource types_;
    RuntimeConfigPtr runtime_ = plain_runtime();
};

TEST_F(ValueRoundTrip, EveryBaseType)
{
    // The cases sit at the edges of each range. UDINT's maximum is given as a double and ULINT
    // from 2^63 up as decimal text, since those are the forms read back. "Grüße €" takes 7 bytes
    // in Windows-1252 and fits STRING(10), where UTF-8 would need 11. WSTRING(5) counts 2-byte
    // units: "Ωmega" is 5 units, and "a" plus an emoji is 3.
    const struct {
        const char* type;
        Value value;
    } cases[] = {
        {"SINT", Value(-128)},
        {"USINT", Value(255)},
        {"INT", Value(-32768)},
        {"UINT", Value(65535)},
        {"DINT", Value(std::numeric_limits<int>::min())},
        {"UDINT", Value(4294967295.0)},
        {"LINT", Value(std::numeric_limits<std::int64_t>::min())},
        {"ULINT", Value(std::int64_t{0x7FFFFFFFFFFFFFFF})},
        {"ULINT", Value("9223372036854775808")}, // from 2^63 up: the exact decimal text
        {"ULINT", Value("18446744073709551615")},
        {"REAL", Value(1.5)},
        {"REAL", Value(std::numeric_limits<double>::infinity())},
        {"LREAL", Value(-1e300)},
        {"BOOL", Value(true)},
        {"BOOL", Value(false)},
        {"STRING(10)", Value("0123456789")},
        {"STRING(10)", Value("Grüße €")},
        {"STRING(10)", Value("")},
        {"WSTRING(5)", Value("Ωmega")},
        {"WSTRING(5)", Value("a\xF0\x9F\x98\x80")}, // a surrogate pair takes two units
        {"INT24", Value(-8388608)},
        {"UINT24", Value(16777215)},
        {"INT40", Value(std::int64_t{-549755813888})},
        {"UINT40", Value(std::int64_t{1099511627775})},
        {"INT48", Value(std::int64_t{-140737488355328})},
        {"UINT48", Value(std::int64_t{281474976710655})},
        {"INT56", Value(std::int64_t{36028797018963967})},
        {"UINT56", Value(std::int64_t{72057594037927935})},
        {"TIME", Value(Timespan::from_milliseconds(4294967295))},
        {"DATE_AND_TIME", Value(Timestamp::from_seconds(1700000000))},
        {"DATE_AND_TIME", Value(Timestamp::from_seconds(4294967295))},
        {"LTIME", Value(Timespan(-123456789012345))},
    };
    for (const auto& c : cases) {
        expect_round_trip(c.type, c.value);
    }
}

TEST_F(ValueRoundTrip, RealNaN)
{
    Bytes image;
    // NaN goes in as the text "NaN"; since NaN never equals itself, the read value is checked with
    // isnan instead of expect_round_trip.
    ASSERT_FALSE(write("REAL", Value("NaN"), image).failed());
    Value back;
    ASSERT_FALSE(read("REAL", image, back).failed());
    EXPECT_TRUE(std::isnan(back.as_double()));
}

TEST_F(ValueRoundTrip, StructuresArraysAndUnions)
{
    // c sits at bit 9, so ST_Flags spans both of its bytes.
    types_.add(
        struct_entry("ST_Flags", 2, {member("a", "BIT", 0, 1), member("b", "BIT", 1, 1), member("c", "BIT", 9, 1)}));
    types_.add(struct_entry("ST_Inner", 8,
                            {member("n", "INT", 0, 2), member("flags", "ST_Flags", 2, 2), member("r", "REAL", 4, 4)}));
    types_.add(array_entry("ARRAY [0..1] OF ST_Inner", "ST_Inner", {{0, 2}}, 16));
    types_.add(array_entry("ARRAY [1..2,0..2] OF INT", "INT", {{1, 2}, {0, 3}}, 12));
    // The last argument makes U_Num a union, so both members lie on the same 4 bytes; -1 as DINT
    // and 4294967295 as UDINT are both four 0xFF bytes, so the two given values agree.
    types_.add(struct_entry("U_Num", 4, {member("d", "DINT", 0, 4), member("raw", "UDINT", 0, 4)}, true));
    // text takes 11 bytes (10 + terminator), items 2 x 8 = 16 at 12, grid 12 at 28, u 4 at 40,
    // when 4 at 44 and small 1 at 48; bytes 11 and 49 belong to no member.
    types_.add(struct_entry("ST_Outer", 50,
                            {member("text", "STRING(10)", 0, 11), member("items", "ARRAY [0..1] OF ST_Inner", 12, 16),
                             member("grid", "ARRAY [1..2,0..2] OF INT", 28, 12), member("u", "U_Num", 40, 4),
                             member("when", "DATE_AND_TIME", 44, 4), member("small", "SINT", 48, 1)}));

    Value flags(ValueType::Struct);
    flags.insert("a", Value(true));
    flags.insert("b", Value(false));
    flags.insert("c", Value(true));
    Value inner(ValueType::Struct);
    inner.insert("flags", flags);
    inner.insert("n", Value(-7));
    inner.insert("r", Value(2.25));
    Value items(ValueType::Vector);
    items << inner;
    inner.insert_or_update("n", Value(8));
    items << inner;
    Value grid(ValueType::Vector);
    // A two-dimensional value is a vector of rows, outer dimension first: [[0,1,2],[10,11,12]].
    for (int row = 0; row < 2; ++row) {
        Value r(ValueType::Vector);
        for (int col = 0; col < 3; ++col) {
            r << Value(row * 10 + col);
        }
        grid << r;
    }
    Value u(ValueType::Struct);
    u.insert("d", Value(-1));
    u.insert("raw", Value(4294967295.0));
    Value outer(ValueType::Struct);
    // The reader lists members by name.
    outer.insert("grid", grid);
    outer.insert("items", items);
    outer.insert("small", Value(-3));
    outer.insert("text", Value("hello"));
    outer.insert("u", u);
    // DATE_AND_TIME holds whole seconds in 4 bytes, and 86400 is one day after the zero that an
    // all-zero image reads as.
    outer.insert("when", Value(Timestamp::from_seconds(86400)));
    expect_round_trip("ST_Outer", outer);
}

TEST_F(ValueRoundTrip, ArrayOfArrayTypeAndUnsizedStrings)
{
    // An element that is an array type starts at its own first dimension.
    types_.add(array_entry("T_Row", "INT", {{0, 3}}, 6));
    // Two T_Row elements of 6 bytes each make 12, and the value is a vector of row vectors, as for
    // a two-dimensional array.
    types_.add(array_entry("ARRAY [0..1] OF T_Row", "T_Row", {{0, 2}}, 12));
    Value rows(ValueType::Vector);
    rows << (Value(ValueType::Vector) << Value(1) << Value(2) << Value(3));
    rows << (Value(ValueType::Vector) << Value(4) << Value(5) << Value(6));
    expect_round_trip("ARRAY [0..1] OF T_Row", rows);
    // Elements of a string type without a size take their share of the array.
    types_.add(scalar_entry("STRING", DatatypeIdValue::String, 0));
    // With size 0 for STRING, each of the 2 elements gets 8 / 2 = 4 bytes, so "abc" and its
    // terminator fill one share exactly.
    types_.add(array_entry("ARRAY [0..1] OF STRING", "STRING", {{0, 2}}, 8));
    Value texts(ValueType::Vector);
    texts << Value("abc") << Value("");
    expect_round_trip("ARRAY [0..1] OF STRING", texts);
}

TEST_F(ValueRoundTrip, ImagesOfKnownValues)
{
    // Bits 0 and 2 set and bit 1 clear give the single byte 0x05.
    types_.add(
        struct_entry("ST_Bits", 1, {member("a", "BIT", 0, 1), member("b", "BIT", 1, 1), member("c", "BIT", 2, 1)}));
    types_.add(array_entry("ARRAY [0..1,0..1] OF SINT", "SINT", {{0, 2}, {0, 2}}, 4));
    Value bits(ValueType::Struct);
    bits.insert("a", Value(true));
    bits.insert("b", Value(false));
    bits.insert("c", Value(true));
    Value matrix(ValueType::Vector);
    matrix << (Value(ValueType::Vector) << Value(1) << Value(2));
    matrix << (Value(ValueType::Vector) << Value(3) << Value(4));
    // Multi-byte values are little-endian: UINT 0x1234 gives 34 12, and TIME, counted in
    // milliseconds, gives E8 03 for 1000 = 0x03E8. Strings are padded with zeros to their full
    // size: 11 bytes for STRING(10) and 6 units of 2 bytes for WSTRING(5). "€" becomes the single
    // Windows-1252 byte 0x80, and the matrix lies row by row.
    const struct {
        const char* type;
        Value value;
        Bytes image;
    } cases[] = {
        {"SINT", Value(127), {0x7F}},
        {"SINT", Value(-128), {0x80}},
        {"INT", Value(32767), {0xFF, 0x7F}},
        {"INT", Value(-32768), {0x00, 0x80}},
        {"UINT", Value(0x1234), {0x34, 0x12}},
        {"UDINT", Value(4294967295.0), {0xFF, 0xFF, 0xFF, 0xFF}},
        {"REAL", Value(1.0), {0x00, 0x00, 0x80, 0x3F}},
        {"INT24", Value(8388607), {0xFF, 0xFF, 0x7F}},
        {"INT24", Value(-8388608), {0x00, 0x00, 0x80}},
        {"STRING(10)", Value("abc"), {'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0}},
        {"STRING(10)", Value(""), Bytes(11, 0)},
        {"STRING(10)", Value("€"), {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"WSTRING(5)", Value("ab"), {'a', 0, 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"TIME", Value(Timespan::from_seconds(1)), {0xE8, 0x03, 0, 0}},
        {"DATE_AND_TIME", Value(Timestamp::from_seconds(0x01020304)), {0x04, 0x03, 0x02, 0x01}},
        // The device counts seconds since 1970-01-01 UTC, as the host's timestamps do.
        {"DATE_AND_TIME", Value("2024-01-01T00:00:00Z"), {0x80, 0x00, 0x92, 0x65}},
        {"LTIME", Value(Timespan(1)), {1, 0, 0, 0, 0, 0, 0, 0}},
        {"ST_Bits", bits, {0x05}},
        {"ARRAY [0..1,0..1] OF SINT", matrix, {1, 2, 3, 4}},
    };
    // The image starts empty; with no expected size the writer sizes it to the value, so EXPECT_EQ
    // also checks the length.
    for (const auto& c : cases) {
        Bytes image;
        const OxaError e = write(c.type, c.value, image);
        ASSERT_FALSE(e.failed()) << c.type << ": " << e.message;
        EXPECT_EQ(image, c.image) << c.type << " " << c.value.to_string();
    }
}

TEST_F(ValueRoundTrip, ReadsOfKnownImages)
{
    // These cases run from bytes to values. Bytes after a string's terminator are ignored, and
    // three 0xFF bytes read as -1 for INT24 but as 16777215 for UINT24. ULINT beyond the int64
    // range reads as decimal text, and a top byte of 0x80 makes INT40 its minimum.
    const struct {
        const char* type;
        Bytes image;
        Value value;
    } cases[] = {
        {"UDINT", {0xFF, 0xFF, 0xFF, 0xFF}, Value(4294967295.0)},
        {"ULINT", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, Value(std::int64_t{0x7FFFFFFFFFFFFFFF})},
        {"ULINT", Bytes(8, 0xFF), Value("18446744073709551615")},
        {"INT24", {0xFF, 0xFF, 0xFF}, Value(-1)},
        {"UINT24", {0xFF, 0xFF, 0xFF}, Value(16777215)},
        {"INT40", {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, Value(std::int64_t{549755813887})},
        {"UINT40", {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, Value(std::int64_t{549755813887})},
        {"INT40", {0, 0, 0, 0, 0x80}, Value(std::int64_t{-549755813888})},
        {"STRING(10)", {'a', 'b', 'c', 0, 'x', 0, 0, 0, 0, 0, 0}, Value("abc")},
        {"TIME", {0xE8, 0x03, 0, 0}, Value(Timespan::from_seconds(1))},
        {"DATE_AND_TIME", {0, 0, 0, 0}, Value(Timestamp::from_milliseconds(0))},
        {"DATE_AND_TIME", {0x80, 0x00, 0x92, 0x65}, Value(Timestamp::from_seconds(1704067200))},
    };
    for (const auto& c : cases) {
        Value v;
        const OxaError e = read(c.type, c.image, v);
        ASSERT_FALSE(e.failed()) << c.type << ": " << e.message;
        EXPECT_EQ(v, c.value) << c.type << ": " << v.to_string();
    }
}

} // namespace value_round_trip_test
} // namespace ZuvoOxa::test
