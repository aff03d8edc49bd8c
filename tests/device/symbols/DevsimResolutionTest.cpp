// Path resolution end to end against zuvo-devsim over TCP: a device of some 300 symbols is
// uploaded and refreshed, user paths of every kind are resolved, the resolved paths are uploaded
// in turn and then known to the device by handle.
#include "device/oxa/KavOxaDll.h"
#include "device/symbols/provider/OxaSymbolProvider.h"
#include "tests/device/DevsimProcess.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace ZuvoOxa {
namespace {

using ZuvoOxa::testing::DevsimProcess;

// Each pass of the loop below adds five symbols, so the device holds 300 generated symbols plus
// the 22 fixed ones in `more`. The tests name instances up to 59 (MAIN.m59), so this count must
// stay at least 60.
constexpr int kInstances = 60;

// One symbol of the device description. Its size also sets how far the next symbol's offset moves
// in description().
struct DeviceSymbol {
    std::string name;
    std::string type;
    std::uint32_t size;
    std::uint32_t dataType;
    // The text is written verbatim after "attributes": in the JSON, so it must already be a valid
    // JSON object.
    std::string attributes; // JSON object text, or empty
};

// Called by description() and again by the fixture's SetUp. Both rely on the same list in the same
// order, because offsets come from the order.
std::vector<DeviceSymbol> device_symbols()
{
    std::vector<DeviceSymbol> symbols;
    for (int i = 0; i < kInstances; ++i) {
        const std::string n = std::to_string(i);
        // Sizes match the stored datatypes: ST is 40, ten INTs are 20, eleven ST2 of 2 bytes are
        // 22, a pointer is 8, and the 2 by 4 INT matrix is 16.
        symbols.push_back({"MAIN.s" + n, "ST", 40, 65, ""});
        symbols.push_back({"MAIN.arr" + n, "ARRAY [1..10] OF INT", 20, 2, ""});
        symbols.push_back({"MAIN.sa" + n, "ARRAY [-5..5] OF ST2", 22, 65, ""});
        symbols.push_back({"MAIN.p" + n, "POINTER TO ST2", 8, 21, ""});
        symbols.push_back({"MAIN.m" + n, "ARRAY [1..2,0..3] OF INT", 16, 2, ""});
    }
    // Names with a second dot, brackets, ^ or # stay out of SetUp's top-level upload. They are
    // found only after a resolution asks for them.
    const DeviceSymbol more[] = {
        {"MAIN.r", "REFERENCE TO ST2", 8, 21, ""},
        {"MAIN.e", "E_COLOR", 2, 2, ""},
        {"MAIN.al", "ARR10", 20, 65, ""},
        {"MAIN.pa", "PST2", 8, 21, ""},
        {"MAIN.fb", "FB_T", 8, 65, ""},
        {"MAIN.cyc", "CYC_A", 8, 21, ""},
        {"MAIN.hidden", "ST2", 2, 65, R"({"ZuvoSymbol.Hide": ""})"},
        {"MAIN.ro", "ST", 40, 65, R"({"ZuvoSymbol.ReadOnly": ""})"},
        // Sub-symbols the device resolves itself (its names, without reference markers).
        {"MAIN.s3.arr[3]", "INT", 2, 2, ""},
        {"MAIN.s3.inner.x", "INT", 2, 2, ""},
        {"MAIN.s5.p^.x", "INT", 2, 2, ""},
        {"MAIN.sa7[-5].x", "INT", 2, 2, ""},
        {"MAIN.sa7[5].x", "INT", 2, 2, ""},
        {"MAIN.p4^.x", "INT", 2, 2, ""},
        {"MAIN.m2[2,3]", "INT", 2, 2, ""},
        {"MAIN.arr9[10]", "INT", 2, 2, ""},
        {"MAIN.r.x", "INT", 2, 2, ""},
        {"MAIN.al[1]", "INT", 2, 2, ""},
        {"MAIN.pa^.x", "INT", 2, 2, ""},
        {"MAIN.fb.prop", "INT", 2, 2, ""},
        {"MAIN.fb#m", "INT", 2, 2, ""},
        {"MAIN.ro.a", "INT", 2, 2, ""},
    };
    // Appended after the generated symbols, so their offsets continue from the end of the last
    // instance.
    symbols.insert(symbols.end(), std::begin(more), std::end(more));
    return symbols;
}

std::string description()
{
    std::ostringstream out;
    out << R"({"name": "PLC1", "runtimePort": 851, "symbols": [)";
    std::uint32_t offset = 0;
    bool first = true;
    for (const DeviceSymbol& s : device_symbols()) {
        // Names and type texts go in without escaping, so they must not contain quote or backslash
        // characters.
        out << (first ? "" : ",") << R"({"name": ")" << s.name << R"(", "type": ")" << s.type
            << R"(", "size": )" << s.size << R"(, "dataType": )" << s.dataType << R"(, "indexOffset": )" << offset;
        if (!s.attributes.empty())
            out << R"(, "attributes": )" << s.attributes;
        out << "}";
        // The offset grows only after the symbol is written, so each symbol starts exactly where
        // the previous one ended.
        offset += s.size;
        first = false;
    }
    out << "]}";
    return out.str();
}

