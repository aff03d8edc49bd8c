// The symbol provider: runtime and user-symbol registries, settings, table operations, datatype
// lookup with decorations, the type-string parse of uploaded entries, and the completion of
// datatypes after an upload.
#include "device/sim/SimSymbolEntry.h"
#include "device/symbols/provider/OxaSymbolProvider.h"
#include "tests/device/symbols/DatatypeBuilders.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ZuvoOxa {
namespace symbol_provider_test {

// Exercises the symbol provider without a device. Runtimes sit in a registry keyed by name:
// get_runtime creates or returns a shared RuntimeConfig, unregister_runtime and register_runtime
// hand back the handles the old runtime held, and pinned entries stay unless removal is forced.
// Symbol and datatype tables live inside each RuntimeConfig and are reached through the provider,
// with a flag saying whether the call takes the table's mutex. Datatype lookups can add per-path
// decorations, parse_type_string turns an uploaded entry into a symbol record plus a datatype, and
// finish_refresh completes datatypes and prunes failed path-cache entries once an upload is done.
// The helper s builds sanitized paths for the decoration sets.
SanitizedUniqueOxaPath s(const char* text) { return SanitizedUniqueOxaPath::from_text(text); }

using testing::plain_entry;

TEST(SymbolProviderRegistry, RuntimesAreSharedPinnedAndReplaced)
{
    OxaSymbolProvider provider;
    // get_runtime creates the runtime on first use and returns the same shared object on later
    // calls; the second argument is the pinned flag, false here.
    const RuntimeConfigPtr a = provider.get_runtime("PLC1", false);
    EXPECT_EQ(provider.get_runtime("PLC1", false), a);
    EXPECT_EQ(provider.first_runtime_name(), "PLC1");

    SymbolInfo valid;
    valid.status = SymbolStatusValid;
    valid.handle = 77;
    // The trailing true takes the table's mutex; handle 77 is what unregister_runtime reports back
    // in removed.handles, together with the settings of the runtime it dropped.
    provider.insert_or_assign_symbol(*a, UniqueOxaPath("MAIN.x"), valid, true);
    const UnregisteredRuntime removed = provider.unregister_runtime("PLC1", false);
    EXPECT_EQ(removed.handles, std::vector<uint32_t>{77});
    EXPECT_EQ(removed.settings.name, "PLC1");
    // After unregistering, get_runtime builds a new runtime whose instance id differs from the id
    // of a.
    const RuntimeConfigPtr b = provider.get_runtime("PLC1", false);
    EXPECT_NE(b, a);
    EXPECT_NE(b->instance_id(), a->instance_id());

    // A pinned runtime stays unless forced, but still reports its handles.
    const RuntimeConfigPtr pinned = provider.get_runtime("BASE", true);
    provider.insert_or_assign_symbol(*pinned, UniqueOxaPath("MAIN.y"), valid, true);
    // Without force the pinned runtime is not removed, yet its one handle is still listed in the
    // result.
    EXPECT_EQ(provider.unregister_runtime("BASE", false).handles.size(), 1u);
    EXPECT_EQ(provider.get_runtime("BASE", false), pinned);
    // Passing true forces removal, so the next get_runtime makes a new object under BASE.
    provider.unregister_runtime("BASE", true);
    EXPECT_NE(provider.get_runtime("BASE", false), pinned);

    // register_runtime: a fresh, empty runtime under the same settings; the old handles return.
    provider.insert_or_assign_symbol(*b, UniqueOxaPath("MAIN.z"), valid, true);
    // b is still registered as PLC1 and holds MAIN.z with handle 77; its port is changed to 851
    // before it is re-registered.
    RuntimeSettings settings = b->settings();
    settings.target.port = 851;
    b->set_settings(settings);
    // Unlike the unregister path above, the new runtime keeps the instance id of b and the port
    // set just before, but no symbols or datatypes; the returned handles are the 77 stored for
    // MAIN.z.
    const RegisteredRuntime replaced = provider.register_runtime(b, true, true);
    EXPECT_EQ(replaced.handles, std::vector<uint32_t>{77});
    EXPECT_EQ(provider.get_runtime("PLC1", false), replaced.runtime);
    EXPECT_EQ(replaced.runtime->settings().target.port, 851);
    EXPECT_EQ(replaced.runtime->instance_id(), b->instance_id());
    EXPECT_TRUE(replaced.runtime->registerFlag.load());
    EXPECT_EQ(replaced.runtime->symbols.size(), 0u);
    EXPECT_EQ(provider.datatype_count("PLC1"), 0u);

    // The registry key wins over a name the settings carry.
    settings.name = "OTHER";
    // set_settings does not rename a registered runtime: the name comes back as the key, and
    // NamedByRegistry is set in the flags.
    replaced.runtime->set_settings(settings);
    const RuntimeSettings renamed = provider.get_runtime("PLC1", false)->settings();
    EXPECT_EQ(renamed.name, "PLC1");
    EXPECT_TRUE(renamed.flags & RuntimeFlag::NamedByRegistry);
}

TEST(SymbolProviderRegistry, NamesAndErase)
{
    OxaSymbolProvider provider;
    EXPECT_TRUE(provider.runtime_names().empty());
    provider.get_runtime("PLC1", false);
    const RuntimeConfigPtr pinned = provider.get_runtime("BASE", true);
    // The names are sorted before comparing, so the test does not depend on the order the registry
    // yields them in.
    std::vector<std::string> names = provider.runtime_names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"BASE", "PLC1"}));

    EXPECT_TRUE(provider.erase_runtime("PLC1"));
    // A second erase of the same name reports false because the entry is already gone.
    EXPECT_FALSE(provider.erase_runtime("PLC1"));
    EXPECT_TRUE(provider.erase_runtime("BASE")) << "erasing does not look at the pinned flag";
    EXPECT_TRUE(provider.runtime_names().empty());
    // With the registry empty, first_runtime_name tests false.
    EXPECT_FALSE(provider.first_runtime_name());
    // Erasing dropped the pinned object, so asking for BASE now creates a new one.
    EXPECT_NE(provider.get_runtime("BASE", false), pinned);
}

