/*
 * Pins the rules that map type names to datatype ids, along with the small type-name helpers.
 * datatype_id_from_name fills a kind and id from a name and a size, returning 0 or 0x706. Names it
 * doesn't know, including wrong-case ones, succeed but leave kind and id at 0. The id-table
 * helpers answer size, kind and integer tests per id. The name helpers add or strip decorations,
 * pointer prefixes and STRING lengths.
 */
#include "device/symbols/types/DatatypeIds.h"
#include "device/symbols/types/TypeNames.h"

#include <gtest/gtest.h>

namespace ZuvoOxa {
namespace datatype_ids_test {

TEST(DatatypeIdFromName, NamesSizesAndKinds)
{
    // 0x706 is the result the cases expect when the size doesn't fit the name.
    constexpr uint32_t ok = 0, mismatch = 0x706;
    const struct {
        const char* label;
        int32_t size;
        const char* name;
        const char* alternative;
        int32_t startKind;
        uint32_t result;
        int32_t kind;
        uint32_t id;
    } cases[] = {
        {"UDINT size 4", 4, "UDINT", nullptr, 0, ok, 3, 19},
        {"UDINT size 2", 2, "UDINT", nullptr, 0, mismatch, 0, 0},
        {"UDINT any size", -1, "UDINT", nullptr, 0, ok, 3, 19},
        {"pointer size 8", 8, "POINTER TO INT", nullptr, 0, ok, 9, 20},
        {"pointer size 4", 4, "REFERENCE TO X", nullptr, 0, ok, 2, 3},
        {"pointer unknown size", -1, "POINTER TO INT", nullptr, 0, mismatch, 0, 0},
        {"array stays array", 2, "INT", nullptr, 5, ok, 5, 2},
        {"DATE", 4, "DATE", nullptr, 0, ok, 10, 0xF0B000D2},
        {"TOD", 4, "TOD", nullptr, 0, ok, 11, 0xF0B000D1},
        {"BYTE as BOOL", 1, "BYTE", "BOOL", 0, ok, 1, 33},
        {"BYTE", 1, "BYTE", nullptr, 0, ok, 2, 17},
        {"REAL ungrouped", 4, "REAL", nullptr, 0, ok, 3, 4},
        {"REAL64 ungrouped", 8, "REAL64", nullptr, 0, ok, 3, 5},
        {"lower-case real", 4, "real", nullptr, 0, ok, 0, 0},
        {"mixed-case Real", 4, "Real", nullptr, 0, ok, 0, 0},
        {"STRING with size", 81, "STRING(80)", nullptr, 0, ok, 4, 30},
        {"WSTRING brackets", 22, "WSTRING[10]", nullptr, 0, ok, 4, 31},
        {"INT with range", 2, "INT(0..10)", nullptr, 0, ok, 2, 2},
        {"INT blank before range", 2, "INT (0..10)", nullptr, 0, ok, 0, 0},
        {"BOOL any size", 4, "BOOL", nullptr, 0, ok, 1, 33},
        {"BIT exact", 1, "BIT", nullptr, 0, ok, 1, 33},
        {"HRESULT", 4, "HRESULT", nullptr, 0, ok, 3, 19},
        {"LTIME", 8, "LTIME", nullptr, 0, ok, 11, 0xF0B000D3},
        {"UINT48", 6, "UINT48", nullptr, 0, ok, 9, 262},
        {"unknown", 12, "MyStruct", nullptr, 0, ok, 0, 0},
        {"empty uses alternative", 2, "", "INT", 0, ok, 2, 2},
    };
    // A size of -1 accepts any size for UDINT but not for a pointer, whose kind and id depend on
    // the size: 8 bytes give kind 9 and id 20, while 4 bytes give kind 2 and id 3. A start kind of
    // 5 is kept while the id is still set. An alternative name replaces BYTE and stands in for an
    // empty name. A blank before a range makes INT unknown.
    for (const auto& c : cases) {
        int32_t kind = c.startKind;
        uint32_t id = 0;
        EXPECT_EQ(datatype_id_from_name(c.size, c.name, kind, id, c.alternative), c.result) << c.label;
        EXPECT_EQ(kind, c.kind) << c.label;
        EXPECT_EQ(id, c.id) << c.label;
    }
    int32_t kind = 0;
    uint32_t id = 0;
    // A null name with no alternative is reported as a mismatch.
    EXPECT_EQ(datatype_id_from_name(4, nullptr, kind, id), mismatch);
}

TEST(DatatypeIds, TableHelpers)
{
    // 263 counts as an integer id. 4, 30 and 0xF0B000D1, which the cases above give to REAL,
    // STRING and TOD, do not.
    EXPECT_TRUE(is_integer_datatype_id(263));
    EXPECT_FALSE(is_integer_datatype_id(4));
    EXPECT_FALSE(is_integer_datatype_id(30));
    EXPECT_FALSE(is_integer_datatype_id(0xF0B000D1));
    EXPECT_EQ(datatype_id_name(30), "");
    EXPECT_EQ(datatype_id_size(32), 0);
    EXPECT_FALSE(is_primitive_datatype_id(32));
    EXPECT_EQ(datatype_id_kind(19), 3);
    EXPECT_EQ(datatype_id_size(0xF0B000D3), 8);
    EXPECT_EQ(datatype_id_size(999), 0);
    // Only some sizes map to an id: 3 bytes give 257, and 9 bytes give none.
    EXPECT_EQ(datatype_id_for_size(3), 257u);
    EXPECT_EQ(datatype_id_for_size(9), 0u);
    // Id 20, which the cases give an 8-byte pointer, matches size 8, while id 21 does not.
    EXPECT_TRUE(datatype_matches_size(20, 8));
    EXPECT_FALSE(datatype_matches_size(21, 8));
    // With 0x20 set, the size counts bits and is rounded up to whole bytes, so 9 bits need 2. With
    // 0, the 9 is returned as is.
    EXPECT_EQ(bit_size_to_bytes(0x20, 9), 2u);
    EXPECT_EQ(bit_size_to_bytes(0, 9), 9u);
    // Id 65 is replaced by the base id of a known name of that size (UDINT gives 19) and kept for
    // an unknown name. Any other id is left alone.
    EXPECT_EQ(resolve_big_type_id(4, "UDINT", 65), 19u);
    EXPECT_EQ(resolve_big_type_id(4, "MyStruct", 65), 65u);
    EXPECT_EQ(resolve_big_type_id(4, "UDINT", 3), 3u);
    // A STRING counts as a base name only with its length. INT48 is not one, though UINT48 has id
    // 262 above.
    EXPECT_TRUE(is_base_type_name("STRING(80)"));
    EXPECT_FALSE(is_base_type_name("STRING"));
    EXPECT_FALSE(is_base_type_name("INT48"));
    EXPECT_TRUE(is_base_type_name("OTCID"));
}

TEST(TypeNames, Decorations)
{
    // Existing decorations are stripped before the flags are applied. Flag 2 adds ShowRecursively,
    // and flag 3 adds ReadOnly then ShowRecursively. Removal works with the decorations in either
    // order.
    EXPECT_EQ(decorate_type_name("A ReadOnly", 2), "A ShowRecursively");
    EXPECT_EQ(decorate_type_name("A", 3), "A ReadOnly ShowRecursively");
    EXPECT_EQ(undecorated_type_name("A ShowRecursively ReadOnly"), "A");
    EXPECT_EQ(undecorated_type_name("A ReadOnly ShowRecursively"), "A");
}

TEST(TypeNames, PointerPrefixes)
{
    // clang-format off
    const struct { const char* typeText; const char* name; const char* markers; bool matched; const char* rest; } cases[] = {
        {"POINTER TO REFERENCE TO MyType", "MyType", "^`", true, ""},
        {"REFERENCE TO MyType", "Other", "`", false, ""},
        {"POINTER TO POINTER TO X", "POINTER TO POINTER TO X", "^", false, "POINTER TO X"},
        {"INT", "INT", "", true, "INT"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Each stripped POINTER TO adds ^ and each REFERENCE TO adds ` to the markers, in order.
        // matched and rest follow the cases as pinned here; in the third case only one prefix is
        // stripped.
        const PointerPrefixes p = strip_pointer_prefixes(c.typeText, c.name);
        EXPECT_EQ(p.markers, c.markers) << c.typeText;
        EXPECT_EQ(p.matched, c.matched) << c.typeText;
        EXPECT_EQ(p.rest, c.rest) << c.typeText;
    }
    // The results 2 and 4 for a reference and a pointer equal the entry flag bits
    // DatatypeRecordTest uses for them, and a plain name gives 1.
    EXPECT_EQ(pointer_kind_of_type_name("REFERENCE TO A"), 2u);
    EXPECT_EQ(pointer_kind_of_type_name("POINTER TO A"), 4u);
    EXPECT_EQ(pointer_kind_of_type_name("A"), 1u);
    EXPECT_TRUE(is_pointer_type_name("POINTER TO A"));
}

TEST(TypeNames, SmallHelpers)
{
    // Square brackets become parentheses, the angle brackets around a bound are dropped, and /
    // turns into |.
    EXPECT_EQ(array_range_text_to_path_text("ARRAY [0..<10>] OF A/B"), "ARRAY (0..10) OF A|B");
    // The __get and __set prefixes give 3 and 5, and a name without either gives 0.
    EXPECT_EQ(property_accessor_kind("__getX"), 3u);
    EXPECT_EQ(property_accessor_kind("__setX"), 5u);
    EXPECT_EQ(property_accessor_kind("X"), 0u);
    // BIT and BIT8 count as plain, as do names that aren't bit types at all. BIT2, BIT7 and
    // BITARR4 do not.
    EXPECT_FALSE(is_plain_bit_type_name("BIT2"));
    EXPECT_FALSE(is_plain_bit_type_name("BIT7"));
    EXPECT_FALSE(is_plain_bit_type_name("BITARR4"));
    EXPECT_TRUE(is_plain_bit_type_name("BIT8"));
    EXPECT_TRUE(is_plain_bit_type_name("BIT"));
    EXPECT_TRUE(is_plain_bit_type_name("INT"));
}

TEST(TypeNames, StringLengthsAreStrictAndBounded)
{
    const struct {
        const char* name;
        std::optional<uint32_t> length;
    } cases[] = {
        {"STRING", 80u},         {"STRING(20)", 20u},         {"WSTRING(1048576)", 1048576u},
        {"STRING(abc)", {}},     {"STRING(-5)", {}},          {"STRING(0)", {}},
        {"STRING(1048577)", {}}, {"STRING(99999999999)", {}}, {"STRING(20", {}},
        {"STRING()", {}},        {"STRING(+5)", {}},          {"STRING( 5)", {}},
        {"STRING(5)x", {}},
    };
    // A bare STRING means 80. A given length must be plain decimal digits from 1 to 1048576 inside
    // closed parentheses with nothing after. A sign, a blank, an empty or overflowing number, or
    // trailing text gives no length.
    for (const auto& c : cases) {
        EXPECT_EQ(string_type_length(c.name), c.length) << c.name;
    }
}

} // namespace datatype_ids_test
} // namespace ZuvoOxa
