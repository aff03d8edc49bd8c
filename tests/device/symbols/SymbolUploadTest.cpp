// The symbol upload against the in-process simulated device: request layout, the second pass
// for cut-off and failed entries, absent symbols, splitting, groups of a method fetch, refused
// names, malformed entries and texts that are not valid UTF-8.
#include "device/oxa/KavOxaDll.h"
#include "device/sim/SimulatedDevice.h"
#include "device/sim/SimulatedLink.h"
#include "device/symbols/provider/OxaSymbolProvider.h"
#include "device/symbols/requests/OxaConnection.h"

#include <gtest/gtest.h>

namespace ZuvoOxa {
namespace symbol_upload_test {

// Drives update_symbols and the lower fetch calls of the symbol provider against a SimulatedDevice
// reached through a simulated port, then checks both the stored symbol records and the requests
// the device logged. Each test adds SimSymbols to the device, may set SimKnobs to inject failures
// or limits, calls update or a fetch method, and reads records through the fixture's record
// helper. sum_calls filters the device log down to sum read-write requests, whose index offset,
// write length and read length show how symbols were packed. SetUp takes the runtime PLC1 with
// target port 851, and TearDown closes the port. The sim helper defaults to a two-byte INT with id
// 2.
SimSymbol sim(const std::string& name, const std::string& type = "INT", uint32_t size = 2, uint32_t dataType = 2)
{
    SimSymbol s;
    s.name = name;
    s.typeName = type;
    s.size = size;
    s.dataType = dataType;
    return s;
}

// Fixture giving each test its own simulated device, provider and PLC1 runtime.
class SymbolUpload : public ::testing::Test {
protected:
    void SetUp() override
    {
        device_ = std::make_shared<SimulatedDevice>();
        // The port is opened on this device, so requests sent through port_ show up in the call
        // log of device_.
        port_ = open_simulated_port(device_);
        runtime_ = provider_.get_runtime("PLC1", false);
        RuntimeSettings settings = runtime_->settings();
        settings.target.port = 851;
        runtime_->set_settings(settings);
    }
    void TearDown() override { close_port(port_); }

    // Looks up a symbol record with the table's mutex taken; null when the upload stored nothing
    // for the path.
    SymbolInfoPtr record(const char* path) { return runtime_->symbols.find(UniqueOxaPath(path), true); }
    // Keeps only the sum read-write requests, in the order the device logged them.
    std::vector<SimCall> sum_calls() const
    {
        std::vector<SimCall> out;
        for (const SimCall& call : device_->calls()) {
            if (call.indexGroup == IndexGroup::SumReadWrite) {
                out.push_back(call);
            }
        }
        return out;
    }
    // Turns the literal paths into UniqueOxaPaths and runs a full update_symbols on the fixture's
    // runtime and port.
    OxaError update(std::initializer_list<const char*> paths)
    {
        std::vector<UniqueOxaPath> list;
        for (const char* p : paths) {
            list.emplace_back(p);
        }
        return provider_.update_symbols(runtime_, list, port_);
    }

    std::shared_ptr<SimulatedDevice> device_;
    int32_t port_ = 0;
    OxaSymbolProvider provider_;
    RuntimeConfigPtr runtime_;
};

TEST_F(SymbolUpload, OneSymbolIsOneSumRequestOfTwoSubRequests)
{
    device_->add_symbol(sim("MAIN.abc"));
    ASSERT_FALSE(update({"MAIN.abc"}).failed());
    const std::vector<SimCall> calls = sum_calls();
    ASSERT_EQ(calls.size(), 1u);
    // For one symbol the logged index offset is 2, and the write carries two 16-byte parts plus
    // the 8-character name once per sub-request; the read leaves 255 + 8 bytes for the entry and 4
    // + 8 for the handle.
    EXPECT_EQ(calls[0].indexOffset, 2u);
    EXPECT_EQ(calls[0].writeLength, 2 * 16 + 2 * 8u);
    EXPECT_EQ(calls[0].readLength, (255 + 8) + (4 + 8u));
    const SymbolInfoPtr r = record("MAIN.abc");
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->is_valid());
    EXPECT_EQ(r->typeName, "INT");
    EXPECT_EQ(runtime_->datatypes.find("INT", true)->size, 2u);