// Fills only the four given fields. typeText may differ from name, as for the alias ARR10, whose
// text is the array type it stands for.
DatatypeEntry named(const std::string& name, const std::string& typeText, OxaValueKind kind, std::uint32_t size)
{
    DatatypeEntry e;
    e.name = name;
    e.typeText = typeText;
    e.kind = kind;
    e.size = size;
    return e;
}

// Members carry only a name and a type name, with no offsets. typeText is the structure's own
// name, and the id is BigType.
DatatypeEntry structure(const std::string& name, std::vector<std::pair<std::string, std::string>> members,
                        std::uint32_t size)
{
    DatatypeEntry e = named(name, name, ValueKind::Struct, size);
    e.id = DatatypeIdValue::BigType;
    for (auto& [member, type] : members) {
        SubItem item;
        item.name = member;
        item.typeName = type;
        e.subItems.push_back(item);
    }
    return e;
}

// Each dimension is given as lower bound and element count: [1..10] is {1, 10}, [-5..5] is {-5,
// 11}, and [0..3] is {0, 4}. The element count is computed only after dimensions and base type are
// set.
DatatypeEntry array(const std::string& name, const std::string& base, std::vector<ArrayDimension> dimensions,
                    std::uint32_t size)
{
    DatatypeEntry e = named(name, name, ValueKind::Vector, size);
    e.array.dimensions = std::move(dimensions);
    e.array.baseType = base;
    e.array.compute_element_count();
    return e;
}

// An 8-byte UInt64 entry whose typeText names the target type. The flag tells pointer from
// reference. CYC_A and CYC_B point at each other to make a cycle.
DatatypeEntry indirection(const std::string& name, const std::string& target, std::uint32_t flag)
{
    DatatypeEntry e = named(name, target, ValueKind::Int64, 8);
    e.id = DatatypeIdValue::UInt64;
    e.entryFlags |= flag;
    return e;
}

// The device's datatypes, as the library's user stores them before the upload.
void store_datatypes(OxaSymbolProvider& provider, RuntimeConfig& runtime)
{
    // An Int16 enum with values 0 and 1. It has no members, which the failure test uses with
    // MAIN.e.x.
    DatatypeEntry color = named("E_COLOR", "E_COLOR", ValueKind::Int, 2);
    color.id = DatatypeIdValue::Int16;
    color.enumValues = {{0, "red"}, {1, "green"}};
    // The method m and property prop added below are what let MAIN.fb#m and MAIN.fb.prop resolve.
    DatatypeEntry fb = structure("FB_T", {{"v", "INT"}}, 8);
    MethodInfo method;
    method.name = "m";
    method.returnType = "INT";
    fb.methods.push_back(method);
    PropertyInfo property;
    property.name = "prop";
    property.typeText = "INT";
    fb.properties.push_back(property);
    const DatatypeEntry entries[] = {
        structure("ST2", {{"x", "INT"}}, 2),
        structure("ST",
                  {{"a", "INT"},
                   {"arr", "ARRAY [1..10] OF INT"},
                   {"p", "POINTER TO ST2"},
                   {"e", "E_COLOR"},
                   {"inner", "ST2"}},
                  40),
        array("ARRAY [1..10] OF INT", "INT", {{1, 10}}, 20),
        array("ARRAY [-5..5] OF ST2", "ST2", {{-5, 11}}, 22),
        array("ARRAY [1..2,0..3] OF INT", "INT", {{1, 2}, {0, 4}}, 16),
        indirection("POINTER TO ST2", "ST2", EntryFlag::Pointer),
        indirection("REFERENCE TO ST2", "ST2", EntryFlag::Reference),
        named("ARR10", "ARRAY [1..10] OF INT", 0, 20),
        named("PST2", "POINTER TO ST2", 0, 8),
        indirection("CYC_A", "CYC_B", EntryFlag::Pointer),
        indirection("CYC_B", "CYC_A", EntryFlag::Pointer),
        color,
        fb,
    };
    for (const DatatypeEntry& e : entries)
        provider.insert_or_assign_datatype(runtime, e, true);
}