TEST(SymbolProviderRegistry, UserSymbolManagersComeFromTheInstalledFactory)
{
    OxaSymbolProvider provider;
    // Before a factory is installed, get_or_create yields null rather than a manager.
    EXPECT_EQ(provider.user_symbols().get_or_create("PLC1"), nullptr);
    int made = 0;
    auto storage = std::make_shared<int>(0);
    // The factory receives the provider and the runtime name; made counts how often it runs.
    provider.user_symbols().set_factory([&](OxaSymbolProvider& p, const std::string& name) {
        EXPECT_EQ(&p, &provider);
        EXPECT_EQ(name, "PLC1");
        ++made;
        // An opaque stand-in: device/values owns the real class.
        return std::shared_ptr<UserSymbolManager>(storage, reinterpret_cast<UserSymbolManager*>(storage.get()));
    });
    const auto first = provider.user_symbols().get_or_create("PLC1");
    EXPECT_NE(first, nullptr);
    // A second get_or_create for the same name returns the cached manager without calling the
    // factory again, so made stays 1.
    EXPECT_EQ(provider.user_symbols().get_or_create("PLC1"), first);
    EXPECT_EQ(made, 1);
    // erase drops the cached manager; find then returns null and does not create one.
    EXPECT_TRUE(provider.user_symbols().erase("PLC1"));
    EXPECT_EQ(provider.user_symbols().find("PLC1"), nullptr);
}

TEST(SymbolProviderSettings, ListedAttributesAndNumbers)
{
    OxaSymbolProvider provider;
    provider.set_listed_attribute_names({"unit"});
    provider.set_number_set({7});
    provider.set_timespan_a(ZuvoSrv::Timespan(3));
    provider.set_timespan_b(ZuvoSrv::Timespan(5));
    provider.set_timespan_c(ZuvoSrv::Timespan(9));
    EXPECT_TRUE(provider.is_listed_attribute("unit"));
    // Attribute names match case-sensitively, so Unit differs from unit.
    EXPECT_FALSE(provider.is_listed_attribute("Unit"));
    EXPECT_TRUE(provider.contains_number(7));
    EXPECT_FALSE(provider.contains_number(8));
    EXPECT_EQ(provider.timespan_a(), ZuvoSrv::Timespan(3));
    EXPECT_EQ(provider.timespan_b(), ZuvoSrv::Timespan(5));
    EXPECT_EQ(provider.timespan_c(), ZuvoSrv::Timespan(9));

    // The default path cache limit is 100000 entries.
    EXPECT_EQ(provider.path_cache_limit(), 100000u);
    const RuntimeConfigPtr before = provider.get_runtime("PLC1", false);
    // The new limit reaches the cache of an existing runtime, of one created afterwards and of one
    // re-registered.
    provider.set_path_cache_limit(2);
    EXPECT_EQ(before->pathCache.limit(), 2u);
    EXPECT_EQ(provider.get_runtime("PLC2", false)->pathCache.limit(), 2u);
    EXPECT_EQ(provider.register_runtime(before, false, false).runtime->pathCache.limit(), 2u);
}

