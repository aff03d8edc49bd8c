// Resolution of symbol paths over a small hand-made runtime: every step kind, the errors of the
// walk, bounded alias and pointer chains, and the cache of user paths.
#include "device/symbols/provider/OxaSymbolProvider.h"
#include "tests/device/symbols/DatatypeBuilders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace ZuvoOxa {
namespace path_resolution_test {

using namespace testing;

class SymbolPathResolution : public ::testing::Test {
protected:
    // Registers every datatype before mark_alias_datatypes runs, then records the symbols and
    // marks them established. Array bounds are given as lower bound and count: {1, 10} is 1..10,
    // {-2, 3} is -2..0, and {0, 0} is empty.
    void SetUp() override
    {
        add(plain_entry("INT", ValueKind::Int, DatatypeIdValue::Int16, 2));
        add(array_entry("ARRAY [1..10] OF INT", "INT", {{1, 10}}));
        add(array_entry("ARRAY [5..6] OF INT", "INT", {{5, 2}}));
        add(array_entry("ARRAY [0..2] OF ARRAY [5..6] OF INT", "ARRAY [5..6] OF INT", {{0, 3}}));
        add(array_entry("ARRAY [0..1,1..3] OF INT", "INT", {{0, 2}, {1, 3}}));
        add(array_entry("ARRAY [-2..0] OF ST2", "ST2", {{-2, 3}}));
        add(array_entry("ARRAY [0..-1] OF INT", "INT", {{0, 0}}));
        add(struct_entry("ST2", {{"x", "INT"}}));
        DatatypeEntry st = struct_entry("ST", {{"a", "INT"}, {"arr", "ARRAY [1..10] OF INT"}, {"p", "POINTER TO ST2"}});
        PropertyInfo prop;
        prop.name = "prop";
        prop.typeText = "INT";
        st.properties.push_back(prop);
        MethodInfo m;
        m.name = "m";
        m.returnType = "INT";
        st.methods.push_back(m);
        MethodInfo v;
        v.name = "v";
        st.methods.push_back(v);
        add(st);
        add(indirection_entry("POINTER TO ST2", "ST2", EntryFlag::Pointer));
        add(indirection_entry("REFERENCE TO ST2", "ST2", EntryFlag::Reference));
        add(indirection_entry("POINTER TO POINTER TO ST2", "POINTER TO ST2", EntryFlag::Pointer));
        add(indirection_entry("POINTER TO ARRAY [0..-1] OF INT", "ARRAY [0..-1] OF INT", EntryFlag::Pointer));
        add(alias_entry("ARR10", "ARRAY [1..10] OF INT"));
        add(alias_entry("PST2", "POINTER TO ST2"));
        add(alias_entry("RST2", "REFERENCE TO ST2"));
        // Device data that loops: two pointers to each other, and a chain longer than allowed.
        add(indirection_entry("PA", "PB", EntryFlag::Pointer));
        add(indirection_entry("PB", "PA", EntryFlag::Pointer));
        // Builds P0 to P69, seventy pointers ending at ST2, more than the 64 steps the chain test
        // expects resolution to follow.
        for (int i = 0; i < 70; ++i) {
            add(indirection_entry("P" + std::to_string(i), i == 69 ? "ST2" : "P" + std::to_string(i + 1),
                                  EntryFlag::Pointer));
        }
        // Runs once all entries exist, since an alias may name a datatype added after it.
        EXPECT_FALSE(runtime_.mark_alias_datatypes().failed());

        const std::pair<const char*, const char*> symbols[] = {
            {"MAIN.s", "ST"},
            {"MAIN.i", "INT"},
            {"MAIN.arr", "ARRAY [1..10] OF INT"},
            {"MAIN.nested", "ARRAY [0..2] OF ARRAY [5..6] OF INT"},
            {"MAIN.mat", "ARRAY [0..1,1..3] OF INT"},
            {"MAIN.sarr", "ARRAY [-2..0] OF ST2"},
            {"MAIN.p", "POINTER TO ST2"},
            {"MAIN.pp", "POINTER TO POINTER TO ST2"},
            {"MAIN.r", "REFERENCE TO ST2"},
            {"MAIN.arr10", "ARR10"},
            {"MAIN.pa", "PST2"},
            {"MAIN.ra", "RST2"},
            {"MAIN.cyc", "PA"},
            {"MAIN.long", "P0"},
            {"MAIN.dyn", "POINTER TO ARRAY [0..-1] OF INT"},
        };
        // Each symbol is valid with a handle, so resolving one of these alone lists nothing for
        // upload.
        for (const auto& [path, type] : symbols) {
            SymbolInfo record;
            record.typeName = type;
            record.status = SymbolStatusValid;
            record.handle = 1;
            runtime_.symbols.insert_or_assign(UniqueOxaPath(path), std::make_shared<SymbolInfo>(record), true);
        }
        runtime_.mark_established_symbols();
    }

