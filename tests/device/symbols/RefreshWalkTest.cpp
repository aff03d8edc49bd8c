// The refresh walk that fills a runtime's path sets from the attributes of its established
// symbols and of their datatypes' members, down through array elements, and stops at types
// that contain themselves.
#include "device/symbols/provider/OxaSymbolProvider.h"

#include <gtest/gtest.h>

namespace ZuvoOxa {
namespace refresh_walk_test {

// Wraps from_text so that the path-set lookups below stay short; the expected entries use the
// sanitized form, where an array index becomes empty brackets, as in MAIN.plant.cells[].x compared
// with MAIN.plant.cells[2].x.
SanitizedUniqueOxaPath s(const char* text) { return SanitizedUniqueOxaPath::from_text(text); }

// Every marker name gets an empty value, since the tests pass only names such as
// ZuvoSymbol.ReadOnly or ZuvoSymbol.Hide.
SymbolAttributes attributes(std::initializer_list<const char*> names)
{
    SymbolAttributes a;
    for (const char* name : names) {
        a.add(name, "");
    }
    return a;
}

class RefreshWalk : public ::testing::Test {
protected:
    // Registers a structure whose typeText equals its name, so it is not an alias of anything; id
    // and size are fixed because no test here depends on them.
    void structure(const std::string& name, std::vector<SubItem> members)
    {
        DatatypeEntry e;
        e.name = e.typeText = name;
        e.kind = ValueKind::Struct;
        e.id = 65;
        e.size = 8;
        e.subItems = std::move(members);
        provider_.insert_or_assign_datatype(runtime_, e, true);
    }
    // Registers a one-dimensional array, such as lower 1 and count 3 for indices 1 to 3;
    // compute_element_count runs after the dimension is pushed so that the entry's count includes
    // it.
    void array(const std::string& name, const std::string& element, std::int32_t lower, std::uint64_t count)
    {
        DatatypeEntry e;
        e.name = e.typeText = name;
        e.kind = ValueKind::Vector;
        e.array.dimensions.push_back({lower, count});
        e.array.baseType = element;
        e.array.compute_element_count();
        provider_.insert_or_assign_datatype(runtime_, e, true);
    }
    // The record is already established, valid and holds a handle, so refresh walks it as a
    // top-level symbol without any upload.
    void symbol(const char* path, const std::string& type, SymbolAttributes a = {})
    {
        SymbolInfo record;
        record.typeName = type;
        record.attributes = std::move(a);
        record.established = true;
        record.status = SymbolStatusValid;
        record.handle = 1;
        provider_.insert_or_assign_symbol(runtime_, UniqueOxaPath(path), record, true);
    }
    static SubItem member(const char* name, const char* type, SymbolAttributes a = {})
    {
        SubItem item;
        item.name = name;
        item.typeName = type;
        item.attributes = std::move(a);
        return item;
    }