TEST(SymbolProviderTables, FindFindOrCreateAndNames)
{
    OxaSymbolProvider provider;
    RuntimeConfig runtime("PLC1");
    const UniqueOxaPath path("MAIN.x");
    // Both locking modes run the same sequence; erase_symbol first clears what the previous pass
    // left in the table.
    for (const bool lock : {true, false}) {
        SCOPED_TRACE(lock ? "taking the table's mutex" : "mutex held by the caller");
        provider.erase_symbol(runtime, path, true);
        EXPECT_EQ(provider.find_symbol(runtime, path, lock), nullptr);
        // find_or_create inserts an empty record when none exists, and the later find returns that
        // same pointer.
        const SymbolInfoPtr created = provider.find_or_create_symbol(runtime, path, lock);
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->handle, 0u) << "an empty record";
        EXPECT_EQ(provider.find_symbol(runtime, path, lock), created);

        SymbolInfo valid;
        valid.status = SymbolStatusValid;
        valid.handle = 77;
        provider.insert_or_assign_symbol(runtime, path, valid, true);
        EXPECT_EQ(provider.find_or_create_symbol(runtime, path, lock)->handle, 77u) << "an existing record stays";
        // The fourth argument true replaces the stored record with a new empty one, so handle 77
        // is gone.
        const SymbolInfoPtr replaced = provider.find_or_create_symbol(runtime, path, lock, true);
        EXPECT_EQ(replaced->handle, 0u) << "with replace the existing record gives way";
        EXPECT_EQ(provider.find_symbol(runtime, path, lock), replaced);
    }

    // datatype_names lists entries from insert_or_assign_datatype as well as those from
    // find_or_create_datatype.
    EXPECT_TRUE(provider.datatype_names(runtime, true).empty());
    provider.insert_or_assign_datatype(runtime, plain_entry("ST_A", ValueKind::Struct, 65, 4), true);
    provider.find_or_create_datatype(runtime, "ST_B", true);
    std::vector<std::string> names = provider.datatype_names(runtime, false);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ST_A", "ST_B"}));
}