    // Stores the entry in the fixture's runtime through the provider.
    void add(DatatypeEntry entry) { provider_.insert_or_assign_datatype(runtime_, std::move(entry), true); }

    // Clears the upload list so that each test sees only the paths added by this call.
    PathResolution resolve(const std::string& path)
    {
        toUpload_.clear();
        return provider_.resolve_paths(runtime_, UnqualifiedOxaPath(path), toUpload_);
    }

    OxaSymbolProvider provider_;
    // The members are declared in this order because runtime_ is bound to the object runtimePtr_
    // holds, and runtimePtr_ comes from provider_.
    RuntimeConfigPtr runtimePtr_ = provider_.get_runtime("PLC1", false);
    RuntimeConfig& runtime_ = *runtimePtr_;
    std::vector<UniqueOxaPath> toUpload_;
};

// User indices count from 0 and are shifted by each dimension's lower bound. MAIN.arr[9] gives 9 +
// 1 = 10, and MAIN.sarr[2] gives -2 + 2 = 0. For MAIN.mat[1,2] both indices stay in one list as
// [1, 1+2] = [1,3]. A single index on the two-dimensional array is refused.
TEST_F(SymbolPathResolution, UserPathsOfEveryStepKind)
{
    const struct {
        const char* user;
        std::uint32_t code;
        const char* devicePath; // on success
    } cases[] = {
        // Array elements: user indices count from 0 in every dimension.
        {"MAIN.arr[0]", 0, "MAIN.arr[1]"},
        {"MAIN.arr[9]", 0, "MAIN.arr[10]"},
        {"MAIN.arr[10]", HMI_OXA_E_OUT_OF_RANGE, nullptr},
        {"MAIN.arr[-1]", HMI_OXA_E_OUT_OF_RANGE, nullptr},
        {"MAIN.sarr[0].x", 0, "MAIN.sarr[-2].x"},
        {"MAIN.sarr[2].x", 0, "MAIN.sarr[0].x"},
        // Two indices in one list: the second applies to the element type.
        {"MAIN.nested[1,0]", 0, "MAIN.nested[1][5]"},
        {"MAIN.nested[2][1]", 0, "MAIN.nested[2][6]"},
        {"MAIN.nested[1,2]", HMI_OXA_E_OUT_OF_RANGE, nullptr},
        {"MAIN.nested[1,0,0]", HMI_OXA_E_INVALID_SYMBOL_TYPE, nullptr},
        {"MAIN.mat[1,2]", 0, "MAIN.mat[1,3]"},
        {"MAIN.mat[0]", HMI_OXA_E_INVALID_MATRIX_ACCESS, nullptr},
        {"MAIN.i[0]", HMI_OXA_E_INVALID_SYMBOL_TYPE, nullptr},
        // Members, properties, methods.
        {"MAIN.s.a", 0, "MAIN.s.a"},
        {"MAIN.s.arr[2]", 0, "MAIN.s.arr[3]"},
        {"MAIN.s.prop", 0, "MAIN.s.prop"},
        {"MAIN.s#m", 0, "MAIN.s#m"},
        {"MAIN.s#v", 0, "MAIN.s#v"},
        {"MAIN.s.nope", kNotAMemberCode, nullptr},
        {"MAIN.i.x", HMI_OXA_E_INVALID_SYMBOL_TYPE, nullptr},
        {"MAIN.s..a", HMI_OXA_E_UNEXPECTED, nullptr},
        // Pointers, references and aliases: each dereference is in the path once, whether the
        // user wrote the marker or not.
        {"MAIN.p.x", 0, "MAIN.p^.x"},
        {"MAIN.p^.x", 0, "MAIN.p^.x"},
        {"MAIN.p^", 0, "MAIN.p^"},
        {"MAIN.p", 0, "MAIN.p^"},
        {"MAIN.pp.x", 0, "MAIN.pp^^.x"},
        {"MAIN.s.p^.x", 0, "MAIN.s.p^.x"},
        {"MAIN.r.x", 0, "MAIN.r`.x"},
        {"MAIN.arr10[0]", 0, "MAIN.arr10[1]"},
        {"MAIN.pa.x", 0, "MAIN.pa^.x"},
        // Paths that start nowhere.
        {"OTHER.x", HMI_OXA_E_INVALID_SYMBOL, nullptr},
        {"MAIN", HMI_OXA_E_INVALID_SYMBOL, nullptr},
        {"", HMI_OXA_E_INVALID_SYMBOL, nullptr},
    };
    // Each failure must carry a message. Each success is checked against the device path it
    // resolved to.
    for (const auto& c : cases) {
        const PathResolution r = resolve(c.user);
        EXPECT_EQ(r.error.code, c.code) << c.user << ": " << r.error.message;
        if (c.devicePath) {
            EXPECT_EQ(r.path.str(), c.devicePath) << c.user;
        } else {
            EXPECT_NE(r.error.message, "") << c.user;
        }
    }
}

// What a write of the whole symbol applies to a part holds for the part's own path: a member's
// sub-item attributes (also in a member of a member, and for an element of a member), an array
// symbol's attributes for its elements; the device's entry of the path itself comes first.
TEST_F(SymbolPathResolution, AttributesAtAPartAreThoseOfTheWhole)
{
    // Returns a copy of the entry with the attribute added to the sub-item at that position; at()
    // throws on a bad position.
    const auto with = [](DatatypeEntry entry, std::size_t member, const char* name, const char* value) {
        entry.subItems.at(member).attributes.add(name, value);
        return entry;
    };
    add(with(struct_entry("ST_C", {{"tol", "INT"}}), 0, "LowerBorder", "0"));
    add(with(with(struct_entry("ST_B", {{"lim", "INT"}, {"arr", "ARRAY [1..10] OF INT"}, {"inner", "ST_C"}}), 0,
                  "UpperBorder", "10"),
             1, "unit", "mm"));
    // Registers a valid symbol with handle 2 and the given attributes.
    const auto record = [&](const char* path, const char* type, SymbolAttributes attributes) {
        SymbolInfo r;
        r.typeName = type;
        r.status = SymbolStatusValid;
        r.handle = 2;
        r.attributes = std::move(attributes);
        runtime_.symbols.insert_or_assign(UniqueOxaPath(path), std::make_shared<SymbolInfo>(r), true);
    };
    SymbolAttributes five;
    five.add("UpperBorder", "5");
    record("MAIN.b", "ST_B", {});
    record("MAIN.arr", "ARRAY [1..10] OF INT", five);
    // Runs before MAIN.b.x is recorded, so that record is added to an already established set.
    runtime_.mark_established_symbols();
    SymbolAttributes eight;
    eight.add("UpperBorder", "8");
    record("MAIN.b.x", "INT", eight); // not a member of ST_B: its entry alone

    const struct {
        const char* path;
        const char* name;
        const char* value; // nullptr: the attribute is not there
        bool member;
    } cases[] = {
        {"MAIN.b.lim", "UpperBorder", "10", true},  {"MAIN.b.inner.tol", "LowerBorder", "0", true},
        {"MAIN.b.arr[3]", "unit", "mm", true},      {"MAIN.b.arr", "unit", "mm", true},
        {"MAIN.arr[3]", "UpperBorder", "5", false}, {"MAIN.arr", "UpperBorder", "5", false},
        {"MAIN.b.x", "UpperBorder", "8", false},    {"MAIN.b", "UpperBorder", nullptr, false},
        {"MAIN.i", "UpperBorder", nullptr, false},
    };
    // member tells whether the attributes came from a member's sub-item rather than from the
    // path's own record or an array symbol.
    for (const auto& c : cases) {
        const PathAttributes a = provider_.attributes_at(runtime_, UniqueOxaPath(c.path));
        EXPECT_EQ(a.member, c.member) << c.path;
        const auto found = std::find_if(a.attributes.items.begin(), a.attributes.items.end(),
                                        [&](const auto& item) { return item.name == c.name; });
        if (c.value == nullptr) {
            EXPECT_EQ(found, a.attributes.items.end()) << c.path;
        } else {
            ASSERT_NE(found, a.attributes.items.end()) << c.path;
            EXPECT_EQ(found->value, c.value) << c.path;
        }
    }
    // The device's entry of the member itself comes first.
    record("MAIN.b.lim", "INT", eight);
    EXPECT_EQ(provider_.attributes_at(runtime_, UniqueOxaPath("MAIN.b.lim")).attributes.upper_border()->get(), "8");
}

// A path longer than the limit is refused at once, never walked or cached; one at the limit is
// walked as any other.
TEST_F(SymbolPathResolution, PathLengthHasALimit)
{
    // Repeats ".x.x.x.x" while it fits and pads with 'x' to exactly the limit. After MAIN.p^
    // reaches ST2, the first ".x" gives INT and the next fails.
    std::string atLimit = "MAIN.p^";
    while (atLimit.size() + 8 <= kMaxUserPathLength) {
        atLimit += ".x.x.x.x";
    }
    atLimit.resize(kMaxUserPathLength, 'x');
    const PathResolution walked = resolve(atLimit);
    EXPECT_EQ(walked.error.code, HMI_OXA_E_INVALID_SYMBOL_TYPE) << walked.error.message; // INT has no member x
    const std::size_t cached = runtime_.pathCache.size();
    // Tries one byte over the limit and a far larger length. The message quotes only the first 64
    // bytes followed by "...". No path, upload or cache entry results.
    for (const std::size_t length : {kMaxUserPathLength + 1, std::size_t{1200000}}) {
        const std::string tooLong = "MAIN.s" + std::string(length - 6, 'a');
        const PathResolution refused = resolve(tooLong);
        EXPECT_EQ(refused.error.code, HMI_OXA_E_INVALID_SYMBOL);
        EXPECT_EQ(refused.error.message, "The path is " + std::to_string(length) + " bytes long, longer than the " +
                                             std::to_string(kMaxUserPathLength) + " bytes a path may have. [" +
                                             tooLong.substr(0, 64) + "...]");
        EXPECT_TRUE(refused.path.empty());
        EXPECT_TRUE(toUpload_.empty());
    }
    EXPECT_EQ(runtime_.pathCache.size(), cached) << "refusals are not cached";
}

TEST_F(SymbolPathResolution, MalformedIndicesNeverAddressAnotherElement)
{
    // Every text has a non-numeric, empty, signed, spaced, unclosed or oversized index, or
    // trailing text after an index or marker. Each must fail without listing an element.
    for (const char* user :
         {"MAIN.arr[1a]", "MAIN.arr[]", "MAIN.arr[ 1]", "MAIN.arr[+1]", "MAIN.arr[1", "MAIN.arr[1,]",
          "MAIN.arr[99999999999]", "MAIN.arr[1]x", "MAIN.arr[0x1]", "MAIN.sarr[1]y.x", "MAIN.s.a^b"}) {
        const PathResolution r = resolve(user);
        EXPECT_TRUE(r.error.failed()) << user << " gave " << r.path.str();
        EXPECT_TRUE(toUpload_.empty()) << user;
    }
}

TEST_F(SymbolPathResolution, OutOfRangeMessageShowsBothRanges)
{
    // The declared 1..10 is shown half-open as [1, 11) next to the user range [0, 10).
    const PathResolution r = resolve("MAIN.arr[10]");
    EXPECT_EQ(r.error.message, "Array index range [1, 11) is mapped to range [0, 10). Index 10 is not in this "
                               "range. [MAIN.arr]");
    // A unique path already uses device indices, so 0 lies below the lower bound 1.
    EXPECT_EQ(provider_.resolve_symbol(runtime_, UniqueOxaPath("MAIN.arr[0]")).error.code, HMI_OXA_E_OUT_OF_RANGE);
}

TEST_F(SymbolPathResolution, AccessRecordTellsHowThePathIsReached)
{
    const struct {
        const char* path;
        bool property;
        bool method;
        std::int32_t lastStep;
        const char* devicePath;
    } cases[] = {
        {"MAIN.s.a", false, false, SymbolAccess::Member, "MAIN.s.a"},
        {"MAIN.s.prop", true, false, SymbolAccess::Property, "MAIN.s.prop"},
        {"MAIN.s#m", false, true, SymbolAccess::Method, "MAIN.s#m"},
        {"MAIN.arr[3]", false, false, SymbolAccess::ArrayIndex, "MAIN.arr[3]"},
        {"MAIN.p^", false, false, SymbolAccess::Dereference, "MAIN.p^"},
    };
    for (const auto& c : cases) {
        SymbolAccess access;
        // The paths are device paths, so MAIN.arr[3] stays MAIN.arr[3]. The record shows whether a
        // property or method was passed and what kind of step came last.
        const SymbolAccessResult r = provider_.resolve_symbol_access(runtime_, UniqueOxaPath(c.path), access, false);
        ASSERT_FALSE(r.error.failed()) << c.path << ": " << r.error.message;
        EXPECT_EQ(access.throughProperty, c.property) << c.path;
        EXPECT_EQ(access.throughMethod, c.method) << c.path;
        EXPECT_EQ(access.lastStep, c.lastStep) << c.path;
        EXPECT_EQ(access.devicePath.str(), c.devicePath) << c.path;
    }
    // A method without a return type ends at the placeholder datatype.
    const SymbolResolution v = provider_.resolve_symbol(runtime_, UniqueOxaPath("MAIN.s#v"));
    ASSERT_TRUE(v.datatype);
    EXPECT_EQ(v.datatype->name, kPlaceholderDatatypeName);
}

TEST_F(SymbolPathResolution, FailedWalkIsNeitherAnsweredNorStored)
{
    // The three cases fail on an unknown member, an index past 10 and a member of INT. None may
    // return a datatype, store a symbol, or succeed on a second try.
    for (const char* path : {"MAIN.s.nope", "MAIN.arr[11]", "MAIN.s.a.b"}) {
        const SymbolAccessResult r = provider_.get_symbol_access(runtime_, UniqueOxaPath(path), true);
        EXPECT_TRUE(r.error.failed()) << path;
        EXPECT_FALSE(r.datatype) << path;
        EXPECT_FALSE(runtime_.symbols.find(UniqueOxaPath(path), true)) << path;
        EXPECT_TRUE(provider_.resolve_symbol(runtime_, UniqueOxaPath(path)).error.failed()) << path;
    }
}

TEST_F(SymbolPathResolution, KnownSymbolResolvesToItself)
{
    const SymbolResolution r = provider_.resolve_symbol(runtime_, UniqueOxaPath("MAIN.s"));
    EXPECT_FALSE(r.error.failed());
    // An empty path means the symbol needs no walk.
    EXPECT_TRUE(r.path.empty());
    ASSERT_TRUE(r.datatype);
    EXPECT_EQ(r.datatype->name, "ST");
    // A single name is never a top-level symbol.
    EXPECT_EQ(provider_.resolve_symbol(runtime_, UniqueOxaPath("MAIN")).error.code, HMI_OXA_E_MISSING_SYMBOL_TYPE);
}

TEST_F(SymbolPathResolution, IndexCutFromAnIntermediateElementStaysAStep)
{
    // MAIN.sarr is found only after "[-1]" is cut off "sarr[-1]": the index must still be walked,
    // or the path would address a member of the array itself.
    const SymbolResolution r = provider_.resolve_symbol(runtime_, UniqueOxaPath("MAIN.sarr[-1].x"));
    EXPECT_FALSE(r.error.failed()) << r.error.message;
    EXPECT_EQ(r.path.str(), "MAIN.sarr[-1].x");
    ASSERT_TRUE(r.datatype);
    EXPECT_EQ(r.datatype->name, "INT");
    // The same for markers cut from an intermediate element.
    const SymbolResolution p = provider_.resolve_symbol(runtime_, UniqueOxaPath("MAIN.p^.x"));
    EXPECT_FALSE(p.error.failed()) << p.error.message;
    EXPECT_EQ(p.path.str(), "MAIN.p^.x");
    // A different element is a different path.
    EXPECT_EQ(provider_.resolve_symbol(runtime_, UniqueOxaPath("MAIN.sarr[1].x")).error.code, HMI_OXA_E_OUT_OF_RANGE);
}

TEST_F(SymbolPathResolution, ChainsOfDeviceDatatypesAreBounded)
{
    // The walk error and the dereference error are separate. Loops, chains over 64 steps, aliases
    // of references and pointers to empty arrays all give HMI_OXA_E_NOT_IMPLEMENTED in the latter,
    // with the failing symbol's path.
    const struct {
        const char* user;
        std::uint32_t code;
        const char* dereferenceMessage;
    } cases[] = {
        {"MAIN.cyc.x", HMI_OXA_E_MISSING_SYMBOL_TYPE,
         "The datatype 'PA' refers back to itself through its aliases or pointers. [MAIN.cyc]"},
        {"MAIN.long.x", HMI_OXA_E_MISSING_SYMBOL_TYPE,
         "The datatype 'P0' is reached through more than 64 aliases or pointers. [MAIN.long]"},
        {"MAIN.cyc", HMI_OXA_E_MISSING_SYMBOL_TYPE,
         "The datatype 'PA' refers back to itself through its aliases or pointers. [MAIN.cyc]"},
        {"MAIN.ra.x", HMI_OXA_E_INVALID_SYMBOL_TYPE,
         "Alias types of references are currently not supported. [MAIN.ra]"},
        {"MAIN.dyn[0]", HMI_OXA_E_OUT_OF_RANGE, "Pointers to dynamic arrays are currently not supported. [MAIN.dyn]"},
    };
    for (const auto& c : cases) {
        const PathResolution r = resolve(c.user);
        EXPECT_EQ(r.error.code, c.code) << c.user << ": " << r.error.message;
        EXPECT_EQ(r.dereferenceError.code, HMI_OXA_E_NOT_IMPLEMENTED) << c.user;
        EXPECT_EQ(r.dereferenceError.message, c.dereferenceMessage) << c.user;
    }
    // A step limit stops the walk without an error.
    const DatatypePtr p0 = provider_.get_datatype_by_name(runtime_, "P0", DatatypeLookup::Lock);
    // Three steps from P0 pass P1 and P2 and stop at P3.
    const ResolvedDatatype limited = provider_.resolve_datatype_at(
        runtime_, SanitizedUniqueOxaPath::from_text("MAIN.long"), p0, true, ResolveKind::All, 3);
    EXPECT_FALSE(limited.error.failed());
    ASSERT_TRUE(limited.datatype);
    EXPECT_EQ(limited.datatype->name, "P3");
    // Only the kinds asked for are followed.
    const DatatypePtr pa = provider_.get_datatype_by_name(runtime_, "PST2", DatatypeLookup::Lock);
    // PST2 is an alias, so asking to follow pointers alone gives no datatype.
    EXPECT_EQ(provider_.resolve_datatype_at(runtime_, {}, pa, true, ResolveKind::Pointer, kNoStepLimit).datatype,
              nullptr);
}

TEST_F(SymbolPathResolution, ResolvedPathIsStoredAndFoundDirectly)
{
    // User index 4 is device index 5. The new path is listed once for upload and stored with its
    // device path and element type.
    const PathResolution r = resolve("MAIN.s.arr[4]");
    ASSERT_FALSE(r.error.failed());
    ASSERT_EQ(toUpload_.size(), 1u);
    EXPECT_EQ(toUpload_[0].str(), "MAIN.s.arr[5]");
    const SymbolInfoPtr stored = runtime_.symbols.find(UniqueOxaPath("MAIN.s.arr[5]"), true);
    ASSERT_TRUE(stored && stored->access);
    EXPECT_EQ(stored->typeName, "INT");
    EXPECT_EQ(stored->access->devicePath.str(), "MAIN.s.arr[5]");
    // The stored record answers the unique path without a walk.
    const SymbolResolution again = provider_.resolve_symbol(runtime_, UniqueOxaPath("MAIN.s.arr[5]"));
    EXPECT_TRUE(again.path.empty());
    ASSERT_TRUE(again.datatype);
    EXPECT_EQ(again.datatype->name, "INT");
    // A known symbol with a valid handle is not listed for upload.
    EXPECT_FALSE(resolve("MAIN.i").error.failed());
    EXPECT_TRUE(toUpload_.empty());
}

TEST_F(SymbolPathResolution, StoredRecordsKeepThePlainTypeName)
{
    // Under a read-only symbol the walk sees decorated datatypes; the record must name the
    // datatype itself, or a later look-up would make an empty datatype of the decorated name.
    runtime_.readOnly.insert(SanitizedUniqueOxaPath::from_text("MAIN.s"));
    ASSERT_FALSE(resolve("MAIN.s.p^").error.failed());
    const SymbolInfoPtr stored = runtime_.symbols.find(UniqueOxaPath("MAIN.s.p^"), true);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->typeName, "ST2");
    const SymbolResolution again = provider_.resolve_symbol(runtime_, UniqueOxaPath("MAIN.s.p^"));
    ASSERT_TRUE(again.datatype);
    EXPECT_EQ(again.datatype->subItems.size(), 1u);
    EXPECT_FALSE(runtime_.datatypes.find("ST2 ReadOnly", true));
}

