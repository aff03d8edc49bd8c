/*
 * Tests RuntimeConfig and its helpers with no device: prefix coverage in PathSet, the hidden,
 * read-only and whitelist queries, symbol validity and established marks, alias marking of
 * datatypes including cycles, the placeholder datatype and table snapshots, copy and assignment,
 * RuntimeSettings equality and FIFO eviction in ResolvedPathCache. Each test fills its tables
 * directly through insert_or_assign, with no provider involved.
 */
#include "device/symbols/errors/QirAddress.h"
#include "device/symbols/runtime/RuntimeConfig.h"

#include <gtest/gtest.h>

namespace ZuvoOxa {
namespace runtime_config_test {

SanitizedUniqueOxaPath s(const char* text) { return SanitizedUniqueOxaPath::from_text(text); }

// An entry covers itself and any path that goes on after it with '.', '^', '`' or '[', but not a
// longer name that only shares its text, such as MAIN.ab, nor a parent such as MAIN.
TEST(PathSet, ContainsPrefix)
{
    PathSet set;
    set.insert(s("MAIN.a"));
    set.insert(s("MAIN.arr[]"));
    set.insert(s("MAIN.fb#m"));
    // The empty entry covers nothing, not even the empty path.
    set.insert(s(""));
    const struct {
        const char* path;
        bool covered;
    } cases[] = {
        {"MAIN.a", true},
        {"MAIN.a.b", true},
        {"MAIN.a^", true},
        {"MAIN.a`.x", true},
        // Elements of an array that is in the set are covered too.
        {"MAIN.a[]", true},
        {"MAIN.a[].b", true},
        {"MAIN.arr[].x", true},
        {"MAIN.ab", false},
        {"MAIN.fb#m", true},
        {"MAIN.fb#m2", false},
        {"MAIN", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(set.contains_prefix(s(c.path)), c.covered) << c.path;
    }
    // Only parents as long as the longest entry are looked up: a long path below an entry is
    // still covered, one beside it is not, and after clear() nothing is.
    std::string below = "MAIN.arr[]";
    std::string beside = "MAIN.arrx";
    // Both paths grow past 10000 characters; below starts with the entry MAIN.arr[], while beside
    // starts with MAIN.arrx, which is not in the set.
    while (below.size() < 10000) {
        below += ".x[]";
        beside += ".x[]";
    }
    EXPECT_TRUE(set.contains_prefix(s(below.c_str())));
    EXPECT_FALSE(set.contains_prefix(s(beside.c_str())));
    set.insert(s(beside.c_str()));
    // Inserting the long entry raises the length bound, so a child of it is now found.
    EXPECT_TRUE(set.contains_prefix(s((beside + ".y").c_str())));
    set.clear();
    EXPECT_FALSE(set.contains_prefix(s(below.c_str())));
    EXPECT_FALSE(set.contains_prefix(s("MAIN.a")));
}

TEST(RuntimeConfig, HiddenReadOnlyAndWhitelist)
{
    RuntimeConfig runtime("PLC1");
    // notShown and showRecursively take effect only in whitelist mode: MAIN.n is hidden and MAIN.s
    // shows recursively only after the flag is set, while hidden, readOnly and indirect work in
    // both modes.
    runtime.notShown.insert(s("MAIN.n"));
    runtime.hidden.insert(s("MAIN.h"));
    runtime.readOnly.insert(s("MAIN.arr"));
    runtime.showRecursively.insert(s("MAIN.s"));
    runtime.indirect.insert(s("MAIN.p"));
    EXPECT_FALSE(runtime.is_hidden(UniqueOxaPath("MAIN.n")));
    EXPECT_TRUE(runtime.is_hidden(UniqueOxaPath("MAIN.h.x")));
    EXPECT_FALSE(runtime.shows_recursively(UniqueOxaPath("MAIN.s")));
    EXPECT_TRUE(runtime.is_read_only(UniqueOxaPath("MAIN.arr[3].x")));
    EXPECT_TRUE(runtime.in_indirect_set(UniqueOxaPath("MAIN.p^")));
    RuntimeSettings s = runtime.settings();
    s.flags |= RuntimeFlag::Whitelist;
    runtime.set_settings(s);
    EXPECT_TRUE(runtime.is_hidden(UniqueOxaPath("MAIN.n")));
    EXPECT_TRUE(runtime.shows_recursively(UniqueOxaPath("MAIN.s.y")));
    EXPECT_EQ(runtime.settings().name, "PLC1");
    // set_state_bits sets flag_bit0 and leaves flag_bit2 clear; the later Bit2 change is made on
    // the copy s and never reaches runtime.
    runtime.set_state_bits();
    EXPECT_TRUE(runtime.settings().flag_bit0());
    EXPECT_FALSE(runtime.settings().flag_bit2());
    s = runtime.settings();
    s.flags |= RuntimeFlag::Bit2;
    EXPECT_TRUE(s.flag_bit2());
}

// Builds a shared record with only status and handle set, which is all the validity checks below
// need.
SymbolInfoPtr record(uint32_t status, uint32_t handle = 1)
{
    auto r = std::make_shared<SymbolInfo>();
    r->status = status;
    r->handle = handle;
    return r;
}

TEST(RuntimeConfig, SymbolValidityAndEstablished)
{
    RuntimeConfig runtime;
    // Only paths that go on below the failed MAIN (.x, [1], #m) are invalid; MAIN itself, the bare
    // trailing dot, unrelated names and the empty path all count as valid.
    runtime.symbols.insert_or_assign(UniqueOxaPath("MAIN"), record(SymbolStatusHandleFailed), true);
    const struct {
        const char* path;
        bool valid;
    } cases[] = {{"MAIN.x", false}, {"MAIN.", true},   {"MAIN", true},     {"", true},
                 {".x", true},      {"OTHER.x", true}, {"MAIN[1]", false}, {"MAIN#m", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(runtime.is_symbol_valid(UniqueOxaPath(c.path), true), c.valid) << c.path;
    }

    RuntimeConfig two;
    two.symbols.insert_or_assign(UniqueOxaPath("MAIN.a"), record(SymbolStatusValid), true);
    two.symbols.insert_or_assign(UniqueOxaPath("MAIN.a.b"), record(SymbolStatusValid), true);
    // Only MAIN.a becomes established, because MAIN.a.b lies under it, yet MAIN.a.b stays a valid
    // symbol; the failed MAIN in runtime is not valid.
    two.mark_established_symbols();
    EXPECT_NE(two.established_symbol(UniqueOxaPath("MAIN.a")), nullptr);
    EXPECT_EQ(two.established_symbol(UniqueOxaPath("MAIN.a.b")), nullptr);
    EXPECT_TRUE(two.has_valid_symbol(UniqueOxaPath("MAIN.a.b")));
    EXPECT_FALSE(runtime.has_valid_symbol(UniqueOxaPath("MAIN")));
}

// Builds the entry, lets more adjust any field, then stores it as an immutable shared Datatype
// under name.
DatatypePtr store(RuntimeConfig& runtime, const char* name, const char* typeText, OxaValueKind kind = 0,
                  std::function<void(DatatypeEntry&)> more = {})
{
    DatatypeEntry e;
    e.name = name;
    e.typeText = typeText;
    e.kind = kind;
    if (more) {
        more(e);
    }
    auto d = std::make_shared<const Datatype>(std::move(e));
    runtime.datatypes.insert_or_assign(name, d, true);
    return d;
}

TEST(RuntimeConfig, MarkAliasDatatypes)
{
    RuntimeConfig runtime;
    // Aliases of the enum and of the structure get Alias, an alias of P, which has entry flag 0x4,
    // gets AliasPointer, and an alias of an alias gets AliasChain; an unknown target or a
    // self-reference leaves the flags at 0.
    store(runtime, "E", "E", 2, [](DatatypeEntry& e) {
        e.enumValues = {{0, "A"}};
        e.size = 2;
    });
    store(runtime, "AliasE", "E", 2, [](DatatypeEntry& e) { e.size = 2; });
    store(runtime, "ST", "ST", 7, [](DatatypeEntry& e) { e.subItems = {SubItem{"a", "INT"}}; });
    store(runtime, "AliasST", "ST");
    store(runtime, "P", "INT", 0, [](DatatypeEntry& e) { e.entryFlags |= 0x4; });
    store(runtime, "AliasP", "P");
    store(runtime, "Missing", "Nowhere");
    store(runtime, "Same", "Same");
    store(runtime, "AliasOfAlias", "AliasE");
    EXPECT_FALSE(runtime.mark_alias_datatypes().failed());
    const auto flags = [&](const char* name) { return runtime.datatypes.find(name, true)->propertyFlags; };
    EXPECT_TRUE(flags("AliasE") & PropertyBit::Alias);
    EXPECT_TRUE(flags("AliasST") & PropertyBit::Alias);
    EXPECT_TRUE(flags("AliasP") & PropertyBit::AliasPointer);
    EXPECT_EQ(flags("Missing"), 0);
    EXPECT_EQ(flags("Same"), 0);
    EXPECT_TRUE(flags("AliasOfAlias") & PropertyBit::AliasChain);
    // An alias chain keeps its own kind of 0 rather than taking the kind of the entry at its end.
    EXPECT_EQ(runtime.datatypes.find("AliasOfAlias", true)->kind, 0);
}

TEST(RuntimeConfig, CyclicAliasChainIsReported)
{
    RuntimeConfig runtime;
    // A, B and C lead round to each other, which is reported with the same code as a cycle in the
    // refresh walk, while Fine is left alone.
    store(runtime, "A", "B");
    store(runtime, "B", "C");
    store(runtime, "C", "A");
    store(runtime, "Fine", "INT");
    const OxaError error = runtime.mark_alias_datatypes();
    EXPECT_EQ(error.code, 0x100022u);
    EXPECT_NE(error.message.find("leads back to itself"), std::string::npos) << error.message;

    // A long chain without a loop is marked whatever the order of the walk.
    RuntimeConfig longChain;
    // T0 to T99 each alias the next name, and T100 names INT, which is not stored; T0 to T98 get
    // AliasChain, but T99, whose target leads only to the unstored INT, keeps flags 0.
    for (int i = 0; i < 100; ++i) {
        store(longChain, ("T" + std::to_string(i)).c_str(), ("T" + std::to_string(i + 1)).c_str());
    }
    store(longChain, "T100", "INT");
    EXPECT_FALSE(longChain.mark_alias_datatypes().failed());
    for (int i = 0; i < 99; ++i) {
        EXPECT_TRUE(longChain.datatypes.find("T" + std::to_string(i), true)->propertyFlags & PropertyBit::AliasChain)
            << i;
    }
    EXPECT_EQ(longChain.datatypes.find("T99", true)->propertyFlags, 0);
}

TEST(RuntimeConfig, PlaceholderAndSnapshot)
{
    RuntimeConfig runtime;
    // Repeated calls return the same shared pointer, an entry of size 0 with entry flags 0x10.
    const DatatypePtr p = runtime.placeholder_datatype(true);
    EXPECT_EQ(p, runtime.placeholder_datatype(true));
    EXPECT_EQ(p->name, kPlaceholderDatatypeName);
    EXPECT_EQ(p->size, 0u);
    EXPECT_EQ(p->entryFlags, 0x10u);
    runtime.symbols.insert_or_assign(UniqueOxaPath("X"), record(SymbolStatusValid), true);
    // The snapshot holds the same placeholder pointer and the one symbol inserted before the call.
    runtime.snapshot_tables();
    EXPECT_EQ(runtime.snapshotDatatypes.find(kPlaceholderDatatypeName, true), p);
    EXPECT_EQ(runtime.snapshotSymbols.size(), 1u);
}

TEST(RuntimeConfig, CopySharesLocksNotTables)
{
    // A copy starts with empty tables and an empty settings name but shares the instance id and
    // both mutex pointers, and it keeps sumSupported; a fresh RuntimeConfig gets a new id, and
    // assignment takes the id but keeps the target's own settings name.
    RuntimeConfig original("PLC");
    original.sumSupported = false;
    original.symbols.insert_or_assign(UniqueOxaPath("X"), record(SymbolStatusValid), true);
    const RuntimeConfig copy(original);
    EXPECT_EQ(copy.symbols.size(), 0u);
    EXPECT_EQ(copy.settings().name, "");
    EXPECT_EQ(copy.instance_id(), original.instance_id());
    EXPECT_EQ(copy.pathSetMutex, original.pathSetMutex);
    EXPECT_EQ(copy.settingsMutex, original.settingsMutex);
    EXPECT_FALSE(copy.sumSupported);
    EXPECT_NE(RuntimeConfig().instance_id(), original.instance_id());

    RuntimeConfig assigned("Other");
    assigned = original;
    EXPECT_EQ(assigned.instance_id(), original.instance_id());
    EXPECT_EQ(assigned.settings().name, "Other");
}

TEST(RuntimeSettings, Equality)
{
    // Equality ignores the flag bits 0x3 but not 0x8, and any change to the netId or the port
    // makes the settings unequal.
    RuntimeSettings a;
    a.name = "PLC";
    a.target = make_qir_addr(parse_qir_net_id("1.2.3.4.1.1"), 851);
    RuntimeSettings b = a;
    b.flags = 0x3;
    EXPECT_EQ(a, b);
    b.flags = 0x8;
    EXPECT_NE(a, b);
    b = a;
    // An address change is a change of the runtime.
    b.target.netId = parse_qir_net_id("1.2.3.5.1.1");
    EXPECT_NE(a, b);
    b = a;
    b.target.port = 852;
    EXPECT_NE(a, b);
}

TEST(ResolvedPathCache, FifoLimitAndFailures)
{
    // With a limit of 2, inserting a again returns a value but does not move it forward, so adding
    // c evicts a; drop_failed then removes b, whose error code is nonzero, leaving only c.
    ResolvedPathCache cache(2);
    const auto p = [](const char* t) { return UnqualifiedOxaPath(t); };
    cache.insert(p("a"), {UniqueOxaPath("a")});
    cache.insert(p("b"), {UniqueOxaPath("b"), {0x100036, "x."}});
    EXPECT_TRUE(cache.insert(p("a"), {UniqueOxaPath("a2")}).has_value());
    cache.insert(p("c"), {UniqueOxaPath("c")});
    EXPECT_FALSE(cache.find(p("a")).has_value());
    EXPECT_EQ(cache.find(p("c"))->path.str(), "c");
    cache.drop_failed();
    EXPECT_FALSE(cache.find(p("b")).has_value());
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(RuntimeConfig().pathCache.limit(), ResolvedPathCache::kDefaultLimit);
}

} // namespace runtime_config_test
} // namespace ZuvoOxa