TEST(SymbolProviderDatatypes, LookupCreatesOnlyWhenAskedAndDecoratesPerPath)
{
    OxaSymbolProvider provider;
    RuntimeConfig runtime("PLC1");
    // Plain Lock only looks; CreateAndLock adds an entry for an unknown name, after which
    // contains_datatype sees it.
    EXPECT_EQ(provider.get_datatype_by_name(runtime, "Missing", DatatypeLookup::Lock), nullptr);
    EXPECT_FALSE(provider.contains_datatype(runtime, "Missing", true));
    EXPECT_NE(provider.get_datatype_by_name(runtime, "Missing", DatatypeLookup::CreateAndLock), nullptr);
    EXPECT_TRUE(provider.contains_datatype(runtime, "Missing", true));

    DatatypeEntry motor = plain_entry("ST_Motor", ValueKind::Struct, 65, 4);
    motor.subItems.push_back({"speed", "INT", 0, 2});
    provider.insert_or_assign_datatype(runtime, motor, true);
    // Both decoration sets hold MAIN.m; ReadOnly also reaches MAIN.m.speed below it, while
    // MAIN.other gets the undecorated type.
    runtime.readOnly.insert(s("MAIN.m"));
    runtime.showRecursively.insert(s("MAIN.m"));

    const DatatypePtr plain = provider.get_datatype(runtime, s("MAIN.other"), "ST_Motor", DatatypeLookup::Lock);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->name, "ST_Motor");
    // For a path under a read-only path, both name and typeText gain the suffix " ReadOnly".
    const DatatypePtr readOnly = provider.get_datatype(runtime, s("MAIN.m.speed"), "ST_Motor", DatatypeLookup::Lock);
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(readOnly->name, "ST_Motor ReadOnly");
    EXPECT_EQ(readOnly->typeText, "ST_Motor ReadOnly");
    // Shown recursively only in whitelist mode.
    RuntimeSettings settings = runtime.settings();
    settings.flags |= RuntimeFlag::Whitelist;
    runtime.set_settings(settings);
    // Asking with an already decorated name adds only ShowRecursively; the result is not stored in
    // the table, and a lookup by the plain name returns a different object.
    const DatatypePtr both = provider.get_datatype(runtime, s("MAIN.m"), "ST_Motor ReadOnly", DatatypeLookup::Lock);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->name, "ST_Motor ReadOnly ShowRecursively");
    EXPECT_FALSE(provider.contains_datatype(runtime, "ST_Motor ReadOnly ShowRecursively", true));
    EXPECT_NE(provider.get_datatype(runtime, s("MAIN.m"), "ST_Motor", DatatypeLookup::Lock), both);

    // A record that is two shapes at once, or stored under another name, is not handed out.
    DatatypeEntry mixed = plain_entry("Mixed", ValueKind::Struct, 65, 4);
    mixed.subItems.push_back({"a", "INT", 0, 2});
    mixed.enumValues.push_back({1, "One"});
    provider.insert_or_assign_datatype(runtime, mixed, true);
    // Mixed carries both sub items and enum values, so the lookup returns null.
    EXPECT_EQ(provider.get_datatype_by_name(runtime, "Mixed", DatatypeLookup::Lock), nullptr);
    provider.insert_or_assign_datatype(runtime, "Alias", std::make_shared<const Datatype>(motor), true);
    // Alias is stored under a key that differs from the record's own name ST_Motor, so the lookup
    // returns null.
    EXPECT_EQ(provider.get_datatype_by_name(runtime, "Alias", DatatypeLookup::Lock), nullptr);
}

TEST(SymbolProviderDatatypes, PointerKindAndStringSizes)
{
    OxaSymbolProvider provider;
    RuntimeConfig runtime("PLC1");
    // refine_datatype_entry stores what it builds, so the second call returns the same pointer;
    // the POINTER TO or REFERENCE TO prefix sets the matching entry flag.
    const DatatypePtr pointer = provider.refine_datatype_entry(runtime, "POINTER TO INT", true);
    EXPECT_TRUE(pointer->entryFlags & EntryFlag::Pointer);
    EXPECT_EQ(provider.refine_datatype_entry(runtime, "POINTER TO INT", true), pointer);
    EXPECT_TRUE(provider.refine_datatype_entry(runtime, "REFERENCE TO INT", true)->entryFlags & EntryFlag::Reference);

    // clang-format off
    const struct { const char* text; OxaDatatypeId id; std::optional<uint32_t> size; } cases[] = {
        {"STRING(80)", 30, 81},        {"WSTRING(80)", 31, 162},   {"STRING[20]", 30, 21}, {"INT", 2, std::nullopt},
        {"STRING(abc)", 30, std::nullopt}, {"STRING(-5)", 30, std::nullopt}, {"STRING(1048577)", 30, std::nullopt},
        {"STRING(1048576)", 30, 1048577},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Only string ids get a size: STRING(80) gives 80 + 1 = 81 bytes and WSTRING(80) gives 2 ×
        // 81 = 162; brackets work like parentheses; a non-number, a negative length or one above
        // 1048576 yields none.
        EXPECT_EQ(OxaSymbolProvider::string_type_size(c.text, c.id), c.size) << c.text;
    }
}

// The entry of a symbol as the device sends it.
struct EntryBytes {
    // The encoded entry as build_symbol_entry produces it.
    std::vector<uint8_t> bytes;
    // The entry that read_symbol_entry decoded from bytes.
    OxaSymbolEntry entry;
};