// The first failure is cached, so a symbol added afterwards is not seen by that path and nothing
// is listed for upload.
TEST_F(SymbolPathResolution, CacheServesFailuresUntilTheNextUpload)
{
    EXPECT_EQ(resolve("OTHER.x").error.code, HMI_OXA_E_INVALID_SYMBOL);
    SymbolInfo other;
    other.typeName = "ST2";
    other.established = true;
    runtime_.symbols.insert_or_assign(UniqueOxaPath("OTHER"), std::make_shared<SymbolInfo>(other), true);
    // Served from the cache, and nothing is listed for upload.
    EXPECT_EQ(resolve("OTHER.x").error.code, HMI_OXA_E_INVALID_SYMBOL);
    EXPECT_TRUE(toUpload_.empty());
    // The end of an upload drops the failures; the path resolves now.
    provider_.finish_refresh(runtime_);
    const PathResolution r = resolve("OTHER.x");
    EXPECT_FALSE(r.error.failed()) << r.error.message;
    EXPECT_EQ(r.path.str(), "OTHER.x");
}

TEST_F(SymbolPathResolution, CacheHitListsOnlyPathsWithoutHandle)
{
    // The walk stores MAIN.s.a without a handle, so a later cache hit lists it for upload again.
    ASSERT_FALSE(resolve("MAIN.s.a").error.failed());
    EXPECT_EQ(toUpload_.size(), 1u);
    EXPECT_FALSE(resolve("MAIN.s.a").error.failed());
    EXPECT_EQ(toUpload_.size(), 1u) << "a hit without a handle lists the path again";
    SymbolInfo uploaded = *runtime_.symbols.find(UniqueOxaPath("MAIN.s.a"), true);
    uploaded.status = SymbolStatusValid;
    uploaded.handle = 7;
    // Replacing the record with a valid one carrying handle 7 stops the listing.
    runtime_.symbols.insert_or_assign(UniqueOxaPath("MAIN.s.a"), std::make_shared<SymbolInfo>(uploaded), true);
    EXPECT_FALSE(resolve("MAIN.s.a").error.failed());
    EXPECT_TRUE(toUpload_.empty());
}