    // Known symbols cost nothing; neither does an empty list.
    device_->clear_calls();
    // A valid record already exists, so this update sends nothing.
    EXPECT_FALSE(update({"MAIN.abc"}).failed());
    EXPECT_FALSE(update({}).failed());
    EXPECT_TRUE(device_->calls().empty());
}

TEST_F(SymbolUpload, CutOffEntriesAreAskedForAgainAtTheirLength)
{
    SimSymbol s = sim("MAIN.long");
    // A 260-character comment pushes the encoded entry past the 255 bytes the first request
    // reserves.
    s.comment.assign(260, 'c');
    s.attributes = {{"unit", "mm"}};
    device_->add_symbol(s);
    const uint32_t full = static_cast<uint32_t>(device_->symbol_entry("MAIN.long").size());
    ASSERT_GT(full, 255u);

    FetchList list;
    list.add(UniqueOxaPath("MAIN.long"), FetchMarker::Plain);
    FetchList retry;
    // The first pass records EntryTruncated with the full length as statusValue and puts the path
    // in the retry list instead of failing.
    ASSERT_FALSE(provider_.fetch_symbol_infos_sum(runtime_, list, port_, true, &retry).failed());
    EXPECT_EQ(record("MAIN.long")->status, SymbolStatusEntryTruncated);
    EXPECT_EQ(record("MAIN.long")->statusValue, full);
    ASSERT_EQ(retry.paths.size(), 1u);
    ASSERT_FALSE(provider_.fetch_symbol_infos_sum(runtime_, retry, port_, true, nullptr).failed());
    const std::vector<SimCall> calls = sum_calls();
    ASSERT_EQ(calls.size(), 2u);
    // The retry reads exactly full + 8 for the entry plus 12 for the handle, the same 4 + 8 as in
    // the first request.
    EXPECT_EQ(calls[1].readLength, full + 8 + 12);
    EXPECT_TRUE(record("MAIN.long")->is_valid());
    EXPECT_EQ(record("MAIN.long")->attributes.size(), 1u);
    // A second upload does not add the attributes twice.
    provider_.store_symbol_attributes(UniqueOxaPath("MAIN.long"),
                                      read_symbol_entry(device_->symbol_entry("MAIN.long")).entry, 0, runtime_->symbols,
                                      true);
    EXPECT_EQ(record("MAIN.long")->attributes.size(), 1u);
}

TEST_F(SymbolUpload, AbsentSymbolsAreNotAskedForAgain)
{
    SimSymbol gone = sim("MAIN.gone");
    // The device refuses a handle for MAIN.gone with 0x710, and MAIN.unknown is not on the device
    // at all.
    gone.handleError = 0x710;
    device_->add_symbol(gone);
    device_->add_symbol(sim("MAIN.here"));
    ASSERT_FALSE(update({"MAIN.gone", "MAIN.here", "MAIN.unknown"}).failed());
    EXPECT_EQ(record("MAIN.gone")->status, SymbolStatusHandleFailed);
    EXPECT_EQ(record("MAIN.gone")->statusValue, 0x710u);
    // An entry answered with 0x710 is InfoFailed and tried once more in the second pass.
    EXPECT_EQ(record("MAIN.unknown")->status, SymbolStatusInfoFailed);
    EXPECT_EQ(record("MAIN.unknown")->statusValue, 0x710u);
    // Two sum requests: the first for all three symbols, the second pass for MAIN.unknown.
    EXPECT_EQ(sum_calls().size(), 2u);
    // The second pass asks only for the unknown one: the absent one is known now.
    EXPECT_EQ(sum_calls()[1].indexOffset, 2u);
    device_->clear_calls();
    // A HandleFailed record counts as known, so no request is sent for MAIN.gone.
    ASSERT_FALSE(update({"MAIN.gone"}).failed());
    EXPECT_TRUE(device_->calls().empty());
}

TEST_F(SymbolUpload, WholeRequestFailuresAndTheSplitStoppingRule)
{
    device_->add_symbol(sim("MAIN.a"));
    SimKnobs knobs;
    // Every sum read-write request now fails with 0x70A.
    knobs.failures.push_back({IndexGroup::SumReadWrite, std::nullopt, 0x70A, -1});
    device_->set_knobs(knobs);
    // One symbol that the device never takes: reported, not split without end.
    const OxaError tooLarge = update({"MAIN.a"});
    EXPECT_EQ(tooLarge.code, 0x70Au);
    // The record may be missing or invalid, but it is not valid.
    EXPECT_FALSE(record("MAIN.a") && record("MAIN.a")->is_valid());

    knobs.failures = {{IndexGroup::SumReadWrite, std::nullopt, 0x745, -1}};
    device_->set_knobs(knobs);
    const OxaError timeout = update({"MAIN.a", "MAIN.b"});
    EXPECT_EQ(timeout.code, 0x745u);
    // The message states how many symbols the failed request was for.
    EXPECT_EQ(timeout.message,
              "Sum read-write request failed. It was trying to fetch the handle and info for 2 symbols.");

    // A device limit on the sum size: the request is split and every symbol arrives.
    knobs.failures.clear();
    // Five symbols need ten sub-requests at two each, more than the device limit of four.
    knobs.maxSumCount = 4;
    device_->set_knobs(knobs);
    for (const char* name : {"MAIN.b", "MAIN.c", "MAIN.d", "MAIN.e"}) {
        device_->add_symbol(sim(name));
    }
    ASSERT_FALSE(update({"MAIN.a", "MAIN.b", "MAIN.c", "MAIN.d", "MAIN.e"}).failed());
    for (const char* name : {"MAIN.a", "MAIN.b", "MAIN.c", "MAIN.d", "MAIN.e"}) {
        EXPECT_TRUE(record(name)->is_valid()) << name;
    }
}

TEST_F(SymbolUpload, GroupMembersAreStoredUnderTheirHeadAlsoWhenRetried)
{
    // The device knows the members under their '#' names, while the heads use '.' paths.
    device_->add_symbol(sim("MAIN.fb#start", "BOOL", 1, 33));
    device_->add_symbol(sim("MAIN.fb#stop", "BOOL", 1, 33));
    SimKnobs knobs;
    // The first entry request of the whole upload fails once: that member is retried.
    knobs.failures.push_back({IndexGroup::SymbolInfoByName, std::nullopt, 0x745, 1});
    device_->set_knobs(knobs);
    FetchList list;
    // Each GroupHead is followed by its GroupMember, and the member's answer is stored under the
    // head's path.
    list.add(UniqueOxaPath("MAIN.fb.start"), FetchMarker::GroupHead);
    list.add(UniqueOxaPath("MAIN.fb#start"), FetchMarker::GroupMember);
    list.add(UniqueOxaPath("MAIN.fb.stop"), FetchMarker::GroupHead);
    list.add(UniqueOxaPath("MAIN.fb#stop"), FetchMarker::GroupMember);
    ASSERT_FALSE(provider_.fetch_symbol_infos(runtime_, list, port_, true).failed());
    for (const char* path : {"MAIN.fb.start", "MAIN.fb.stop"}) {
        const SymbolInfoPtr r = record(path);
        ASSERT_NE(r, nullptr) << path;
        EXPECT_TRUE(r->is_valid()) << path;
        // methodName is the path after the 8 characters of "MAIN.fb.", so start and stop.
        EXPECT_EQ(r->methodName, std::string(path).substr(8)) << path;
    }
    // No record is kept under the member's own path.
    EXPECT_EQ(record("MAIN.fb#start"), nullptr);
    // One sum request for the upload plus one for the retried member.
    EXPECT_EQ(sum_calls().size(), 2u);
}

TEST_F(SymbolUpload, NamesWithoutAnExactDeviceFormAreRefused)
{
    device_->add_symbol(sim("MAIN.x"));
    // The first name has no exact device form, so it is refused without a request, with
    // HandleFailed and 0x100036.
    ASSERT_FALSE(update({"MAIN.\xE6\x97\xA5", "MAIN.\xC3\xA4"}).failed());
    EXPECT_EQ(record("MAIN.\xE6\x97\xA5")->status, SymbolStatusHandleFailed);
    EXPECT_EQ(record("MAIN.\xE6\x97\xA5")->statusValue, 0x100036u);
    // Only the representable name went to the device (as Windows-1252: 6 bytes).
    ASSERT_FALSE(sum_calls().empty());
    EXPECT_EQ(sum_calls()[0].indexOffset, 2u);
    // Two 16-byte parts plus the 6-byte name twice, against 2 * 8 for the 8-byte name in the first
    // test.
    EXPECT_EQ(sum_calls()[0].writeLength, 2 * 16 + 2 * 6u);
}

TEST_F(SymbolUpload, MalformedEntriesFailTheirSymbolOnly)
{
    // Builds a symbol with one attribute and lets change break one length or count in its encoded
    // entry.
    const auto bad = [](const char* name, auto change) {
        SimSymbol s = sim(name);
        s.attributes = {{"a", "b"}};
        change(s);
        return s;
    };
    // The seven broken symbols set a name length of 0xFFFF, a type length of 250, a comment length
    // of 0x8000, an attribute count of 0xFFFF, or an entry length of 0xFFFFFFFF, 70000 or 8.
    device_->add_symbol(bad("MAIN.name", [](SimSymbol& s) { s.nameLength = 0xFFFF; }));
    device_->add_symbol(bad("MAIN.type", [](SimSymbol& s) { s.typeLength = 250; }));
    device_->add_symbol(bad("MAIN.comment", [](SimSymbol& s) { s.commentLength = 0x8000; }));
    device_->add_symbol(bad("MAIN.count", [](SimSymbol& s) { s.attributeCount = 0xFFFF; }));
    device_->add_symbol(bad("MAIN.huge", [](SimSymbol& s) { s.entryLength = 0xFFFFFFFF; }));
    device_->add_symbol(bad("MAIN.claim", [](SimSymbol& s) { s.entryLength = 70000; }));
    device_->add_symbol(bad("MAIN.short", [](SimSymbol& s) { s.entryLength = 8; }));
    device_->add_symbol(sim("MAIN.good"));
    ASSERT_FALSE(update({"MAIN.name", "MAIN.type", "MAIN.comment", "MAIN.count", "MAIN.huge", "MAIN.claim",
                         "MAIN.short", "MAIN.good"})
                     .failed());
    for (const char* path :
         {"MAIN.name", "MAIN.type", "MAIN.comment", "MAIN.count", "MAIN.huge", "MAIN.claim", "MAIN.short"}) {
        const SymbolInfoPtr r = record(path);
        ASSERT_NE(r, nullptr) << path;
        EXPECT_EQ(r->status, SymbolStatusInfoFailed) << path;
        EXPECT_EQ(r->statusValue, HMI_OXA_E_PARSE_DATA) << path;
        // A broken entry stores none of its attributes.
        EXPECT_TRUE(r->attributes.empty()) << path;
    }
    EXPECT_TRUE(record("MAIN.good")->is_valid());
    // No second read ever asked for more than 64 KiB.
    for (const SimCall& call : sum_calls()) {
        // The bound allows eight entries of 65536 + 20 bytes each.
        EXPECT_LE(call.readLength, 8u * (65536 + 20)) << call.readLength;
    }
}

TEST_F(SymbolUpload, DeviceTextsOfAUtf8RuntimeAreRepaired)
{
    // With the UTF-8 code page, the device texts are checked as UTF-8.
    runtime_->codePage = kUtf8CodePage;
    SimSymbol s = sim("MAIN.t", "ST_\xC3\xA4");
    s.size = 4;
    s.dataType = 65;
    s.attributes = {{"unit", "m\xFF"}, {"ok", "\xE2\x82\xAC"}};
    device_->add_symbol(s);
    ASSERT_FALSE(update({"MAIN.t"}).failed());
    const SymbolInfoPtr r = record("MAIN.t");
    ASSERT_TRUE(r->is_valid());
    EXPECT_EQ(r->typeName, "ST_\xC3\xA4");
    ASSERT_EQ(r->attributes.items.size(), 2u);
    // The invalid byte in the first value is replaced by a three-byte sequence, while the valid
    // value is kept as sent.
    EXPECT_EQ(r->attributes.items[0].value, "m\xEF\xBF\xBD");
    EXPECT_EQ(r->attributes.items[1].value, "\xE2\x82\xAC");
}

TEST_F(SymbolUpload, SubSymbolsAreNamedByTheirParentsType)
{
    DatatypeEntry point;
    point.name = point.typeText = "ST_Point";
    point.kind = ValueKind::Struct;
    point.id = 65;
    point.size = 4;
    point.subItems.push_back({"x", "INT", 0, 2});
    provider_.insert_or_assign_datatype(*runtime_, point, true);
    DatatypeEntry fb;
    fb.name = fb.typeText = "FB_Axis";
    fb.kind = ValueKind::Struct;
    fb.id = 65;
    fb.size = 8;
    fb.subItems.push_back({"pos", "INT", 0, 2});
    PropertyInfo property;
    property.name = "target";
    property.typeText = "ST_Point";
    property.hasGetter = true;
    // FB_Axis gets a getter property target of type ST_Point and a method home, besides its plain
    // member pos.
    fb.properties.push_back(property);
    MethodInfo method;
    method.name = "home";
    fb.methods.push_back(method);
    provider_.insert_or_assign_datatype(*runtime_, fb, true);
    device_->add_symbol(sim("MAIN.axis", "FB_Axis", 8, 65));
    device_->add_symbol(sim("MAIN.axis.target", "ST_Point", 4, 65));
    device_->add_symbol(sim("MAIN.axis.target.x"));
    device_->add_symbol(sim("MAIN.axis.home", "BOOL", 1, 33));
    device_->add_symbol(sim("MAIN.axis.pos"));
    // finish_refresh runs after the upload of MAIN.axis and before any member path is requested.
    ASSERT_FALSE(update({"MAIN.axis"}).failed());
    ASSERT_FALSE(provider_.finish_refresh(*runtime_).failed());
    // The parent was resolved (through the property) before its member is fetched.
    const SymbolAccessResult parent = provider_.get_symbol_access(*runtime_, UniqueOxaPath("MAIN.axis.target"), true);
    ASSERT_FALSE(parent.error.failed()) << parent.error.message;
    ASSERT_FALSE(update({"MAIN.axis.target.x", "MAIN.axis.home", "MAIN.axis.pos"}).failed());
    // MAIN.axis.target is erased and fetched on its own, and the new record carries propertyName
    // target.
    provider_.erase_symbol(*runtime_, UniqueOxaPath("MAIN.axis.target"), true);
    ASSERT_FALSE(update({"MAIN.axis.target"}).failed());
    EXPECT_EQ(record("MAIN.axis.target")->propertyName, "target");
    EXPECT_TRUE(record("MAIN.axis.target")->is_valid());
    EXPECT_EQ(record("MAIN.axis.home")->methodName, "home");
    EXPECT_TRUE(record("MAIN.axis.pos")->is_valid());
    EXPECT_TRUE(record("MAIN.axis.pos")->propertyName.empty());
    // Below a property the device's answer is not a symbol of its own.
    EXPECT_EQ(record("MAIN.axis.target.x")->status, SymbolStatusHandleFailed);
    EXPECT_EQ(record("MAIN.axis.target.x")->statusValue, 0x100048u);
    EXPECT_EQ(record("MAIN.axis.target.x")->handle, 0u);
}

} // namespace symbol_upload_test
} // namespace ZuvoOxa