// Encodes a simulated symbol into device bytes and decodes them again, so parse_type_string gets
// the same structure an upload would; dataType is the numeric id the entry carries.
EntryBytes entry_of(const std::string& name, const std::string& type, uint32_t size, uint32_t dataType)
{
    SimSymbol s;
    s.name = name;
    s.typeName = type;
    s.size = size;
    s.dataType = dataType;
    EntryBytes e{build_symbol_entry(s), {}};
    e.entry = read_symbol_entry(e.bytes).entry;
    return e;
}

TEST(ParseTypeString, RecordsTypeNamesAndDatatypes)
{
    OxaSymbolProvider provider;
    RuntimeConfig runtime("PLC1");
    const UniqueOxaPath path("MAIN.x");

    // An empty type name is accepted but adds neither a symbol record nor a datatype.
    EntryBytes untyped = entry_of("MAIN.x", "", 4, 19);
    EXPECT_FALSE(provider.parse_type_string(path, untyped.entry, runtime, true).failed());
    EXPECT_EQ(runtime.symbols.size(), 0u);
    EXPECT_EQ(runtime.datatypes.size(), 0u);

    // The datatype takes id 19, size 4 and its name from the entry, and the symbol record keeps
    // the type name.
    EntryBytes udint = entry_of("MAIN.x", "UDINT", 4, 19);
    ASSERT_FALSE(provider.parse_type_string(path, udint.entry, runtime, true).failed());
    EXPECT_EQ(runtime.symbols.find(path, true)->typeName, "UDINT");
    const DatatypePtr d = runtime.datatypes.find("UDINT", true);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->kind, ValueKind::Double);
    EXPECT_EQ(d->id, 19u);
    EXPECT_EQ(d->size, 4u);
    EXPECT_EQ(d->name, "UDINT");

    // The entry claims size 2 for UDINT with id 0; the parse fails with code 0x10003C and a
    // message quoting the entry's size.
    EntryBytes wrongSize = entry_of("MAIN.y", "UDINT", 2, 0);
    RuntimeConfig fresh("PLC2");
    const OxaError error = provider.parse_type_string(UniqueOxaPath("MAIN.y"), wrongSize.entry, fresh, true);
    EXPECT_EQ(error.code, 0x10003Cu);
    EXPECT_EQ(error.message, "Problem found while parsing the OXA type string 'UDINT'. The expected size is 2.");
    // Nothing is left behind: a second parse of the same entry fails the same way.
    EXPECT_EQ(fresh.datatypes.find("UDINT", true), nullptr);
    EXPECT_EQ(provider.parse_type_string(UniqueOxaPath("MAIN.y"), wrongSize.entry, fresh, true).code, 0x10003Cu);

    // An array of id 65 gets kind 5 and id 0; a well-formed range gives it its dimensions.
    EntryBytes array = entry_of("MAIN.a", "ARRAY [1..10] OF INT", 20, 65);
    // The range 1..10 gives lower bound 1 and 10 - 1 + 1 = 10 elements; the base type is the text
    // after OF.
    ASSERT_FALSE(provider.parse_type_string(UniqueOxaPath("MAIN.a"), array.entry, runtime, true).failed());
    const DatatypePtr a = runtime.datatypes.find("ARRAY [1..10] OF INT", true);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->kind, ValueKind::Vector);
    EXPECT_EQ(a->id, 0u);
    ASSERT_EQ(a->array.dimensions.size(), 1u);
    EXPECT_EQ(a->array.dimensions[0].lowerBound, 1);
    EXPECT_EQ(a->array.element_count(), 10u);
    EXPECT_EQ(a->array.baseType, "INT");
    // A range that is not a strict number leaves the array without dimensions.
    EntryBytes bad = entry_of("MAIN.b", "ARRAY [1..abc] OF INT", 20, 65);
    ASSERT_FALSE(provider.parse_type_string(UniqueOxaPath("MAIN.b"), bad.entry, runtime, true).failed());
    EXPECT_TRUE(runtime.datatypes.find("ARRAY [1..abc] OF INT", true)->array.dimensions.empty());

    // A datatype the table already holds (stored by the library's user) is left as it is.
    DatatypeEntry user = plain_entry("ST_Motor", ValueKind::Struct, 65, 4);
    user.subItems.push_back({"speed", "INT", 0, 2});
    provider.insert_or_assign_datatype(runtime, user, true);
    // The entry claims size 8, but the stored record keeps its size 4; only the symbol's type name
    // comes from the entry.
    EntryBytes motor = entry_of("MAIN.m", "ST_Motor", 8, 65);
    ASSERT_FALSE(provider.parse_type_string(UniqueOxaPath("MAIN.m"), motor.entry, runtime, true).failed());
    EXPECT_EQ(runtime.datatypes.find("ST_Motor", true)->size, 4u);
    EXPECT_EQ(runtime.symbols.find(UniqueOxaPath("MAIN.m"), true)->typeName, "ST_Motor");

    // A pointer leads to the type after its prefix.
    EntryBytes pointer = entry_of("MAIN.p", "POINTER TO ST_Motor", 8, 65);
    // The record stays keyed by the full text, while its typeText drops the prefix and its kind is
    // Int64.
    ASSERT_FALSE(provider.parse_type_string(UniqueOxaPath("MAIN.p"), pointer.entry, runtime, true).failed());
    const DatatypePtr p = runtime.datatypes.find("POINTER TO ST_Motor", true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->typeText, "ST_Motor");
    EXPECT_TRUE(p->propertyFlags & PropertyBit::PointerOrReference);
    EXPECT_EQ(p->kind, ValueKind::Int64);
}

