// The writer's checks and structured writes: hidden and read-only symbols, sizes, strings,
// BLOBs, arrays, incomplete structures on the current image, packed bits, unions, pointers.
#include "ValueFixtures.h"

#include <gtest/gtest.h>

namespace ZuvoOxa::test {
namespace value_writer_test {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

// Checks OxaValueWriter's refusals and its writes into an existing image: which symbols and
// members it may touch, size and string limits, BLOB sizes, array shapes, missing members, packed
// bits, unions and pointers. structure() builds a Struct Value from name and value pairs in the
// given order. The fixture's write builds a fresh writer per call and writes at offset 0 with a
// path, an expected size and attributes. Refusals are checked by code and exact message, whose
// bracketed suffix names the symbol, member or element at fault. Several tests also check which
// bytes of the image kept their prior state.
Value structure(std::initializer_list<std::pair<const char*, Value>> members)
{
    Value v(ValueType::Struct);
    for (const auto& [name, value] : members) {
        v.insert(name, value);
    }
    return v;
}

class ValueWriter : public ::testing::Test {
protected:
    ValueWriter()
    {
        add_base_types(types_);
        // Members are listed in offset order here: a at bytes 0 and 1, b at 2 and 3.
        types_.add(struct_entry("ST_Pair", 4, {member("a", "INT", 0, 2), member("b", "INT", 2, 2)}));
        // Bits 0, 1, 2 and 4 are members; bits 3, 5, 6 and 7 belong to none.
        types_.add(struct_entry(
            "ST_Bits", 1,
            {member("a", "BIT", 0, 1), member("b", "BIT", 1, 1), member("c", "BIT", 2, 1), member("d", "BIT", 4, 1)}));
    }

    // kAnySize means no expected size; the image is then cut or grown to end exactly after the
    // value, as SizeChecks shows.
    OxaError write(const std::string& type, const Value& value, Bytes& image, bool allowIncomplete = false,
                   const std::string& path = "MAIN.x", std::uint64_t expectedSize = OxaValueWriter::kAnySize,
                   const SymbolAttributes& attributes = {})
    {
        OxaValueWriter writer(runtime_, &types_, allowIncomplete);
        return writer.write(symbol_path(path), *types_.get(type), value, image, 0, attributes, 0, expectedSize);
    }
    // The settings are copied, changed and stored back; with the Whitelist flag set, a hidden
    // symbol's message no longer mentions whitelisting.
    void set_whitelist()
    {
        RuntimeSettings s = runtime_->settings();
        s.flags |= RuntimeFlag::Whitelist;
        runtime_->set_settings(s);
    }

