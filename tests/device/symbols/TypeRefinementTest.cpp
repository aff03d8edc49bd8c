/*
 * Checks the free functions that derive datatype facts from type text. string_type_size computes
 * byte sizes of STRING and WSTRING declarations, and parse_type_range_attributes turns an
 * INT(a..b) name into border attributes. normalize_datatype_entry and strip_pointer_prefix drop
 * the POINTER TO prefix, and refine_datatype fills in the size, kind and id of stored datatypes by
 * name. The store helper writes bare entries straight into a RuntimeConfig's table so that
 * refine_datatype has something to complete.
 */
#include "device/symbols/types/TypeRefinement.h"

#include <gtest/gtest.h>

namespace ZuvoOxa {
namespace type_refinement_test {

TEST(TypeRefinement, StringTypeSizes)
{
    // clang-format off
    const struct { const char* text; uint32_t id; std::optional<uint32_t> size; } cases[] = {
        {"STRING(80)", 30, 81u},     {"WSTRING(80)", 31, 162u},   {"STRING[10]", 30, 11u},
        {"INT", 2, {}},              {"STRING(abc)", 30, {}},     {"STRING(-5)", 30, {}},
        {"STRING(0)", 30, {}},       {"STRING(1048576)", 30, 1048577u}, {"STRING(1048577)", 30, {}},
        {"STRING(4294967295)", 30, {}}, {"STRING(20", 30, {}},   {"STRING( 20)", 30, {}},
    };
    // clang-format on
    for (const auto& x : cases) {
        // Besides the cases shared with the provider test, a length of 0, a value beyond 32 bits,
        // an unclosed parenthesis and a space before the number all give no size.
        EXPECT_EQ(string_type_size(x.text, x.id), x.size) << x.text;
    }
}

TEST(TypeRefinement, RangeAttributesAndPointerPrefixes)
{
    DatatypeEntry e;
    e.name = "INT(0..100)";
    e.id = 2;
    // For the integer id 2, the numbers on either side of ".." become the lower and upper border.
    parse_type_range_attributes(e);
    ASSERT_TRUE(e.attributes.lower_border());
    EXPECT_EQ(e.attributes.lower_border()->get(), "0");
    EXPECT_EQ(e.attributes.upper_border()->get(), "100");
    parse_type_range_attributes(e); // borders already there: nothing more
    EXPECT_EQ(e.attributes.size(), 2u);

    const struct {
        const char* name;
        uint32_t id;
    } untouched[] = {{"INT(0..100", 2}, {"INT(5)", 2}, {"REAL(0..1)", 4}};
    for (const auto& x : untouched) {
        DatatypeEntry u;
        u.name = x.name;
        u.id = x.id;
        // An unclosed range, a single number, or the REAL id 4 leave the attributes empty.
        parse_type_range_attributes(u);
        EXPECT_TRUE(u.attributes.empty()) << x.name;
    }

    DatatypeEntry p;
    p.name = p.typeText = "POINTER TO MyType";
    p.entryFlags |= EntryFlag::Pointer;
    normalize_datatype_entry(p);
    EXPECT_EQ(p.typeText, "MyType");

    DatatypeEntry s;
    s.name = "POINTER TO INT";
    s.size = 8;
    s.entryFlags |= EntryFlag::Pointer;
    s.strip_pointer_prefix();
    EXPECT_EQ(s.typeText, "INT");
    EXPECT_EQ(s.kind, 9);
    EXPECT_EQ(s.id, 20u);
}

// Zero defaults leave size, kind and id for refine_datatype to fill.
void store(RuntimeConfig& runtime, const std::string& name, uint32_t size = 0, int32_t kind = 0, uint32_t id = 0)
{
    DatatypeEntry e;
    e.name = e.typeText = name;
    e.size = size;
    e.kind = kind;
    e.id = id;
    runtime.datatypes.insert_or_assign(name, std::make_shared<const Datatype>(std::move(e)), true);
}

TEST(TypeRefinement, RefineDatatype)
{
    RuntimeConfig runtime;
    for (const char* name : {"STRING(20)", "WSTRING(20)", "UDINT", "INT", "ARRAY [0..9] OF INT", "STRING(abc)"}) {
        store(runtime, name);
    }
    // BOOL is stored complete, so BOOL (VAR_IN_OUT) can end with the same size, kind and id.
    store(runtime, "BOOL", 1, 1, 33);
    store(runtime, "BOOL (VAR_IN_OUT)");
    store(runtime, "UDINT2", 2);
    for (const std::string& name : runtime.datatypes.names()) {
        // Each stored name is refined in place; an unknown name such as Missing creates nothing.
        refine_datatype(runtime, name, true);
    }
    refine_datatype(runtime, "Missing", true);
    EXPECT_EQ(runtime.datatypes.find("Missing", true), nullptr);

    // clang-format off
    const struct { const char* name; uint32_t size; int32_t kind; uint32_t id; } cases[] = {
        {"STRING(20)", 21, 4, 30}, {"WSTRING(20)", 42, 4, 31}, {"UDINT", 4, 3, 19}, {"INT", 2, 2, 2},
        {"ARRAY [0..9] OF INT", 0, 0, 0}, {"STRING(abc)", 0, 4, 30}, {"BOOL (VAR_IN_OUT)", 1, 1, 33},
        {"UDINT2", 2, 0, 0},
    };
    // clang-format on
    for (const auto& x : cases) {
        // Known scalar and string names receive size, kind and id; the array and UDINT2 keep
        // zeros, STRING(abc) gets kind and id but no size, and BOOL (VAR_IN_OUT) ends with the
        // values of BOOL.
        const DatatypePtr d = runtime.datatypes.find(x.name, true);
        ASSERT_TRUE(d) << x.name;
        EXPECT_EQ(d->name, x.name);
        EXPECT_EQ(d->size, x.size) << x.name;
        EXPECT_EQ(d->kind, x.kind) << x.name;
        EXPECT_EQ(d->id, x.id) << x.name;
    }
}

} // namespace type_refinement_test
} // namespace ZuvoOxa
