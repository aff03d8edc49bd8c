// The writer's number conversions: range checks at full width, texts of type Any, borders
// (each on its own, read strictly), byte swapping, and the symmetric forms (UINT64 from
// integers, REAL32 from integers, INT40 to UINT56).
#include "ValueFixtures.h"

#include "device/values/NumberChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ZuvoOxa::test {
namespace number_conversion_test {

using ZuvoSrv::Timespan;
using ZuvoSrv::Timestamp;
using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

// Makes a text and converts it to type Any. The cases below expect Any texts to be parsed as
// numbers: leading blanks are accepted, while letters and fractions are refused. Plain texts are
// checked separately.
Value any(const char* text)
{
    Value v(text);
    v.convert(ValueType::Any);
    return v;
}

// Adds the pairs in the given order. An empty value is enough for attributes that only have to be
// present, such as KavSwapWord.
SymbolAttributes attrs(std::initializer_list<std::pair<const char*, const char*>> items)
{
    SymbolAttributes a;
    for (const auto& [name, value] : items) {
        a.add(name, value);
    }
    return a;
}

// A case succeeds when message is empty, and its image is then compared byte for byte. When
// message is set, the image is ignored and only the error code and text are checked.
struct Case {
    std::string_view label;
    const char* type;
    Value value;
    SymbolAttributes attributes;
    Bytes image;         // expected image when message is empty
    std::string message; // expected failure message (without the path)
};

class NumberConversion : public ::testing::Test {
protected:
    // Registers the base types once per fixture, so names such as "SINT" or "STRING(10)" resolve
    // through types_.get.
    NumberConversion() { add_base_types(types_); }

    // Writes c.value into an empty image at offset 0 with the case's attributes. A failure is
    // expected to carry HMI_OXA_E_INVALID_DATA and the message with " [MAIN.x]" appended, which is
    // the path symbol_path() gives.
    void run(const Case& c)
    {
        OxaValueWriter writer(runtime_, &types_, false);
        Bytes image;
        // types_.get(c.type) is dereferenced without a check, so every type a case names must
        // already be in the table.
        const OxaError e = writer.write(symbol_path(), *types_.get(c.type), c.value, image, 0, c.attributes);
        if (c.message.empty()) {
            EXPECT_FALSE(e.failed()) << c.label << ": " << e.message;
            EXPECT_EQ(image, c.image) << c.label;
        } else {
            EXPECT_EQ(e.code, HMI_OXA_E_INVALID_DATA) << c.label;
            EXPECT_EQ(e.message, c.message + " [MAIN.x]") << c.label;
        }
    }