    TableTypeSource types_;
    RuntimeConfigPtr runtime_ = plain_runtime();
};

TEST_F(ValueWriter, HiddenAndReadOnlySymbols)
{
    runtime_->hidden.insert(symbol_path("MAIN.secret"));
    runtime_->readOnly.insert(symbol_path("MAIN.fixed"));
    Bytes image;
    OxaError e = write("INT", Value(1), image, false, "MAIN.secret");
    EXPECT_EQ(e.code, HMI_OXA_E_SYMBOL_HIDDEN);
    EXPECT_EQ(e.message, "Symbol is hidden or not whitelisted. [MAIN.secret]");
    set_whitelist();
    e = write("INT", Value(1), image, false, "MAIN.secret");
    EXPECT_EQ(e.message, "Symbol is hidden. [MAIN.secret]");
    // A read-only symbol is refused with its own code, separate from hidden.
    e = write("INT", Value(1), image, false, "MAIN.fixed");
    EXPECT_EQ(e.code, HMI_OXA_E_READONLY);
    EXPECT_EQ(e.message, "Symbol is ready-only. [MAIN.fixed]");
}

TEST_F(ValueWriter, SizeChecks)
{
    Bytes image(10, 0xAA);
    // INT is 2 bytes, not 4, so the write fails with UNEXPECTED and none of the ten 0xAA bytes
    // change.
    OxaError e = write("INT", Value(1), image, false, "MAIN.x", 4);
    EXPECT_EQ(e.code, HMI_OXA_E_UNEXPECTED);
    EXPECT_EQ(e.message, "Type 'INT' has size 2 instead of 4.");
    EXPECT_EQ(image, Bytes(10, 0xAA));
    // Without an expected size the image ends exactly after the value, also when it was longer.
    ASSERT_FALSE(write("INT", Value(1), image).failed());
    EXPECT_EQ(image, (Bytes{1, 0}));
    // With an expected size the buffer must already hold the value.
    Bytes tooShort(1, 0);
    // Here the 1-byte buffer is not grown to take the 2-byte INT.
    e = write("INT", Value(1), tooShort, false, "MAIN.x", 2);
    EXPECT_EQ(e.code, HMI_OXA_E_INVALID_DATA);
    EXPECT_EQ(tooShort, Bytes(1, 0));
    // An offset far beyond any buffer is refused before the buffer grows.
    OxaValueWriter writer(runtime_, &types_, false);
    e = writer.write(symbol_path(), *types_.get("INT"), Value(1), tooShort, std::uint64_t{1} << 62, {});
    EXPECT_EQ(e.code, HMI_OXA_E_INVALID_DATA);
    EXPECT_EQ(tooShort.size(), 1u);
}

TEST_F(ValueWriter, Strings)
{
    // KavEncoding UTF-8 switches the target encoding away from Windows-1252, the default named in
    // the messages.
    SymbolAttributes utf8;
    utf8.add("KavEncoding", "UTF-8");
    // Sizes count the terminator: "0123456789A" is 11 + 1 = 12 bytes against STRING(10)'s 11.
    // WSTRING(5) holds 6 units of 2 bytes, so six characters need 7 x 2 = 14 of its 12. Under
    // UTF-8 the same type counts encoded bytes: four three-byte characters make 12 + 1 = 13, while
    // "a" and one such character make 5 and fit. Invalid UTF-8 and a zero character are refused
    // with their byte index; a number is written as its text, and a vector is refused.
    const struct {
        std::string_view label;
        const char* type;
        Value value;
        SymbolAttributes attributes;
        std::uint32_t code;
        std::string message;
    } cases[] = {
        {"ten bytes fit", "STRING(10)", Value("0123456789"), {}, 0, ""},
        {"eleven do not",
         "STRING(10)",
         Value("0123456789A"),
         {},
         HMI_OXA_E_STRING_LENGTH_MISMATCH,
         "Cannot write string that is 12 bytes long in the target encoding (including \\0 byte) to type "
         "'STRING(10)'. [MAIN.x]"},
        {"five wide characters fit", "WSTRING(5)", Value("abcde"), {}, 0, ""},
        {"six do not",
         "WSTRING(5)",
         Value("abcdef"),
         {},
         HMI_OXA_E_STRING_LENGTH_MISMATCH,
         "Cannot write string that is 14 bytes long in the wide-character target encoding (including \\0 byte) to "
         "type 'WSTRING(5)'. [MAIN.x]"},
        {"no Windows-1252 form",
         "STRING(10)",
         Value("a\xE6\x97\xA5"),
         {},
         HMI_OXA_E_INVALID_DATA,
         "Cannot write the text to type 'STRING(10)': character U+65E5 has no Windows-1252 form. [MAIN.x]"},
        {"UTF-8 target takes it", "STRING(10)", Value("a\xE6\x97\xA5"), utf8, 0, ""},
        {"UTF-8 target counts bytes", "STRING(10)", Value("\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5"), utf8,
         HMI_OXA_E_STRING_LENGTH_MISMATCH,
         "Cannot write string that is 13 bytes long in the target encoding (including \\0 byte) to type "
         "'STRING(10)'. [MAIN.x]"},
        {"invalid UTF-8",
         "WSTRING(5)",
         Value("a\xFF"),
         {},
         HMI_OXA_E_INVALID_DATA,
         "Cannot write the text to type 'WSTRING(5)': the text is not valid UTF-8 at byte 1. [MAIN.x]"},
        {"zero character",
         "STRING(10)",
         Value(std::string("a\0b", 3)),
         {},
         HMI_OXA_E_INVALID_DATA,
         "Cannot write the text to type 'STRING(10)': the text holds a zero character at byte 1. [MAIN.x]"},
        {"a number has a text", "STRING(10)", Value(42), {}, 0, ""},
        {"a vector has none",
         "STRING(10)",
         Value(ValueType::Vector),
         {},
         HMI_OXA_E_INVALID_DATA,
         "Value of type Vector cannot be converted to the target type. [MAIN.x]"},
    };
    for (const auto& c : cases) {
        // Each case writes into a fresh 11-byte buffer, and only the code and message are
        // compared.
        Bytes image(11, 0x55);
        const OxaError e = write(c.type, c.value, image, false, "MAIN.x", OxaValueWriter::kAnySize, c.attributes);
        EXPECT_EQ(e.code, c.code) << c.label;
        EXPECT_EQ(e.message, c.message) << c.label;
    }
}

TEST_F(ValueWriter, Blobs)
{
    types_.add(struct_entry("ST_Blob", 4, {member("raw", "DINT", 0, 4)}));
    // The BLOB attribute sits on the member's SubItem here, not on the write's attributes.
    SubItem blobMember = member("raw", "DINT", 0, 4);
    blobMember.attributes.add("ZuvoSymbol.BLOB", "");
    types_.add(struct_entry("ST_BlobMember", 4, {blobMember}));
    SymbolAttributes blob;
    blob.add("ZuvoSymbol.BLOB", "");
    Bytes image;
    const Bytes three = {1, 2, 3};
    // A BLOB must match the type's size exactly, so 3 bytes for a 4-byte DINT are refused.
    OxaError e =
        write("DINT", Value(ZuvoSrv::Binary(three.data(), 3)), image, false, "MAIN.x", OxaValueWriter::kAnySize, blob);
    EXPECT_EQ(e.message, "Cannot write 3 bytes to BLOB because type 'DINT' is 4 bytes large. [MAIN.x]");
    const Bytes four = {1, 2, 3, 4};
    ASSERT_FALSE(
        write("DINT", Value(ZuvoSrv::Binary(four.data(), 4)), image, false, "MAIN.x", OxaValueWriter::kAnySize, blob)
            .failed());
    // The four bytes are copied as they are, not converted as a DINT.
    EXPECT_EQ(image, four);
    // A Binary for a member marked BLOB is refused, and the message names the member's path.
    e = write("ST_BlobMember", structure({{"raw", Value(ZuvoSrv::Binary(four.data(), 4))}}), image);
    EXPECT_EQ(e.message, "Cannot write BLOB. [MAIN.x.raw]");
}

TEST_F(ValueWriter, ArrayElementsMustBeGiven)
{
    types_.add(array_entry("ARRAY [0..2] OF INT", "INT", {{0, 3}}, 6));
    Value v(ValueType::Vector);
    // Two values for three elements leave element 2 with none, so the write fails even though the
    // first two would fit.
    v << Value(1) << Value(2);
    Bytes image;
    const OxaError e = write("ARRAY [0..2] OF INT", v, image);
    EXPECT_EQ(e.message, "No value given for element 2 of dimension 0. [MAIN.x]");
    EXPECT_EQ(write("ARRAY [0..2] OF INT", Value(3), image).message,
              "Expected array for type 'ARRAY [0..2] OF INT'. [MAIN.x]");
}

// Input the value's type has no room or no member for is refused, not dropped: the whole write
// fails, whatever part of it would have fitted.
TEST_F(ValueWriter, ExtraInputIsRefused)
{
    types_.add(array_entry("ARRAY [0..1,0..2] OF INT", "INT", {{0, 2}, {0, 3}}, 12));
    types_.add(array_entry("ARRAY [0..3] OF INT", "INT", {{0, 4}}, 8));
    // Builds a value of nested row vectors, outer dimension first.
    const auto matrix = [](std::initializer_list<std::initializer_list<int>> rows) {
        Value m(ValueType::Vector);
        for (const auto& row : rows) {
            Value r(ValueType::Vector);
            for (int x : row) {
                r << Value(x);
            }
            m << r;
        }
        return m;
    };
    // These are one million inputs for a four-element array; the message reports the full count.
    Value million(ValueType::Vector);
    for (int i = 0; i < 1000000; ++i) {
        million << Value(i);
    }
    // Each case gives more than the type holds: a longer inner row, an extra row, extra elements,
    // an unknown member, or a name that differs only in case, which shows that member names match
    // case-sensitively.
    const struct {
        const char* label;
        const char* type;
        Value value;
        const char* message;
    } cases[] = {
        {"a 2x4 value for a 2x3 array", "ARRAY [0..1,0..2] OF INT", matrix({{1, 2, 3, 4}, {5, 6, 7, 8}}),
         "Array value has 4 elements, but dimension 1 of type 'ARRAY [0..1,0..2] OF INT' has 3. [MAIN.x]"},
        {"three rows for two", "ARRAY [0..1,0..2] OF INT", matrix({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}),
         "Array value has 3 elements, but dimension 0 of type 'ARRAY [0..1,0..2] OF INT' has 2. [MAIN.x]"},
        {"a million elements for four", "ARRAY [0..3] OF INT", million,
         "Array value has 1000000 elements, but dimension 0 of type 'ARRAY [0..3] OF INT' has 4. [MAIN.x]"},
        {"a member name the type lacks", "ST_Pair", structure({{"a", Value(1)}, {"b", Value(2)}, {"nope", Value(3)}}),
         "Type 'ST_Pair' has no member 'nope'. [MAIN.x.nope]"},
        {"a member name in another case", "ST_Pair", structure({{"A", Value(5)}}),
         "Type 'ST_Pair' has no member 'A'. [MAIN.x.A]"},
    };
    for (const auto& c : cases) {
        Bytes image(12, 0xAA);
        // allowIncomplete is true, so a missing member cannot be the cause; the refusal comes from
        // the extra input alone.
        const OxaError e = write(c.type, c.value, image, true);
        EXPECT_EQ(e.code, HMI_OXA_E_INVALID_DATA) << c.label;
        EXPECT_EQ(e.message, c.message) << c.label;
        // The expected image is the type's size of untouched 0xAA; the 12-byte buffer ends up cut
        // to 8 bytes for ARRAY [0..3] OF INT and 4 for ST_Pair, but no input byte lands in it.
        EXPECT_EQ(image, Bytes(types_.get(c.type)->size, 0xAA)) << c.label << ": nothing written";
    }
}

// The walk gives an array's elements the array's path; a refusal inside one names the element
// with every index, down through nested arrays and structures, and an indexed path as given.
TEST_F(ValueWriter, RefusalsInsideElementsNameTheElement)
{
    // Each ST_Pair is 4 bytes, so 3 make 12, 2 x 3 make 24 and 2 x 12 make 24; ST_Line wraps one
    // 12-byte array.
    types_.add(array_entry("ARRAY [0..2] OF ST_Pair", "ST_Pair", {{0, 3}}, 12));
    types_.add(array_entry("ARRAY [0..1,0..2] OF ST_Pair", "ST_Pair", {{0, 2}, {0, 3}}, 24));
    types_.add(array_entry("ARRAY [0..1] OF ARRAY [0..2] OF ST_Pair", "ARRAY [0..2] OF ST_Pair", {{0, 2}}, 24));
    types_.add(struct_entry("ST_Line", 12, {member("pairs", "ARRAY [0..2] OF ST_Pair", 0, 12)}));
    types_.add(array_entry("ARRAY [0..1] OF ST_Line", "ST_Line", {{0, 2}}, 24));
    // bad also lacks a and b, but with allowIncomplete true only its member nope is refused.
    const Value good = structure({{"a", Value(1)}, {"b", Value(2)}});
    const Value bad = structure({{"nope", Value(3)}});
    const auto row = [](std::initializer_list<Value> items) {
        Value v(ValueType::Vector);
        for (const Value& item : items) {
            v << item;
        }
        return v;
    };
    // The indexes of one multi-dimensional array share brackets, as in [1,2], while an array whose
    // element type is itself an array adds a bracket per level, as in [1][1]. Member names and
    // element indexes follow each other down the walk, and indexes already in the given path are
    // kept, as in MAIN.y[1].x[1].
    const struct {
        const char* label;
        const char* type;
        const char* path;
        Value value;
        const char* message;
    } cases[] = {
        {"an element of an array", "ARRAY [0..2] OF ST_Pair", "MAIN.x", row({good, good, bad}),
         "Type 'ST_Pair' has no member 'nope'. [MAIN.x[2].nope]"},
        {"an element of two dimensions", "ARRAY [0..1,0..2] OF ST_Pair", "MAIN.x",
         row({row({good, good, good}), row({good, good, bad})}),
         "Type 'ST_Pair' has no member 'nope'. [MAIN.x[1,2].nope]"},
        {"an element of an element array", "ARRAY [0..1] OF ARRAY [0..2] OF ST_Pair", "MAIN.x",
         row({row({good, good, good}), row({good, bad, good})}),
         "Type 'ST_Pair' has no member 'nope'. [MAIN.x[1][1].nope]"},
        {"an array in a member of an element", "ARRAY [0..1] OF ST_Line", "MAIN.x",
         row({structure({{"pairs", row({good, good, good})}}), structure({{"pairs", row({bad, good, good})}})}),
         "Type 'ST_Pair' has no member 'nope'. [MAIN.x[1].pairs[0].nope]"},
        {"an element path as given", "ST_Pair", "MAIN.x[1]", bad,
         "Type 'ST_Pair' has no member 'nope'. [MAIN.x[1].nope]"},
        {"an element of an element path", "ARRAY [0..2] OF ST_Pair", "MAIN.y[1].x", row({good, bad, good}),
         "Type 'ST_Pair' has no member 'nope'. [MAIN.y[1].x[1].nope]"},
    };
    for (const auto& c : cases) {
        // The buffer is the type's exact size, so the write needs neither to grow nor to cut it.
        Bytes image(types_.get(c.type)->size, 0xAA);
        OxaValueWriter writer(runtime_, &types_, true);
        // The path is parsed from text here, so an indexed path can be given.
        const OxaError e = writer.write(UniqueOxaPath(c.path), *types_.get(c.type), c.value, image, 0, {});
        EXPECT_EQ(e.code, HMI_OXA_E_INVALID_DATA) << c.label;
        EXPECT_EQ(e.message, c.message) << c.label;
    }
}

TEST_F(ValueWriter, MissingMembersKeepTheCurrentImage)
{
    Bytes image = {0x11, 0x22, 0x33, 0x44};
    // Without allowIncomplete a structure lacking b is refused, and the message names b's path.
    OxaError e = write("ST_Pair", structure({{"a", Value(1)}}), image);
    EXPECT_EQ(e.code, HMI_OXA_E_INCOMPLETE_WRITE_NOT_ALLOWED);
    EXPECT_EQ(e.message, "Incomplete write of structured types is not allowed everywhere. Subitem 'b' of type "
                         "'ST_Pair' is missing. [MAIN.x.b]");
    image = {0x11, 0x22, 0x33, 0x44};
    // With allowIncomplete, a is written as 01 00 and b's bytes 33 44 stay as the image held them.
    ASSERT_FALSE(write("ST_Pair", structure({{"a", Value(1)}}), image, true).failed());
    EXPECT_EQ(image, (Bytes{0x01, 0x00, 0x33, 0x44}));
}

TEST_F(ValueWriter, ReadOnlyHiddenAndIndirectMembersKeepTheirBytes)
{
    // A 2-byte Int16 scalar marked IndirectA stands for the reference type.
    DatatypeEntry reference = scalar_entry("REFERENCE TO INT", DatatypeIdValue::Int16, 2);
    reference.typeText = "INT";
    reference.entryFlags |= EntryFlag::IndirectA;
    types_.add(reference);
    // ro, hid, ind and v each take 2 bytes, at 0, 2, 4 and 6.
    types_.add(struct_entry("ST_Guarded", 8,
                            {member("ro", "INT", 0, 2), member("hid", "INT", 2, 2),
                             member("ind", "REFERENCE TO INT", 4, 2), member("v", "INT", 6, 2)}));
    runtime_->readOnly.insert(symbol_path("MAIN.x.ro"));
    runtime_->hidden.insert(symbol_path("MAIN.x.hid"));

    Bytes image = {1, 1, 2, 2, 3, 3, 4, 4};
    // Only v is given and allowIncomplete is false, yet the write succeeds: read-only, hidden and
    // indirect members are not demanded, so their bytes 1 1 2 2 3 3 stay while v becomes 9 0.
    ASSERT_FALSE(write("ST_Guarded", structure({{"v", Value(9)}}), image).failed());
    EXPECT_EQ(image, (Bytes{1, 1, 2, 2, 3, 3, 9, 0}));

    // Giving a value for a read-only or hidden member is refused, and the message carries that
    // member's path.
    OxaError e = write("ST_Guarded", structure({{"v", Value(9)}, {"ro", Value(5)}}), image);
    EXPECT_EQ(e.message, "Symbol is ready-only. [MAIN.x.ro]");
    e = write("ST_Guarded", structure({{"v", Value(9)}, {"hid", Value(5)}}), image);
    EXPECT_EQ(e.message, "Symbol is hidden or not whitelisted. [MAIN.x.hid]");
}

TEST_F(ValueWriter, PackedBitsKeepTheirSiblings)
{
    // Bits 0 to 2 written, bit 4 (a member) and the bits of no member keep the image's state.
    Bytes image = {0xF2};
    // 0xF2 is 1111 0010; clearing bits 0 to 2 and setting a and c gives 1111 0101 = 0xF5.
    ASSERT_FALSE(write("ST_Bits", structure({{"a", Value(true)}, {"b", Value(false)}, {"c", Value(true)}}), image, true)
                     .failed());
    EXPECT_EQ(image, (Bytes{0xF5}));
    // From an empty image with every member given, the bits of no member come out 0, so only a and
    // c are set and the byte is 0x05.
    image.clear();
    ASSERT_FALSE(write("ST_Bits",
                       structure({{"a", Value(true)}, {"b", Value(false)}, {"c", Value(true)}, {"d", Value(false)}}),
                       image)
                     .failed());
    EXPECT_EQ(image, (Bytes{0x05}));
}

TEST_F(ValueWriter, UnionMembersMustAgree)
{
    // Both unions put every member at offset 0, so the values of all members must give the same
    // bytes.
    types_.add(struct_entry("U_Num", 4, {member("d", "DINT", 0, 4), member("r", "REAL", 0, 4)}, true));
    types_.add(struct_entry("U_Flag", 1, {member("f", "BOOL", 0, 1), member("b", "BYTE", 0, 1)}, true));
    Bytes image;
    // 0x3F800000 gives the same four bytes that REAL 1.0 is written as, so d and r agree.
    EXPECT_FALSE(write("U_Num", structure({{"d", Value(0x3F800000)}, {"r", Value(1.0)}}), image).failed());
    // DINT 1 and REAL 1.0 differ from byte 0 on, and the write fails naming r.
    OxaError e = write("U_Num", structure({{"d", Value(1)}, {"r", Value(1.0)}}), image);
    EXPECT_EQ(e.code, HMI_OXA_E_UNION_FIELDS_NOT_BINARY_COMPATIBLE);
    EXPECT_EQ(e.message, "Fields of union type 'U_Num' not binary compatible. Byte 0 of field 'r' is 0x01. Expected "
                         "0x00. [MAIN.x]");
    // For the BOOL member, a BYTE of 2 agrees with true while a BYTE of 0 does not.
    EXPECT_FALSE(write("U_Flag", structure({{"f", Value(true)}, {"b", Value(2)}}), image).failed());
    e = write("U_Flag", structure({{"f", Value(true)}, {"b", Value(0)}}), image);
    EXPECT_EQ(e.message, "Fields of union type not binary compatible. First byte of field 'b' is 0x00 which isn't "
                         "compatible with the boolean value 1. [MAIN.x]");
    // A member declared wider than the union is not compared with the bytes after it.
    types_.add(struct_entry("U_Wide", 4, {member("a", "DINT", 0, 8), member("b", "DINT", 0, 4)}, true));
    // The 8-byte buffer could hold a's 8 bytes, but with an expected size of 4 the member is
    // refused as wider than the image.
    image = Bytes(8, 0);
    e = write("U_Wide", structure({{"a", Value(1)}, {"b", Value(1)}}), image, false, "MAIN.x", 4);
    EXPECT_EQ(e.message, "Union type 'U_Wide' has a member wider than its image. [MAIN.x]");
}

TEST_F(ValueWriter, PointersResolveAtTheTopOnly)
{
    // A 4-byte Int32 scalar with the Pointer flag, whose typeText names DINT.
    DatatypeEntry pointer = scalar_entry("POINTER TO DINT", DatatypeIdValue::Int32, 4);
    pointer.typeText = "DINT";
    pointer.entryFlags |= EntryFlag::Pointer;
    types_.add(pointer);
    types_.add(array_entry("ARRAY [0..0] OF POINTER TO DINT", "POINTER TO DINT", {{0, 1}}, 4));
    types_.add(struct_entry("ST_Ptr", 4, {member("p", "POINTER TO DINT", 0, 4)}));
    Bytes image;
    // At the top level a pointer type is written as the DINT it points to, so 7 gives 07 00 00 00.
    ASSERT_FALSE(write("POINTER TO DINT", Value(7), image).failed());
    EXPECT_EQ(image, (Bytes{7, 0, 0, 0}));
    // Inside an array the element is refused and named with its index [0].
    EXPECT_EQ(write("ARRAY [0..0] OF POINTER TO DINT", Value(ValueType::Vector) << Value(7), image).message,
              "Writing pointer- or reference-types inside a structured type is currently not supported. [MAIN.x[0]]");
    // A pointer member is indirect: it is left as the image holds it.
    image = {1, 2, 3, 4};
    // allowIncomplete is false, yet leaving the pointer member out of the write is no error.
    ASSERT_FALSE(write("ST_Ptr", structure({{"p", Value(7)}}), image).failed());
    EXPECT_EQ(image, (Bytes{1, 2, 3, 4}));
    // With no runtime and no type source the writer cannot resolve the pointer type, so even a
    // top-level write fails.
    OxaValueWriter alone(nullptr, static_cast<const OxaTypeSource*>(nullptr), false);
    EXPECT_EQ(alone.write(symbol_path(), *types_.get("POINTER TO DINT"), Value(7), image, 0, {}).message,
              "Unable to resolve the datatype 'POINTER TO DINT'. [MAIN.x]");
}

TEST_F(ValueWriter, CurrentImageNeededForStructuredTypes)
{
    types_.add(array_entry("ARRAY [0..1] OF ST_Pair", "ST_Pair", {{0, 2}}, 8));
    types_.add(array_entry("ARRAY [0..1] OF INT", "INT", {{0, 2}}, 4));
    OxaValueWriter writer(runtime_, &types_, false);
    // The types that hold structures report that they need the current image before writing, which
    // lets members left out keep their bytes; the array of INT and the INT do not need it.
    EXPECT_TRUE(writer.needs_current_image(symbol_path(), *types_.get("ST_Pair")));
    EXPECT_TRUE(writer.needs_current_image(symbol_path(), *types_.get("ARRAY [0..1] OF ST_Pair")));
    EXPECT_FALSE(writer.needs_current_image(symbol_path(), *types_.get("ARRAY [0..1] OF INT")));
    EXPECT_FALSE(writer.needs_current_image(symbol_path(), *types_.get("INT")));
}

} // namespace value_writer_test
} // namespace ZuvoOxa::test
