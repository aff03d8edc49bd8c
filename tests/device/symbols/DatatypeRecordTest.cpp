/*
 * Builds Datatype records from DatatypeEntry values and checks what each record derives. That
 * includes entry flags, property bits, a name-sorted index of members, lookups of members and
 * methods, alias and byte-swap tests, and a consistency check. Each case builds a record or calls
 * an entry helper and compares the result with fixed numbers. The last test checks that copying a
 * SymbolInfo carries its optional access.
 */
#include "device/symbols/records/Datatype.h"
#include "device/symbols/records/SymbolInfo.h"

#include <gtest/gtest.h>

namespace ZuvoOxa {
namespace datatype_record_test {

// Builds an INT member with the given name. All its other fields are the same on every call.
SubItem member(const char* name) { return SubItem{name, "INT", 0, 2}; }

TEST(DatatypeRecord, BuiltFromNewEntry)
{
    const Datatype d{DatatypeEntry{}};
    // A record built from a default entry has entry flags 0x10 and no property bits.
    EXPECT_EQ(d.entryFlags, 0x10u);
    EXPECT_TRUE(d.subItems.empty());
    EXPECT_EQ(d.propertyFlags, DatatypeEntry{}.property_flags());
    EXPECT_EQ(d.propertyFlags, 0);
}

TEST(DatatypeRecord, CompleteFlagRoundTrips)
{
    DatatypeEntry e;
    e.name = "INT";
    e.typeText = "INT";
    e.complete = true;
    e.kind = 2;
    e.id = 2;
    e.size = 2;
    const Datatype d(std::move(e));
    EXPECT_TRUE(d.propertyFlags & PropertyBit::Complete);
    // to_entry keeps the Complete bit as the entry's complete flag, so rebuilding the record gives
    // the same property bits.
    const DatatypeEntry back = d.to_entry();
    EXPECT_TRUE(back.complete);
    EXPECT_EQ(Datatype(back).propertyFlags, d.propertyFlags);
}

TEST(DatatypeRecord, MembersByNameAndLookups)
{
    DatatypeEntry e;
    e.name = "ST";
    e.kind = 7;
    e.subItems = {member("b"), member("a"), member("c")};
    e.methods = {MethodInfo{"m"}};
    const Datatype d(std::move(e));
    // subItemsByName lists member indices in name order. Members b, a, c sort as a (index 1), b
    // (index 0), c (index 2).
    EXPECT_EQ(d.subItemsByName, (std::vector<uint64_t>{1, 0, 2}));
    ASSERT_NE(d.find_subitem("c"), nullptr);
    EXPECT_EQ(d.find_subitem("c"), &d.subItems[2]);
    // Trailing ^ and ` markers are ignored in lookups, so a^` finds a. x^ still finds nothing.
    EXPECT_EQ(d.find_subitem("x^"), nullptr);
    EXPECT_EQ(d.find_subitem("a^`"), &d.subItems[1]);
    EXPECT_EQ(d.find_method("m^"), &d.methods[0]);
    EXPECT_EQ(d.find_property("x"), nullptr);
}

TEST(DatatypeRecord, PropertyBits)
{
    // clang-format off
    const struct {
        const char* label;
        DatatypeEntry entry;
        DatatypeProperty expected;
    } cases[] = {
        {"small enum", [] { DatatypeEntry e; e.size = 2; e.enumValues = {{1, "A"}}; return e; }(), 0x1},
        {"large enum", [] { DatatypeEntry e; e.size = 8; e.enumValues = {{1, "A"}}; return e; }(), 0},
        {"reference", [] { DatatypeEntry e; e.entryFlags = 0x2; return e; }(), 0x2 | 0x4 | 0x8},
        {"pointer", [] { DatatypeEntry e; e.entryFlags = 0x4; return e; }(), 0x2 | 0x4},
        {"0x80", [] { DatatypeEntry e; e.entryFlags = 0x80; return e; }(), 0x2 | 0x8},
        {"0x100", [] { DatatypeEntry e; e.entryFlags = 0x100; return e; }(), 0x2},
        {"alias", [] { DatatypeEntry e; e.entryFlags = 0x200; return e; }(), 0x10},
        {"bit", [] { DatatypeEntry e; e.name = "BIT"; e.id = 33; e.kind = 1; return e; }(), 0x20},
        {"bit array", [] { DatatypeEntry e; e.name = "BIT"; e.id = 33; e.kind = 5; return e; }(), 0},
        {"array of INT",
         [] { DatatypeEntry e; e.kind = 5; e.size = 20; e.array.baseType = "INT"; e.array.dimensions = {{0, 10}}; return e; }(),
         0x40 | 0x80},
        {"array of INT wrong size",
         [] { DatatypeEntry e; e.kind = 5; e.id = 2; e.size = 30; e.array.baseType = "INT"; e.array.dimensions = {{0, 10}}; return e; }(),
         0},
        {"structure", [] { DatatypeEntry e; e.kind = 7; e.subItems = {member("a")}; return e; }(), 0x40 | 0x80},
        {"pointer to structure", [] { DatatypeEntry e; e.kind = 7; e.entryFlags = 0x4; e.subItems = {member("a")}; return e; }(), 0x2 | 0x4 | 0x40},
        {"alias marks", [] { DatatypeEntry e; e.entryFlags = 0x1000 | 0x2000; return e; }(), 0x200 | 0x400},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Entry flag 0x2 gives 0x2|0x4|0x8, and 0x4 gives 0x2|0x4. An enum gets 0x1 at size 2 but
        // not at size 8. An INT array earns 0x40|0x80 only when its size of 20 equals 10 elements
        // of 2 bytes. A structure with the pointer flag loses 0x80. BIT gets 0x20 only with kind
        // 1.
        EXPECT_EQ(c.entry.property_flags(), c.expected) << c.label;
    }
}

TEST(DatatypeRecord, AliasTestsAndSwap)
{
    DatatypeEntry arr;
    arr.name = "A";
    arr.typeText = "ARRAY [0..1] OF INT";
    arr.kind = 5;
    // A type text unlike the name makes an alias, unless the record is an array or has entry flag
    // 0x100.
    EXPECT_FALSE(Datatype(arr).is_alias());
    DatatypeEntry alias;
    alias.name = "MyInt";
    alias.typeText = "INT";
    EXPECT_TRUE(Datatype(alias).is_alias());
    alias.entryFlags |= 0x100;
    EXPECT_FALSE(Datatype(alias).is_alias());

    DatatypeEntry w;
    w.id = 18;
    SymbolAttributes swap;
    swap.add("KavSwapWord", "");
    // With the KavSwapWord attribute, id 18 needs swapping and id 2 does not.
    EXPECT_TRUE(Datatype(w).needs_byte_swap(swap));
    w.id = 2;
    EXPECT_FALSE(Datatype(w).needs_byte_swap(swap));
}

TEST(DatatypeRecord, SignaturesAndCounts)
{
    MethodInfo m;
    m.parameters = {{"b", "INT", 1}, {"a", "REAL", 1}, {"c", "ARRAY [1..<3>] OF INT", 2}};
    // Parameters are listed sorted by name, and the one whose third field is 2 is marked OUT. The
    // array range is rewritten as in path text. A method without parameters shows VOID inside the
    // parentheses and its return type before them.
    EXPECT_EQ(m.signature(), "VOID(a : REAL, b : INT, c : OUT ARRAY (1..3) OF INT)");
    EXPECT_TRUE(m.has_output_parameter());
    MethodInfo none{"n", "BOOL"};
    EXPECT_EQ(none.signature(), "BOOL(VOID)");
    PropertyInfo p{"p", "INT"};
    p.hasGetter = true;
    EXPECT_EQ(p.signature(), "INT(VOID)");
    ArrayInfo a;
    a.dimensions = {{1, 2}, {-1, 3}};
    // Each dimension holds a lower bound and a count, so 2 × 3 = 6 elements. The second
    // dimension's upper bound is -1 + 3 - 1 = 1, and no dimensions give 0 elements.
    EXPECT_EQ(a.compute_element_count(), 6u);
    EXPECT_EQ(a.upper_bound(1), 1);
    EXPECT_EQ(ArrayInfo().compute_element_count(), 0u);
}

TEST(DatatypeRecord, Consistency)
{
    // clang-format off
    const struct { const char* label; DatatypeEntry entry; bool consistent; } cases[] = {
        {"plain INT", [] { DatatypeEntry e; e.kind = 2; e.id = 2; e.size = 2; return e; }(), true},
        {"kind differs from id", [] { DatatypeEntry e; e.kind = 3; e.id = 2; return e; }(), false},
        {"negative size", [] { DatatypeEntry e; e.size = 0x80000000u; return e; }(), false},
        {"enum with values", [] { DatatypeEntry e; e.kind = 2; e.enumValues = {{1, "A"}}; return e; }(), true},
        {"structure with enum values", [] { DatatypeEntry e; e.kind = 7; e.enumValues = {{1, "A"}}; return e; }(), false},
        {"array with members", [] { DatatypeEntry e; e.kind = 5; e.id = 2; e.subItems = {member("a")}; return e; }(), false},
        {"plain with base type", [] { DatatypeEntry e; e.array.baseType = "INT"; return e; }(), false},
        {"array of INT", [] { DatatypeEntry e; e.kind = 5; e.id = 2; e.array.baseType = "INT"; return e; }(), true},
    };
    // clang-format on
    for (const auto& c : cases) {
        // A record is inconsistent when its kind disagrees with its id, its size has the top bit
        // set, a structure has enum values, an array has members, or a non-array has a base type.
        EXPECT_EQ(Datatype(c.entry).is_consistent(), c.consistent) << c.label;
    }
}

TEST(SymbolInfoRecord, CopyCarriesAccess)
{
    SymbolInfo with;
    with.access = SymbolAccess{true, false, SymbolAccess::Property, UniqueOxaPath("MAIN.p")};
    SymbolInfo without;
    // Copy assignment carries the optional access along with its path, and assigning a default
    // record clears it.
    without = with;
    ASSERT_TRUE(without.access.has_value());
    EXPECT_EQ(without.access->devicePath.str(), "MAIN.p");
    with = SymbolInfo{};
    EXPECT_FALSE(with.access.has_value());
}

} // namespace datatype_record_test
} // namespace ZuvoOxa