    TableTypeSource types_;
    RuntimeConfigPtr runtime_ = plain_runtime();
};

// Checks that each integer width is range-checked at its own width without saturating. The error
// texts must match word for word, and the images are little-endian unless a swap attribute
// applies.
TEST_F(NumberConversion, RangesAndMessages)
{
    // Worked examples: -128 as SINT is 0x80. 1e19 as ULINT is 0x8AC7230489E80000, stored low byte
    // first as 00 00 E8 89 04 23 C7 8A. -1 as UINT24 shows up as 4294967295, its 32-bit unsigned
    // form. UDINT 1 with KavSwapDWord becomes 00 00 00 01, UINT 0x1234 with KavSwapWord becomes 12
    // 34, and INT keeps 34 12 despite the attribute. LREAL 2.5 is 0x4004000000000000.
    const Case cases[] = {
        {"int8 top", "SINT", Value(127), {}, {0x7F}, ""},
        {"int8 bottom", "SINT", Value(-128), {}, {0x80}, ""},
        {"int8 above", "SINT", Value(128), {}, {}, "Value out of range: 128 > 127."},
        {"int8 below", "SINT", Value(-129), {}, {}, "Value out of range: -129 < -128."},
        {"uint8 negative", "USINT", Value(-1), {}, {}, "Value out of range: -1 < 0."},
        {"uint16 above", "UINT", Value(65536), {}, {}, "Value out of range: 65536 > 65535."},
        {"int32 from a wide int64 is not saturated",
         "DINT",
         Value(std::int64_t{5000000000}),
         {},
         {},
         "Value out of range: 5000000000 > 2147483647."},
        {"int16 from a wide double", "INT", Value(1e30), {}, {}, "Value out of range: 1e+30 > 32767."},
        {"int16 from text of type Any out of range", "INT", any("70000"), {}, {}, "Value out of range: 70000 > 32767."},
        {"int16 Any with a letter",
         "INT",
         any("12a"),
         {},
         {},
         "Value of type Any cannot be converted to the target type."},
        {"int16 Any with leading blanks", "INT", any("  12"), {}, {12, 0}, ""},
        {"int16 Any with a fraction", "INT", any("1.5"), {}, {}, "Value 1.5 is not a whole number."},
        {"int64 Any beyond int64",
         "LINT",
         any("9223372036854775808"),
         {},
         {},
         "Value out of range: 9223372036854775808 > 9223372036854775807."},
        {"uint64 Any", "ULINT", any("5"), {}, {5, 0, 0, 0, 0, 0, 0, 0}, ""},
        {"uint64 Any beyond int64", "ULINT", any("18446744073709551615"), {}, Bytes(8, 0xFF), ""},
        {"uint64 Any beyond uint64",
         "ULINT",
         any("18446744073709551616"),
         {},
         {},
         "Value out of range: 18446744073709551616 > 18446744073709551615."},
        {"real64 Any", "LREAL", any("2.5"), {}, {0, 0, 0, 0, 0, 0, 0x04, 0x40}, ""},
        {"int16 from a map",
         "INT",
         Value(ValueType::Map),
         {},
         {},
         "Value of type Map cannot be converted to the target type."},
        {"uint32 above", "UDINT", Value(4294967296.0), {}, {}, "Value out of range: 4294967296 > 4294967295."},
        {"uint32 below", "UDINT", Value(-1.0), {}, {}, "Value out of range: -1 < 0."},
        {"uint32 swapped", "UDINT", Value(1), attrs({{"KavSwapDWord", ""}}), {0, 0, 0, 1}, ""},
        {"uint16 swapped", "UINT", Value(0x1234), attrs({{"KavSwapWord", ""}}), {0x12, 0x34}, ""},
        {"int16 never swapped", "INT", Value(0x1234), attrs({{"KavSwapWord", ""}}), {0x34, 0x12}, ""},
        {"int64 from a double beyond int64",
         "LINT",
         Value(1e19),
         {},
         {},
         "Value out of range: 1e+19 > 9223372036854775807."},
        {"uint64 from int64", "ULINT", Value(std::int64_t{0x0102030405060708}), {}, {8, 7, 6, 5, 4, 3, 2, 1}, ""},
        {"uint64 from int", "ULINT", Value(5), {}, {5, 0, 0, 0, 0, 0, 0, 0}, ""},
        {"uint64 negative", "ULINT", Value(-1), {}, {}, "Value out of range: -1 < 0."},
        {"uint64 from 8 bytes", "ULINT", Value(ZuvoSrv::Binary(Bytes(8, 0xFF).data(), 8)), {}, Bytes(8, 0xFF), ""},
        {"uint64 from 7 bytes",
         "ULINT",
         Value(ZuvoSrv::Binary(Bytes(7, 0xFF).data(), 7)),
         {},
         {},
         "Conversion to unsigned 64-bit integer failed."},
        {"uint64 from a double", "ULINT", Value(1e19), {}, {0, 0, 0xE8, 0x89, 0x04, 0x23, 0xC7, 0x8A}, ""},
        {"uint64 from a text beyond int64", "ULINT", Value("9223372036854775808"), {}, {0, 0, 0, 0, 0, 0, 0, 0x80}, ""},
        {"uint64 from a bool",
         "ULINT",
         Value(true),
         {},
         {},
         "Conversion to unsigned 64-bit integer is currently not supported for the given type."},
        {"real32 from an int", "REAL", Value(1), {}, {0x00, 0x00, 0x80, 0x3F}, ""},
        {"real32 infinity", "REAL", Value("Infinity"), {}, {0x00, 0x00, 0x80, 0x7F}, ""},
        {"real32 too large", "REAL", Value(1e39), {}, {}, "Value out of range: 1e+39 > 3.4028234663852886e+38."},
        {"real32 from a text",
         "REAL",
         Value("1.5"),
         {},
         {},
         "Expected number or one of the special floating-point values (e.g. NaN, Infinity)."},
        {"int24 top", "INT24", Value(8388607), {}, {0xFF, 0xFF, 0x7F}, ""},
        {"int24 above", "INT24", Value(8388608), {}, {}, "Signed 24-bit integer out of range: 8388608 > 8388607."},
        {"uint24 negative",
         "UINT24",
         Value(-1),
         {},
         {},
         "Unsigned 24-bit integer out of range: 4294967295 > 16777215."},
        {"int40 above",
         "INT40",
         Value(std::int64_t{549755813888}),
         {},
         {},
         "Value out of range: 549755813888 > 549755813887."},
        {"uint56 negative", "UINT56", Value(std::int64_t{-1}), {}, {}, "Value out of range: -1 < 0."},
        {"uint48 top", "UINT48", Value(std::int64_t{281474976710655}), {}, Bytes(6, 0xFF), ""},
        {"time negative",
         "TIME",
         Value(Timespan::from_milliseconds(-1)),
         {},
         {},
         "Value out of range: -1 < 0 milliseconds."},
        {"time above 32 bits",
         "TIME",
         Value(Timespan::from_milliseconds(4294967296)),
         {},
         {},
         "Value out of range: 4294967296 > 4294967295 milliseconds."},
        {"date before 1970",
         "DATE_AND_TIME",
         Value(Timestamp::from_seconds(-1)),
         {},
         {},
         "Value out of range: -1 < 0 seconds since 1970-01-01T00:00:00Z."},
        {"date after 2106",
         "DATE_AND_TIME",
         Value(Timestamp::from_seconds(4294967296)),
         {},
         {},
         "Value out of range: 4294967296 > 4294967295 seconds since 1970-01-01T00:00:00Z."},
        {"REAL80 is not handled", "REAL80", Value(1.0), {}, {}, "Unhandled OXA datatype 32 for type 'REAL80'."},
    };
    // Runs each case on a new writer, so no state carries over between cases.
    for (const Case& c : cases) {
        run(c);
    }
}

// A value that would lose information or invent one is refused, naming the path; exact
// conversions (a whole number in another form, a number as text, a number of milliseconds as a
// time) are kept.
TEST_F(NumberConversion, NothingIsCoerced)
{
    // Exact conversions still pass. For example, "1e3" as UDINT is 1000 = 0x03E8, giving E8 03 00
    // 00. 1500 as TIME is 0x05DC milliseconds, giving DC 05 00 00. 42 as STRING(10) fills 11
    // bytes: '4', '2' and nine zeros. The date case fails because 1704067200999 ms carries 999 ms
    // beyond whole seconds.
    const Case cases[] = {
        {"null is no integer", "INT", Value(), {}, {}, "Value of type Null cannot be converted to the target type."},
        {"a fraction is no integer", "INT", Value(1.9), {}, {}, "Value 1.9 is not a whole number."},
        {"a text with a fraction", "DINT", Value("1.9"), {}, {}, "Value 1.9 is not a whole number."},
        {"NaN is no integer", "LINT", Value(std::nan("")), {}, {}, "Value NaN is not a whole number."},
        {"a bool is no integer",
         "INT",
         Value(true),
         {},
         {},
         "Value of type Bool cannot be converted to the target type."},
        {"a time is no integer",
         "DINT",
         Value(Timespan::from_seconds(1)),
         {},
         {},
         "Value of type TimeSpan cannot be converted to the target type."},
        {"unsigned with a fraction", "UDINT", Value(4294967295.9), {}, {}, "Value 4294967295.9 is not a whole number."},
        {"unsigned below 0 with a fraction", "UDINT", Value(-0.5), {}, {}, "Value -0.5 is not a whole number."},
        {"uint64 with a fraction", "ULINT", Value(1.5), {}, {}, "Value 1.5 is not a whole number."},
        {"int24 with a fraction", "INT24", Value(2.5), {}, {}, "Value 2.5 is not a whole number."},
        {"null is no real", "LREAL", Value(), {}, {}, "Value of type Null cannot be converted to the target type."},
        {"null is no real32", "REAL", Value(), {}, {}, "Value of type Null cannot be converted to the target type."},
        {"a bool is no real32",
         "REAL",
         Value(true),
         {},
         {},
         "Value of type Bool cannot be converted to the target type."},
        {"a bool is no real",
         "LREAL",
         Value(false),
         {},
         {},
         "Value of type Bool cannot be converted to the target type."},
        {"a text is no bool", "BOOL", Value("yes"), {}, {}, "Value 'yes' is not a boolean (true, false, 1 or 0)."},
        {"2 is no bool", "BOOL", Value(2), {}, {}, "Value 2 is not a boolean (true, false, 1 or 0)."},
        {"null is no bool", "BOOL", Value(), {}, {}, "Value of type Null cannot be converted to the target type."},
        {"null is no text",
         "STRING(10)",
         Value(),
         {},
         {},
         "Value of type Null cannot be converted to the target type."},
        {"null is no time", "TIME", Value(), {}, {}, "Value of type Null cannot be converted to the target type."},
        {"a fraction of a millisecond", "TIME", Value(1.5), {}, {}, "Value 1.5 is not a whole number of milliseconds."},
        {"a fraction of a second",
         "DATE_AND_TIME",
         Value(Timestamp::from_milliseconds(1704067200999)),
         {},
         {},
         "Value 2024-01-01T00:00:00.999Z is not a whole number of seconds."},
        // Exact conversions.
        {"a whole double", "INT", Value(2.0), {}, {2, 0}, ""},
        {"a decimal text", "INT", Value("7"), {}, {7, 0}, ""},
        {"a whole number text", "UDINT", Value("1e3"), {}, {0xE8, 0x03, 0, 0}, ""},
        {"1 is true", "BOOL", Value(1), {}, {1}, ""},
        {"the text false", "BOOL", Value("False"), {}, {0}, ""},
        {"a number as text", "STRING(10)", Value(42), {}, {'4', '2', 0, 0, 0, 0, 0, 0, 0, 0, 0}, ""},
        {"milliseconds as a time", "TIME", Value(1500), {}, {0xDC, 0x05, 0, 0}, ""},
    };
    // Runs every case through the same run helper, so refusals are checked by code and message
    // only.
    for (const Case& c : cases) {
        run(c);
    }
}

// Only the error message shows which stage refused a value: the store message means the conversion
// passed.
TEST_F(NumberConversion, SpecialReal64TakesWhatReal32Takes)
{
    // Called on its own the writer has no image to store into: what the conversion accepts
    // reaches the store and is refused there; what it does not accept is refused first.
    const struct {
        const char* label;
        Value value;
        const char* message;
    } cases[] = {
        {"int", Value(1), "Cannot write 8 bytes at offset 0 outside the image of the symbol."},
        {"double", Value(2.5), "Cannot write 8 bytes at offset 0 outside the image of the symbol."},
        {"infinity text", Value("Infinity"), "Cannot write 8 bytes at offset 0 outside the image of the symbol."},
        {"number text", Value("1.5"),
         "Expected number or one of the special floating-point values (e.g. NaN, Infinity)."},
        {"map", Value(ValueType::Map), "Value of type Map cannot be converted to the target type."},
        {"null", Value(), "Value of type Null cannot be converted to the target type."},
    };
    for (const auto& c : cases) {
        OxaValueWriter writer(runtime_, &types_, false);
        // Every case fails. Int, double and the text "Infinity" reach the store, while the text
        // "1.5" is refused by the conversion, just as REAL refuses it in RangesAndMessages.
        const OxaError e = writer.write_real64_special(symbol_path(), c.value, {}, false);
        EXPECT_EQ(e.code, HMI_OXA_E_INVALID_DATA) << c.label;
        EXPECT_EQ(e.message, std::string(c.message) + " [MAIN.x]") << c.label;
    }
}

// Borders are inclusive: 10 passes a lower border of 10, and 100 passes an upper border of 100. A
// border text that does not parse, such as "lots", "5x" or "-1" for an unsigned type, is ignored,
// while "+5" is read as 5. The expected messages differ in the case of their first letter and are
// matched exactly.
TEST_F(NumberConversion, Borders)
{
    // clang-format off
    const Case cases[] = {
        {"uint8 below its lower border", "USINT", Value(9), attrs({{"LowerBorder", "10"}}), {}, "Value out of range: 9."},
        {"uint8 on its lower border", "USINT", Value(10), attrs({{"LowerBorder", "10"}}), {10}, ""},
        {"int32 above its upper border", "DINT", Value(101), attrs({{"UpperBorder", "100"}}), {},
         "value out of range: 101."},
        {"int32 on its upper border", "DINT", Value(100), attrs({{"UpperBorder", "100"}}), {100, 0, 0, 0}, ""},
        {"an unreadable border is ignored", "INT", Value(32767), attrs({{"UpperBorder", "lots"}}), {0xFF, 0x7F}, ""},
        {"the other border still applies", "INT", Value(11),
         attrs({{"LowerBorder", "lots"}, {"UpperBorder", "10"}}), {}, "Value out of range: 11."},
        {"-1 is no unsigned border", "UDINT", Value(5), attrs({{"LowerBorder", "-1"}}), {5, 0, 0, 0}, ""},
        {"a border with a plus sign", "INT", Value(6), attrs({{"UpperBorder", "+5"}}), {}, "Value out of range: 6."},
        {"a border with trailing text", "INT", Value(6), attrs({{"UpperBorder", "5x"}}), {6, 0}, ""},
        {"real64 above its border", "LREAL", Value(10.5), attrs({{"LowerBorder", "0"}, {"UpperBorder", "10"}}), {},
         "value out of range: 10.5."},
        {"real32 below its border", "REAL", Value(-0.5), attrs({{"LowerBorder", "0"}}), {},
         "value out of range: -0.5."},
        {"int64 border", "LINT", Value(std::int64_t{-5}), attrs({{"LowerBorder", "-4"}}), {},
         "Value out of range: -5."},
        {"uint64 border", "ULINT", Value(7), attrs({{"UpperBorder", "6"}}), {},
         "Unsigned 64-bit integer type out of range: 7."},
        {"int40 border", "INT40", Value(std::int64_t{-5}), attrs({{"LowerBorder", "-4"}}), {},
         "Value out of range: -5."},
        // A NaN or an infinity lies outside any border, also beyond the side that has none.
        {"real64 NaN within no border", "LREAL", Value(std::nan("")), attrs({{"LowerBorder", "0"}}), {},
         "value out of range: NaN."},
        {"real64 infinity above a lower border", "LREAL", Value("Infinity"), attrs({{"LowerBorder", "0"}}), {},
         "value out of range: Infinity."},
        {"real32 -infinity below an upper border", "REAL", Value("-Infinity"), attrs({{"UpperBorder", "1"}}), {},
         "value out of range: -Infinity."},
        {"real32 infinity under an infinite border", "REAL", Value("Infinity"), attrs({{"UpperBorder", "inf"}}), {},
         "value out of range: Infinity."},
        {"real32 NaN without borders", "REAL", Value("NaN"), attrs({{"unit", "mm"}}), {0x00, 0x00, 0xC0, 0x7F}, ""},
        {"real64 infinity when no border reads", "LREAL", Value("Infinity"), attrs({{"UpperBorder", "lots"}}),
         {0, 0, 0, 0, 0, 0, 0xF0, 0x7F}, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Each case goes through run, so accepted values are also compared byte for byte. For
        // example, REAL NaN gives 00 00 C0 7F and LREAL infinity gives 00 00 00 00 00 00 F0 7F.
        run(c);
    }
}

// Border attributes of the datatype and of the symbol are both consulted.
TEST_F(NumberConversion, BordersOfTheDatatypeWin)
{
    // T_Small is a 2-byte Int16 scalar that carries its own UpperBorder of 10.
    DatatypeEntry bounded = scalar_entry("T_Small", DatatypeIdValue::Int16, 2);
    bounded.attributes.add("UpperBorder", "10");
    types_.add(bounded);
    // The symbol's UpperBorder of 100 does not let 11 through, because the datatype's 10 still
    // holds.
    run({"the symbol's wider border does not lift the datatype's",
         "T_Small",
         Value(11),
         attrs({{"UpperBorder", "100"}}),
         {},
         "Value out of range: 11."});
    // The datatype sets no lower border, so the symbol's LowerBorder of 0 refuses -1.
    run({"the symbol's lower border still applies",
         "T_Small",
         Value(-1),
         attrs({{"LowerBorder", "0"}}),
         {},
         "Value out of range: -1."});
}

TEST(NumberChecks, TextChecksAndStrictBorders)
{
    // parse_int_text accepts leading blanks but not trailing ones. It refuses an empty text and
    // anything beyond int32, such as 2147483648, which parse_int64_text accepts.
    EXPECT_TRUE(parse_int_text(" 7"));
    EXPECT_FALSE(parse_int_text("7 "));
    EXPECT_FALSE(parse_int_text("2147483648"));
    EXPECT_FALSE(parse_int_text(""));
    EXPECT_TRUE(parse_int64_text("2147483648"));
    // 1e300 fits the wide parse but not the 32-bit float parse.
    EXPECT_TRUE(parse_wide_number_text("1e300"));
    EXPECT_FALSE(parse_real32_text("1e300"));

    // parse_border is strict. It refuses a negative value for an unsigned target, a value beyond
    // the target type, a leading blank and a doubled sign. It accepts the exact maximum, and "inf"
    // for double.
    EXPECT_FALSE(parse_border<std::uint32_t>("-1"));
    EXPECT_EQ(parse_border<std::uint32_t>("4294967295"), 4294967295u);
    EXPECT_FALSE(parse_border<std::int32_t>("2147483648"));
    EXPECT_FALSE(parse_border<std::int32_t>(" 1"));
    EXPECT_FALSE(parse_border<std::int32_t>("++1"));
    EXPECT_EQ(parse_border<double>("inf"), std::numeric_limits<double>::infinity());
}

} // namespace number_conversion_test
} // namespace ZuvoOxa::test