// One devsim process serves the whole suite. Each test gets a fresh provider, runtime and port,
// and SetUp uploads the top-level symbols again.
class DevsimResolution : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        devsim = std::make_unique<DevsimProcess>();
        ASSERT_TRUE(devsim->start_with_json(description())) << devsim->error();
    }
    static void TearDownTestSuite() { devsim.reset(); }

    void SetUp() override
    {
        // A failed suite start leaves devsim null or stopped, so each test fails here instead of
        // using a dead port.
        ASSERT_TRUE(devsim && devsim->running());
        port = open_tcp_port("127.0.0.1", devsim->port());
        ASSERT_GT(port, 0);
        // Target port 851 matches the runtimePort in the description.
        RuntimeSettings settings = runtime->settings();
        settings.target.netId = QirNetId{{127, 0, 0, 1, 1, 1}};
        settings.target.port = 851;
        runtime->set_settings(settings);
        store_datatypes(provider, *runtime);
        // Only names with exactly one dot and no [, ^ or # count as top-level. MAIN.s0 and MAIN.ro
        // pass, while MAIN.s3.inner.x and MAIN.m2[2,3] do not, which gives 308 top-level paths.
        std::vector<UniqueOxaPath> top;
        for (const DeviceSymbol& s : device_symbols())
            if (s.name.find_first_of("[^#") == std::string::npos && std::count(s.name.begin(), s.name.end(), '.') == 1)
                top.emplace_back(s.name);
        // The upload, finish_refresh and refresh run in this order, and the refresh test repeats
        // the same order after its own upload.
        ASSERT_FALSE(provider.update_symbols(runtime, top, port).failed());
        provider.finish_refresh(*runtime);
        provider.refresh(*runtime);
    }

    void TearDown() override
    {
        if (port > 0)
            close_port(port);
    }

    static std::unique_ptr<DevsimProcess> devsim;
    OxaSymbolProvider provider;
    // Initialised from provider, so provider must stay declared before runtime: members are built
    // in declaration order.
    RuntimeConfigPtr runtime = provider.get_runtime("PLC1", false);
    // Stays -1 when SetUp stops before opening a port, so TearDown then closes nothing.
    std::int32_t port = -1;
};

std::unique_ptr<DevsimProcess> DevsimResolution::devsim;

TEST_F(DevsimResolution, UploadedPathsOfEveryKindResolveAndUpload)
{
    ASSERT_TRUE(runtime->has_valid_symbol(UniqueOxaPath("MAIN.s0")));
    ASSERT_TRUE(runtime->has_valid_symbol(UniqueOxaPath("MAIN.m59")));
    EXPECT_TRUE(runtime->is_hidden(UniqueOxaPath("MAIN.hidden")));
    // MAIN.ro.a has no attribute of its own. The expectation rests on MAIN.ro's ReadOnly
    // attribute.
    EXPECT_TRUE(runtime->is_read_only(UniqueOxaPath("MAIN.ro.a")));

    // User indices are zero-based and move to the lower bound. arr [1..10] takes 2 to 3, sa
    // [-5..5] takes 0 to -5 and 10 to 5, and m2[1,3] becomes [2,3]. Pointers gain ^, the reference
    // gains `, and the alias al maps like its array.
    const std::pair<const char*, const char*> cases[] = {
        {"MAIN.s3.arr[2]", "MAIN.s3.arr[3]"},
        {"MAIN.s3.inner.x", "MAIN.s3.inner.x"},
        {"MAIN.s5.p.x", "MAIN.s5.p^.x"},
        {"MAIN.sa7[0].x", "MAIN.sa7[-5].x"},
        {"MAIN.sa7[10].x", "MAIN.sa7[5].x"},
        {"MAIN.p4^.x", "MAIN.p4^.x"},
        {"MAIN.m2[1,3]", "MAIN.m2[2,3]"},
        {"MAIN.arr9[9]", "MAIN.arr9[10]"},
        {"MAIN.r.x", "MAIN.r`.x"},
        {"MAIN.al[0]", "MAIN.al[1]"},
        {"MAIN.pa.x", "MAIN.pa^.x"},
        {"MAIN.fb.prop", "MAIN.fb.prop"},
        {"MAIN.fb#m", "MAIN.fb#m"},
        {"MAIN.ro.a", "MAIN.ro.a"},
    };
    std::vector<UniqueOxaPath> toUpload;
    for (const auto& [user, device] : cases) {
        const PathResolution r = provider.resolve_paths(*runtime, UnqualifiedOxaPath(user), toUpload);
        EXPECT_FALSE(r.error.failed()) << user << ": " << r.error.message;
        EXPECT_EQ(r.path.str(), device) << user;
    }
    // Each of the 14 cases adds exactly one path to upload.
    ASSERT_EQ(toUpload.size(), std::size(cases));
    ASSERT_FALSE(provider.update_symbols(runtime, toUpload, port).failed());
    for (const UniqueOxaPath& path : toUpload)
        EXPECT_TRUE(runtime->has_valid_symbol(path)) << path.str();
    // Served from the cache now, with nothing left to upload.
    std::vector<UniqueOxaPath> again;
    // The paths are uploaded now, so resolving again must append nothing to `again`.
    for (const auto& [user, device] : cases)
        EXPECT_EQ(provider.resolve_paths(*runtime, UnqualifiedOxaPath(user), again).path.str(), device);
    EXPECT_TRUE(again.empty());
}