TEST(FinishRefresh, CompletesNamedDatatypesAndAliases)
{
    OxaSymbolProvider provider;
    RuntimeConfig runtime("PLC1");
    // The bare names created here carry no size; after finish_refresh STRING(20) holds 21 bytes
    // and LREAL holds 8.
    provider.find_or_create_datatype(runtime, "STRING(20)", true);
    provider.find_or_create_datatype(runtime, "LREAL", true);
    DatatypeEntry target = plain_entry("E_Mode", ValueKind::Int, 2, 2);
    target.enumValues = {{0, "Off"}, {1, "On"}};
    provider.insert_or_assign_datatype(runtime, target, true);
    // The typeText of T_Mode names E_Mode; after finish_refresh it holds the two enum values of
    // E_Mode yet keeps its own name and unit attribute.
    DatatypeEntry alias = plain_entry("T_Mode", ValueKind::Int, 2, 2);
    alias.typeText = "E_Mode";
    alias.attributes.add("unit", "none");
    provider.insert_or_assign_datatype(runtime, alias, true);
    SymbolInfo parent;
    parent.typeName = "ST";
    // Both records share typeName ST; after finish_refresh only MAIN.fb, which also has a resolved
    // path-cache entry, is marked established.
    provider.insert_or_assign_symbol(runtime, UniqueOxaPath("MAIN.fb"), parent, true);
    provider.insert_or_assign_symbol(runtime, UniqueOxaPath("MAIN.fb.x"), parent, true);
    // The first cache entry has an empty path and an error, the failed case; the second holds a
    // resolved path and no error.
    runtime.pathCache.insert(UnqualifiedOxaPath("MAIN.gone"), {UniqueOxaPath(), {0x100036, "x"}, {}});
    runtime.pathCache.insert(UnqualifiedOxaPath("MAIN.fb"), {UniqueOxaPath("MAIN.fb"), {}, {}});

    EXPECT_FALSE(provider.finish_refresh(runtime).failed());
    const DatatypePtr s = runtime.datatypes.find("STRING(20)", true);
    EXPECT_EQ(s->size, 21u);
    EXPECT_EQ(s->name, "STRING(20)");
    EXPECT_EQ(runtime.datatypes.find("LREAL", true)->size, 8u);
    const DatatypePtr t = runtime.datatypes.find("T_Mode", true);
    EXPECT_EQ(t->enumValues.size(), 2u);
    EXPECT_EQ(t->name, "T_Mode");
    EXPECT_TRUE(t->attributes.contains("unit"));
    EXPECT_TRUE(runtime.symbols.find(UniqueOxaPath("MAIN.fb"), true)->established);
    EXPECT_FALSE(runtime.symbols.find(UniqueOxaPath("MAIN.fb.x"), true)->established);
    // Failed resolutions leave the cache after an upload; successful ones stay.
    EXPECT_FALSE(runtime.pathCache.find(UnqualifiedOxaPath("MAIN.gone")));
    EXPECT_TRUE(runtime.pathCache.find(UnqualifiedOxaPath("MAIN.fb")));
}

} // namespace symbol_provider_test
} // namespace ZuvoOxa
