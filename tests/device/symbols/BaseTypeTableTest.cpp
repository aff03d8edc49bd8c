/*
 * Checks the built-in table of base type names. Its entries are kept sorted by name, and lookups
 * are case-sensitive and accept a STRING length with or without a blank. ensure_datatype adds a
 * record for each valid base name with its size, kind and id. The static helpers strip a length
 * suffix, remove whitespace and accept only positive decimal text.
 */
#include "device/symbols/types/BaseTypeTable.h"

#include <gtest/gtest.h>

namespace ZuvoOxa {
namespace base_type_table_test {

TEST(BaseTypeTable, EntriesSortedWithIecNames)
{
    const BaseTypeTable table;
    const auto& entries = table.entries();
    // Entries must be ordered by their names as compared with <.
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                               [](const BaseTypeName& a, const BaseTypeName& b) { return a.name < b.name; }));
    EXPECT_EQ(table.settings().name.size(), 36u);
    const struct {
        const char* name;
        bool present;
    } names[] = {{"INT", true},         {"UDINT", true},   {"LREAL", true}, {"BOOL", true},
                 {"UINT16", true},      {"REAL80", false}, {"int", false},  {"STRING(20)", true},
                 {"STRING (20)", true}, {"MyType", false}, {"", false}};
    // Lower-case int, unknown names and the empty name are absent. A STRING with a length is found
    // in both spellings, with and without the blank.
    for (const auto& x : names) {
        EXPECT_EQ(table.contains(x.name, false), x.present) << x.name;
    }
}

TEST(BaseTypeTable, NamesAndNumbers)
{
    EXPECT_EQ(BaseTypeTable::normalize_name("STRING(20)"), "STRING");
    EXPECT_EQ(BaseTypeTable::normalize_name("STRING (20)"), "STRING");
    EXPECT_EQ(BaseTypeTable::normalize_name("WSTRING(10)"), "WSTRING");
    EXPECT_EQ(BaseTypeTable::normalize_name("INT"), "INT");
    // Without a closing parenthesis, the name is returned unchanged.
    EXPECT_EQ(BaseTypeTable::normalize_name("STRING(20"), "STRING(20");
    EXPECT_EQ(BaseTypeTable::remove_whitespace(" a\tb\n"), "ab");
    EXPECT_TRUE(BaseTypeTable::is_positive_integer_text("7"));
    // Zero, a leading sign and trailing letters are all rejected.
    EXPECT_FALSE(BaseTypeTable::is_positive_integer_text("0"));
    EXPECT_FALSE(BaseTypeTable::is_positive_integer_text("-5"));
    EXPECT_FALSE(BaseTypeTable::is_positive_integer_text("5x"));
}

// STRING sizes add one byte to the length: STRING(20) is 21 bytes and plain STRING, at 80
// characters, is 81. WSTRING doubles 81 to 162. The blank in "STRING (20)" is dropped from the
// stored name.
TEST(BaseTypeTable, EnsureDatatype)
{
    BaseTypeTable table;
    const struct {
        const char* name;
        bool ok;
        const char* stored;
        uint32_t size;
        int32_t kind;
        uint32_t id;
    } cases[] = {
        {"STRING (20)", true, "STRING(20)", 21, 4, 30},
        {"WSTRING", true, "WSTRING", 162, 4, 31},
        {"STRING", true, "STRING", 81, 4, 30},
        {"INT", true, "INT", 2, 2, 2},
        {"UDINT", true, "UDINT", 4, 3, 19},
        {"BOOL", true, "BOOL", 1, 1, 33},
        {"LTIME", true, "LTIME", 8, 11, 0xF0B000D3},
        {"string(20)", false, "", 0, 0, 0},
        {"STRING(abc)", false, "", 0, 0, 0},
        {"STRING(-5)", false, "", 0, 0, 0},
        {"STRING(0)", false, "", 0, 0, 0},
        {"WSTRING(1048577)", false, "", 0, 0, 0},
        {"REAL80", false, "", 0, 0, 0},
        {"MyStruct", false, "", 0, 0, 0},
    };
    // Failures cover lower case, non-numeric, negative or zero lengths, a WSTRING length above
    // 1048576, and names that are not base types. MyStruct is checked afterwards to show a failure
    // stores nothing.
    for (const auto& x : cases) {
        EXPECT_EQ(table.ensure_datatype(x.name), x.ok) << x.name;
        if (!x.ok) {
            continue;
        }
        const DatatypePtr d = table.get_datatype(x.stored);
        ASSERT_TRUE(d) << x.name;
        EXPECT_EQ(d->size, x.size) << x.name;
        EXPECT_EQ(d->kind, x.kind) << x.name;
        EXPECT_EQ(d->id, x.id) << x.name;
        // Every record that ensure_datatype creates carries entry flags 0x11 and the Complete
        // property bit.
        EXPECT_EQ(d->entryFlags, 0x11u);
        EXPECT_TRUE(d->propertyFlags & PropertyBit::Complete);
    }
    EXPECT_EQ(table.get_datatype("MyStruct"), nullptr);
    // The test expects the table's runtime to be marked pinned.
    EXPECT_TRUE(table.runtime()->pinned);
}

} // namespace base_type_table_test
} // namespace ZuvoOxa