TEST_F(DevsimResolution, FailuresAreClearAndNothingIsUploadedForThem)
{
    // arr1[10] is past the ten zero-based indices 0..9. m1[1] gives one index to a two-dimensional
    // array. MAIN.e is an enum with no members. MAIN.cyc leads into the CYC_A/CYC_B cycle.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"MAIN.arr1[10]", HMI_OXA_E_OUT_OF_RANGE},
        {"MAIN.arr1[1x]", HMI_OXA_E_INVALID_PARAMETER},
        {"MAIN.m1[1]", HMI_OXA_E_INVALID_MATRIX_ACCESS},
        {"MAIN.s1.nope", kNotAMemberCode},
        {"MAIN.e.x", HMI_OXA_E_INVALID_SYMBOL_TYPE},
        {"MAIN.cyc.x", HMI_OXA_E_MISSING_SYMBOL_TYPE},
        {"NOPE.x", HMI_OXA_E_INVALID_SYMBOL},
    };
    std::vector<UniqueOxaPath> toUpload;
    for (const auto& [user, code] : cases) {
        const PathResolution r = provider.resolve_paths(*runtime, UnqualifiedOxaPath(user), toUpload);
        EXPECT_EQ(r.error.code, code) << user << ": " << r.error.message;
    }
    // A failed resolution queues nothing for upload.
    EXPECT_TRUE(toUpload.empty());
    // The cyclic path also reports its own dereferenceError, apart from the main error checked
    // above.
    const PathResolution cyclic = provider.resolve_paths(*runtime, UnqualifiedOxaPath("MAIN.cyc.x"), toUpload);
    EXPECT_EQ(cyclic.dereferenceError.code, HMI_OXA_E_NOT_IMPLEMENTED);
}

TEST_F(DevsimResolution, RefreshKeepsResolvedPathsUsable)
{
    std::vector<UniqueOxaPath> toUpload;
    ASSERT_FALSE(provider.resolve_paths(*runtime, UnqualifiedOxaPath("MAIN.sa7[0].x"), toUpload).error.failed());
    ASSERT_FALSE(provider.update_symbols(runtime, toUpload, port).failed());
    provider.finish_refresh(*runtime);
    provider.refresh(*runtime);
    // The resolved record is not a top-level symbol, and the path still resolves the same way.
    EXPECT_FALSE(runtime->established_symbol(UniqueOxaPath("MAIN.sa7[-5].x")));
    std::vector<UniqueOxaPath> again;
    // This uses resolve_path rather than resolve_paths. The refreshed cache must give the same
    // device path and queue no upload.
    const PathResolution r = provider.resolve_path(*runtime, UnqualifiedOxaPath("MAIN.sa7[0].x"), again);
    EXPECT_EQ(r.path.str(), "MAIN.sa7[-5].x");
    EXPECT_TRUE(again.empty());
}

} // namespace
} // namespace ZuvoOxa