TEST_F(SymbolPathResolution, CacheKeepsItsLimit)
{
    EXPECT_EQ(runtime_.pathCache.limit(), ResolvedPathCache::kDefaultLimit);
    // With a limit of two, the third resolution pushes out the first path and keeps the last.
    provider_.set_path_cache_limit(2);
    EXPECT_EQ(runtime_.pathCache.limit(), 2u);
    for (const char* path : {"MAIN.arr[0]", "MAIN.arr[1]", "MAIN.arr[2]"}) {
        resolve(path);
    }
    EXPECT_EQ(runtime_.pathCache.size(), 2u);
    EXPECT_FALSE(runtime_.pathCache.find(UnqualifiedOxaPath("MAIN.arr[0]")));
    EXPECT_TRUE(runtime_.pathCache.find(UnqualifiedOxaPath("MAIN.arr[2]")));
}

TEST_F(SymbolPathResolution, NoDatatypeIsMadeForNamesFromTheUserPath)
{
    // A failed established symbol has an empty type name, which appears as '' in the message. None
    // of these failures may add a datatype named in the user path.
    const std::size_t before = runtime_.datatypes.size();
    // An established symbol whose entry failed has no type name.
    SymbolInfo failed;
    failed.status = SymbolStatusInfoFailed;
    failed.established = true;
    runtime_.symbols.insert_or_assign(UniqueOxaPath("FAILED"), std::make_shared<SymbolInfo>(failed), true);
    const PathResolution noType = resolve("FAILED.x");
    EXPECT_EQ(noType.error.code, HMI_OXA_E_MISSING_SYMBOL_TYPE);
    EXPECT_EQ(noType.error.message, "No type information for datatype ''. [FAILED.x]");
    for (const char* path :
         {"MAIN.s.nope", "MAIN.s.nope.x", "MAIN.i.x", "MAIN.nope", "OTHER.x", "MAIN.s#nope", "FAILED.x"}) {
        EXPECT_TRUE(resolve(path).error.failed()) << path;
    }
    EXPECT_EQ(runtime_.datatypes.size(), before);
}

TEST_F(SymbolPathResolution, ConcurrentResolutionOfTheSamePaths)
{
    std::vector<std::thread> threads;
    // Four threads resolve the same three paths 200 times each, each thread with its own upload
    // list. The cache must end with one entry per path.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 200; ++i) {
                std::vector<UniqueOxaPath> upload;
                const std::string path = "MAIN.sarr[" + std::to_string(i % 3) + "].x";
                const PathResolution r = provider_.resolve_paths(runtime_, UnqualifiedOxaPath(path), upload);
                EXPECT_FALSE(r.error.failed()) << r.error.message;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(runtime_.pathCache.size(), 3u);
}

} // namespace path_resolution_test
} // namespace ZuvoOxa