    OxaSymbolProvider provider_;
    RuntimeConfig runtime_{"PLC1"};
};

TEST_F(RefreshWalk, MarksReachMembersOfArrayElements)
{
    structure("ST_Cell", {member("x", "INT", attributes({"ZuvoSymbol.ReadOnly"})), member("y", "INT"),
                          member("secret", "INT", attributes({"ZuvoSymbol.Hide"}))});
    array("ARRAY [1..3] OF ST_Cell", "ST_Cell", 1, 3);
    structure("ST_Plant", {member("cells", "ARRAY [1..3] OF ST_Cell"), member("on", "BOOL")});
    symbol("MAIN.plant", "ST_Plant");
    symbol("MAIN.hiddenPlant", "ST_Plant", attributes({"ZuvoSymbol.Hide"}));
    symbol("MAIN.shown", "ST_Plant", attributes({"ZuvoSymbol.ShowRecursively"}));

    // Whitelist is switched on only after the walk; the RuntimeConfig tests show that is_hidden
    // and shows_recursively read that flag when they are called.
    ASSERT_FALSE(provider_.refresh(runtime_).failed());
    RuntimeSettings settings = runtime_.settings();
    settings.flags |= RuntimeFlag::Whitelist;
    runtime_.set_settings(settings);

    // Index 2 matches through the sanitized entry MAIN.plant.cells[].x, so every element of the
    // array is read-only in x alone, not in y.
    EXPECT_TRUE(runtime_.is_read_only(UniqueOxaPath("MAIN.plant.cells[2].x")));
    EXPECT_FALSE(runtime_.is_read_only(UniqueOxaPath("MAIN.plant.cells[2].y")));
    EXPECT_TRUE(runtime_.is_hidden(UniqueOxaPath("MAIN.plant.cells[3].secret")));
    EXPECT_TRUE(runtime_.readOnly.entries().count(s("MAIN.plant.cells[].x")));
    // A hidden symbol contributes only its own path, even with read-only members below it.
    EXPECT_TRUE(runtime_.hidden.entries().count(s("MAIN.hiddenPlant")));
    EXPECT_FALSE(runtime_.readOnly.entries().count(s("MAIN.hiddenPlant.cells[].x")));
    // Shown recursively covers the whole structure; the rest is not shown in whitelist mode.
    EXPECT_TRUE(runtime_.shows_recursively(UniqueOxaPath("MAIN.shown.cells[1].y")));
    EXPECT_TRUE(runtime_.is_hidden(UniqueOxaPath("MAIN.plant.on")));
    EXPECT_FALSE(runtime_.is_hidden(UniqueOxaPath("MAIN.shown.on")));
    // The placeholder datatype exists after a refresh.
    EXPECT_NE(runtime_.datatypes.find(kPlaceholderDatatypeName, true), nullptr);
}

TEST_F(RefreshWalk, ReadOnlyTargetsOfPointersAreMarkedWithTheirMarkers)
{
    // ReadOnly sits on the datatype itself here, not on one of its members.
    DatatypeEntry target;
    target.name = target.typeText = "ST_Locked";
    target.kind = ValueKind::Struct;
    target.id = 65;
    target.attributes = attributes({"ZuvoSymbol.ReadOnly"});
    target.subItems.push_back(member("v", "INT"));
    provider_.insert_or_assign_datatype(runtime_, target, true);
    // The pointer type's name differs from its typeText, which names the pointee; the Pointer
    // entry flag is what makes the walk follow it.
    DatatypeEntry pointer;
    pointer.name = "POINTER TO ST_Locked";
    pointer.typeText = "ST_Locked";
    pointer.entryFlags |= EntryFlag::Pointer;
    pointer.kind = ValueKind::Int64;
    pointer.id = 20;
    pointer.size = 8;
    provider_.insert_or_assign_datatype(runtime_, pointer, true);
    symbol("MAIN.p", "POINTER TO ST_Locked");
    provider_.refresh(runtime_);
    // The pointer symbol goes into the indirect set and is not read-only itself; the mark applies
    // from the dereference MAIN.p^ downward, including the member v.
    EXPECT_TRUE(runtime_.in_indirect_set(UniqueOxaPath("MAIN.p")));
    EXPECT_FALSE(runtime_.is_read_only(UniqueOxaPath("MAIN.p")));
    EXPECT_TRUE(runtime_.is_read_only(UniqueOxaPath("MAIN.p^")));
    EXPECT_TRUE(runtime_.is_read_only(UniqueOxaPath("MAIN.p^.v")));
}

TEST_F(RefreshWalk, SelfContainingTypesAreReportedAndTheRestIsWalked)
{
    // There are three cycles: ST_Loop holds itself directly, ST_A reaches itself through ST_B and
    // an array of ST_A, and T_Arr1 and T_Arr2 are arrays of each other; ST_Fine has none.
    structure("ST_Loop", {member("next", "ST_Loop"), member("x", "INT", attributes({"ZuvoSymbol.ReadOnly"}))});
    structure("ST_A", {member("b", "ST_B")});
    structure("ST_B", {member("arr", "ARRAY [0..1] OF ST_A")});
    array("ARRAY [0..1] OF ST_A", "ST_A", 0, 2);
    array("T_Arr1", "T_Arr2", 0, 2);
    array("T_Arr2", "T_Arr1", 0, 2);
    structure("ST_Fine", {member("x", "INT", attributes({"ZuvoSymbol.ReadOnly"}))});
    symbol("MAIN.loop", "ST_Loop");
    symbol("MAIN.a", "ST_A");
    symbol("MAIN.arrays", "T_Arr1");
    symbol("MAIN.fine", "ST_Fine");

    // The walk returns a single error but does not stop at the first cycle: ST_Fine is still
    // marked, and so is the x beside the looping member of ST_Loop.
    const OxaError error = provider_.refresh(runtime_);
    EXPECT_EQ(error.code, 0x100022u);
    EXPECT_NE(error.message.find("contains itself"), std::string::npos) << error.message;
    EXPECT_TRUE(runtime_.is_read_only(UniqueOxaPath("MAIN.fine.x")));
    EXPECT_TRUE(runtime_.is_read_only(UniqueOxaPath("MAIN.loop.x")));

    // Each cycle is reported on its own.
    for (const char* path : {"MAIN.loop", "MAIN.a", "MAIN.arrays"}) {
        const SymbolInfoPtr record = runtime_.symbols.find(UniqueOxaPath(path), true);
        // Both table mutexes are taken, symbols first and then datatypes, before the direct call
        // to refresh_symbols, and they are released at the end of each pass.
        std::lock_guard symbols(runtime_.symbols.mutex);
        std::lock_guard datatypes(runtime_.datatypes.mutex);
        const OxaError one =
            provider_.refresh_symbols(runtime_, UniqueOxaPath(path), record->typeName, {}, false, false, false);
        EXPECT_EQ(one.code, 0x100022u) << path;
        // Each report names its own symbol path, so the message of one cycle holds the bracketed
        // MAIN. path.
        EXPECT_NE(one.message.find("[MAIN."), std::string::npos) << one.message;
    }
}

TEST_F(RefreshWalk, DeepButFiniteNestingIsBounded)
{
    // ST_0 to ST_80 form a chain of 81 structures with no cycle; the walk still stops it, with the
    // same code as a cycle but its own message.
    for (int i = 0; i < 80; ++i) {
        structure("ST_" + std::to_string(i), {member("inner", ("ST_" + std::to_string(i + 1)).c_str())});
    }
    structure("ST_80", {member("x", "INT")});
    symbol("MAIN.deep", "ST_0");
    const OxaError error = provider_.refresh(runtime_);
    EXPECT_EQ(error.code, 0x100022u);
    EXPECT_NE(error.message.find("nested more deeply"), std::string::npos) << error.message;
}

} // namespace refresh_walk_test
} // namespace ZuvoOxa
