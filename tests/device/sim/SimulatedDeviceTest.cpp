// The simulated device as the symbol library reaches it: the device-protocol calls on an
// in-process port, per index group, with the knobs that make it fail.
#include "device/oxa/KavOxaDll.h"
#include "device/sim/SimulatedDevice.h"
#include "device/sim/SimulatedLink.h"
#include "tests/device/oxa/DeviceBytes.h"
#include "tools/devsim/DeviceDescription.h"

#include <gtest/gtest.h>

#include <cstring>

namespace simulated_device_test {

using namespace ZuvoOxa;
using namespace ZuvoOxa::testing;

// counter holds the bytes 0x2a, 0x00 at group 0x4040 offset 0; lost fails handle lookups with
// 0x710, and broken fails entry reads with 1797, which is 0x705; the upload has the 16 bytes 00 to
// 0f; the memory block's four bytes sit at offsets 4094..4097 of group 0x4020, across offset 4096.
constexpr const char* kDescription = R"({
  "name": "PLC1",
  "version": {"version": 3, "revision": 1, "build": 4024},
  "state": 5, "deviceState": 7,
  "upload": "000102030405060708090a0b0c0d0e0f",
  "symbols": [
    {"name": "MAIN.counter", "type": "INT", "size": 2, "dataType": 2, "indexGroup": "0x4040",
     "indexOffset": 0, "comment": "c", "value": "2a00"},
    {"name": "MAIN.speed", "type": "LREAL", "size": 8, "dataType": 5, "indexGroup": "0x4040", "indexOffset": 8,
     "flags": 1, "attributes": {"unit": "m/s"}, "typeGuid": "{00112233-4455-6677-8899-aabbccddeeff}"},
    {"name": "MAIN.lost", "type": "INT", "size": 2, "dataType": 2, "handleError": "0x710"},
    {"name": "MAIN.broken", "type": "INT", "size": 2, "dataType": 2, "entryError": 1797}
  ],
  "memory": [{"indexGroup": "0x4020", "indexOffset": 4094, "bytes": "01020304"}]
})";

// get_le32 reads a little-endian 32-bit word at a byte offset, the form the handles, codes and
// lengths in these replies take.
uint32_t get32(const Bytes& bytes, size_t at) { return get_le32(bytes, at); }

// code is the call's return value; data holds only the bytes the device reported returning.
struct Reply {
    int32_t code = 0;
    Bytes data;
};

// Each test gets a new device built from kDescription, its own in-process port and a target at
// port 851, so knobs, handles and memory writes do not carry over between tests.
class SimulatedDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        device_ = devsim::simulated_device_from_json(kDescription, error);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a null
        // device.
        ASSERT_TRUE(device_) << error;
        port_ = open_simulated_port(device_);
        target_.netId = QirNetId{{127, 0, 0, 1, 1, 1}};
        target_.port = 851;
    }
    // PortsAndArguments closes the port itself and opens a new one at its end, so this close finds
    // an open port there too.
    void TearDown() override { close_port(port_); }

    // got starts at the buffer size, and the call overwrites it with the count returned; resizing
    // to got drops the unused tail, so a 100-byte read of a 2-byte value compares as 2 bytes.
    Reply read(uint32_t group, uint32_t offset, uint32_t length)
    {
        Reply reply;
        reply.data.resize(length);
        uint32_t got = length;
        reply.code = OxaSyncReadReqEx2(port_, &target_, group, offset, length, reply.data.data(), &got);
        reply.data.resize(got);
        return reply;
    }
    int32_t write(uint32_t group, uint32_t offset, const Bytes& data)
    {
        return OxaSyncWriteReqEx(port_, &target_, group, offset, static_cast<uint32_t>(data.size()), data.data());
    }
    Reply read_write(uint32_t group, uint32_t offset, uint32_t length, const Bytes& data)
    {
        Reply reply;
        reply.data.resize(length);
        uint32_t got = length;
        reply.code = OxaSyncReadWriteReqEx2(port_, &target_, group, offset, length, reply.data.data(),
                                            static_cast<uint32_t>(data.size()), data.data(), &got);
        reply.data.resize(got);
        return reply;
    }
    // Group 0xF003 takes the name as write data and returns a 4-byte handle. EXPECT lets the test
    // go on after a failure; a reply of any other size gives 0, which callers check for.
    uint32_t handle_of(const std::string& name)
    {
        Reply reply = read_write(0xF003, 0, 4, text_bytes(name));
        EXPECT_EQ(reply.code, 0) << name;
        return reply.data.size() == 4 ? get32(reply.data, 0) : 0;
    }

    std::shared_ptr<SimulatedDevice> device_;
    int32_t port_ = 0;
    QirAddr target_;
};

TEST_F(SimulatedDeviceTest, AnswersEachIndexGroup)
{
    // The lookup ignores case: "main.COUNTER" finds MAIN.counter.
    uint32_t counter = handle_of("main.COUNTER");
    ASSERT_NE(counter, 0u);
    // clang-format off
    const struct {
        // Each row is one call; kind picks read, write or read_write, and data is compared only
        // when code is 0.
        const char* name;
        OxaRequestKind kind;
        uint32_t group;
        // For 0xF005 and 0xF018 the offset is a handle, and 77 was never issued. Upload blocks
        // need bit 31: 0x80000000 is served, while 0 and 0x80000001 answer 0x703. A raw read whose
        // range passes 0xFFFFFFFF, such as 4 bytes from 0xFFFFFFFE, also answers 0x703.
        uint32_t offset;
        // A handle needs 4 bytes, so a 2-byte read answers 0x705. A read longer than the value
        // returns just the value, and the 1024-byte upload read returns its 16 bytes. Writing 3
        // bytes into the 2-byte counter answers 0x705.
        uint32_t length;
        Bytes write;
        int32_t code;
        // Memory nobody wrote reads as zeros: 6 bytes from 4093 give 0, the stored 1, 2, 3, 4,
        // then 0 at 4098, and group 0x9999 returns three zeros.
        Bytes data;
    } cases[] = {
        {"handle of an unknown name", OxaRequestKind::ReadWrite, 0xF003, 0, 4, text_bytes("MAIN.none"), 0x710, {}},
        {"handle failure of a symbol", OxaRequestKind::ReadWrite, 0xF003, 0, 4, text_bytes("MAIN.lost"), 0x710, {}},
        {"handle into 2 bytes", OxaRequestKind::ReadWrite, 0xF003, 0, 2, text_bytes("MAIN.counter"), 0x705, {}},
        {"value by name", OxaRequestKind::ReadWrite, 0xF004, 0, 2, text_bytes("MAIN.counter"), 0, {0x2a, 0}},
        {"value by name, longer read", OxaRequestKind::ReadWrite, 0xF004, 0, 100, text_bytes("MAIN.counter"), 0, {0x2a, 0}},
        {"value by handle", OxaRequestKind::Read, 0xF005, counter, 2, {}, 0, {0x2a, 0}},
        {"value by unknown handle", OxaRequestKind::Read, 0xF005, 77, 2, {}, 0x710, {}},
        {"write too long by handle", OxaRequestKind::Write, 0xF005, counter, 0, {1, 2, 3}, 0x705, {}},
        {"read-write by handle", OxaRequestKind::ReadWrite, 0xF018, counter, 2, {7, 0}, 0, {7, 0}},
        {"read-write by handle, plain read", OxaRequestKind::Read, 0xF018, counter, 2, {}, 0x701, {}},
        {"entry failure of a symbol", OxaRequestKind::ReadWrite, 0xF009, 0, 255, text_bytes("MAIN.broken"), 0x705, {}},
        {"upload block", OxaRequestKind::Read, 0xF00E, 0x80000000, 1024, {}, 0, u32({0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c})},
        {"upload block alt", OxaRequestKind::Read, 0xF00B, 0x80000000, 4, {}, 0, {0, 1, 2, 3}},
        {"upload block without bit 31", OxaRequestKind::Read, 0xF00E, 0, 4, {}, 0x703, {}},
        {"upload block past the end", OxaRequestKind::Read, 0xF00E, 0x80000001, 4, {}, 0x703, {}},
        {"upload info", OxaRequestKind::Read, 0xF00F, 0, 3, {}, 0, {0, 1, 2}},
        {"raw memory across pages", OxaRequestKind::Read, 0x4020, 4093, 6, {}, 0, {0, 1, 2, 3, 4, 0}},
        {"raw memory never written", OxaRequestKind::Read, 0x9999, 0, 3, {}, 0, {0, 0, 0}},
        {"raw memory past 4 GiB", OxaRequestKind::Read, 0x4020, 0xFFFFFFFE, 4, {}, 0x703, {}},
        {"sum group as a plain read", OxaRequestKind::Read, 0xF080, 1, 4, {}, 0x701, {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        Reply reply;
        if (c.kind == OxaRequestKind::Read) {
            reply = read(c.group, c.offset, c.length);
        } else if (c.kind == OxaRequestKind::Write) {
            reply.code = write(c.group, c.offset, c.write);
        } else {
            reply = read_write(c.group, c.offset, c.length, c.write);
        }
        EXPECT_EQ(reply.code, c.code) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(reply.data, c.data) << c.name;
        }
    }
}

// Two lookups of one name give distinct handles that reach the same bytes, and releasing one
// through 0xF006 leaves the other working.
TEST_F(SimulatedDeviceTest, HandlesAreFreshAndReleased)
{
    uint32_t first = handle_of("MAIN.counter");
    uint32_t second = handle_of("MAIN.counter");
    EXPECT_NE(first, second);
    EXPECT_EQ(write(0xF005, first, {9, 0}), 0);
    EXPECT_EQ(read(0xF005, second, 2).data, (Bytes{9, 0}));
    // The handle write lands in raw memory at the symbol's own group 0x4040, offset 0.
    EXPECT_EQ(device_->read_memory(0x4040, 0, 2), (Bytes{9, 0}));
    EXPECT_EQ(write(0xF006, 0, u32({first})), 0);
    EXPECT_EQ(read(0xF005, first, 2).code, 0x710);
    // A released handle is unknown, so releasing it again answers 0x710.
    EXPECT_EQ(write(0xF006, 0, u32({first})), 0x710);
    EXPECT_EQ(read(0xF005, second, 2).code, 0);
}

// The header is six 32-bit words (entry length, group, offset, size, data type, then flags at byte
// 20) and three 16-bit lengths at bytes 24, 26 and 28 for name, type and comment, 30 bytes in all.
// Then come the 0-terminated texts, the 16 GUID bytes and a 16-bit attribute count. Each attribute
// follows as one-byte name and value lengths and then both 0-terminated texts.
TEST_F(SimulatedDeviceTest, SymbolEntryHasTheDeviceLayout)
{
    // clang-format off
    Bytes expected = cat({u32({0, 0x4040, 8, 8, 5, 0x1009}), {4, 0, 5, 0, 0, 0},  // 0x1 kept, 0x8 and 0x1000 added
                          text_bytes("MAIN.speed"), {0}, text_bytes("LREAL"), {0}, {0},
                          {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff},
                          {1, 0}, {4, 3}, text_bytes("unit"), {0}, text_bytes("m/s"), {0}});
    // clang-format on
    expected[24] = 10; // name length
    // The entry is 77 bytes: 30 header, 11 + 6 + 1 for the texts, 16 GUID, 2 count and 11 for the
    // attribute. That fits in byte 0, and the upper three bytes stay zero.
    expected[0] = static_cast<uint8_t>(expected.size());
    // The lowercase name resolves too, and 255 is more than the entry needs.
    Reply whole = read_write(0xF009, 0, 255, text_bytes("main.speed"));
    ASSERT_EQ(whole.code, 0);
    EXPECT_EQ(whole.data, expected);
    EXPECT_EQ(device_->symbol_entry("MAIN.speed"), expected);

    // A 40-byte read returns the first 40 bytes, yet word 0 still reports the full 77.
    Reply cut = read_write(0xF009, 0, 40, text_bytes("MAIN.speed"));
    ASSERT_EQ(cut.code, 0);
    EXPECT_EQ(cut.data, Bytes(expected.begin(), expected.begin() + 40));
    EXPECT_EQ(get32(cut.data, 0), expected.size());

    SimSymbol big{
        .name = "MAIN.big", .typeName = "ARRAY [0..99] OF INT", .comment = std::string(300, 'x'), .size = 200};
    device_->add_symbol(big);
    Reply truncated = read_write(0xF009, 0, 255, text_bytes("MAIN.big"));
    EXPECT_EQ(truncated.data.size(), 255u);
    // This entry needs 30 header + 8 name + 20 type + 300 comment + 3 terminators = 361 bytes,
    // more than the 255 asked for, so the reply is cut while its length field keeps 361.
    EXPECT_EQ(get32(truncated.data, 0), 30u + 8 + 20 + 300 + 3);
}

// Each symbol overrides one header field with a value its data does not back, and the device
// writes the override as given at its byte position. An attribute count without attributes still
// sets flag 0x1000 at byte 20. Flag 0x8 without a GUID adds no GUID bytes, so the length stays 30
// plus four bytes for "F" and three 0 bytes.
TEST_F(SimulatedDeviceTest, MalformedEntries)
{
    const struct {
        const char* name;
        SimSymbol symbol;
        size_t at;
        uint32_t field;
        size_t width;
    } cases[] = {
        {"entry length of 4 GiB", {.name = "A", .entryLength = 0xFFFFFFFF}, 0, 0xFFFFFFFF, 4},
        {"name past the end", {.name = "B", .nameLength = 0xFFFF}, 24, 0xFFFF, 2},
        {"type past the end", {.name = "C", .typeLength = 500}, 26, 500, 2},
        {"comment past the end", {.name = "D", .commentLength = 400}, 28, 400, 2},
        {"attribute count without attributes", {.name = "E", .attributeCount = 9}, 20, 0x1000, 4},
        {"GUID flag without a GUID", {.name = "F", .flags = 0x8}, 0, 30 + 4, 4},
    };
    for (const auto& c : cases) {
        device_->add_symbol(c.symbol);
        Reply reply = read_write(0xF009, 0, 255, text_bytes(c.symbol.name));
        ASSERT_EQ(reply.code, 0) << c.name;
        uint32_t field = 0;
        // Only width bytes are copied into the zeroed field, so a 16-bit length compares as its
        // own value.
        std::memcpy(&field, reply.data.data() + c.at, c.width);
        EXPECT_EQ(field, c.field) << c.name;
    }
    // The attribute count follows the comment's 0 byte.
    Reply e = read_write(0xF009, 0, 255, text_bytes("E"));
    // 36 bytes: 30 header, "E" and its 0, the 0 bytes of the empty type and comment, and the
    // 16-bit count, whose low byte 9 sits at 34.
    EXPECT_EQ(e.data.size(), 30u + 2 + 1 + 1 + 2);
    EXPECT_EQ(e.data[34], 9);
}

// State and device state come from the description's 5 and 7, and the device name and version from
// its name and version block.
TEST_F(SimulatedDeviceTest, StateAndDeviceInfo)
{
    uint16_t state = 0, deviceState = 0;
    EXPECT_EQ(OxaSyncReadStateReqEx(port_, &target_, &state, &deviceState), 0);
    EXPECT_EQ(state, 5);
    EXPECT_EQ(deviceState, 7);

    char name[kOxaDeviceNameSize];
    OxaDeviceVersion version;
    EXPECT_EQ(OxaSyncReadDeviceInfoReqEx(port_, &target_, name, &version), 6) << "only the system service answers";
    QirAddr system = target_;
    system.port = kOxaSystemServicePort;
    ASSERT_EQ(OxaSyncReadDeviceInfoReqEx(port_, &system, name, &version), 0);
    EXPECT_STREQ(name, "PLC1");
    EXPECT_EQ(version.version, 3);
    EXPECT_EQ(version.revision, 1);
    EXPECT_EQ(version.build, 4024);

    QirAddr elsewhere = target_;
    elsewhere.port = 852;
    uint32_t got = 2;
    uint8_t buffer[2];
    // A plain read sent to port 852 answers 6 as well, the same code device info gave on 851.
    EXPECT_EQ(OxaSyncReadReqEx2(port_, &elsewhere, 0x4020, 0, 2, buffer, &got), 6);
}

TEST_F(SimulatedDeviceTest, SumRequestsAnswerEverySubRequest)
{
    uint32_t counter = handle_of("MAIN.counter");
    // Sum read: codes, then each block at its full length (zeros where a sub-request failed).
    Bytes headers = u32({0xF005, counter, 2, 0xF005, 999, 4, 0x4020, 4094, 2});
    // The count of sub-requests goes in the offset, and the headers (group, offset, length) go in
    // the write data. The read length holds one 4-byte code each plus every block: 12 + 2 + 4 + 2
    // = 20. Handle 999 fails with 0x710, yet its 4 bytes are still reserved, as zeros.
    Reply sumRead = read_write(0xF080, 3, 12 + 8, headers);
    ASSERT_EQ(sumRead.code, 0);
    EXPECT_EQ(sumRead.data, cat({u32({0, 0x710, 0}), {0x2a, 0}, {0, 0, 0, 0}, {1, 2}}));

    // Sum write: headers, then the data in order; one code each.
    Bytes writes = cat({u32({0xF005, counter, 2, 0x4020, 0, 3, 0xF005, 999, 1}), {5, 0}, {7, 8, 9}, {1}});
    // The data follows all headers in order, and the read length holds only the three codes. The
    // third sub-request fails with 0x710 while the first two are still applied, as the memory
    // checks show.
    Reply sumWrite = read_write(0xF081, 3, 12, writes);
    ASSERT_EQ(sumWrite.code, 0);
    EXPECT_EQ(sumWrite.data, u32({0, 0, 0x710}));
    EXPECT_EQ(device_->read_memory(0x4040, 0, 2), (Bytes{5, 0}));
    EXPECT_EQ(device_->read_memory(0x4020, 0, 3), (Bytes{7, 8, 9}));

    // Sum read-write: {code, returned length} each, then only the returned data.
    Bytes name = text_bytes("MAIN.counter");
    // Headers here have four words (group, offset, read length, write length), and each write
    // follows in order: 12, 9 and 12 name bytes. The read length of 40 is 24 for three (code,
    // length) pairs plus room for 4 + 4 + 8.
    Bytes readWrites =
        cat({u32({0xF003, 0, 4, 12, 0xF003, 0, 4, 9, 0xF004, 0, 8, 12}), name, text_bytes("MAIN.none"), name});
    Reply sumReadWrite = read_write(0xF082, 3, 24 + 4 + 4 + 8, readWrites);
    ASSERT_EQ(sumReadWrite.code, 0);
    // Only returned data is packed: the 4-byte handle, nothing for MAIN.none, and the counter's 2
    // bytes written by the sum write, though the third asked for 8.
    ASSERT_EQ(sumReadWrite.data.size(), 24u + 4 + 2);
    EXPECT_EQ(get32(sumReadWrite.data, 0), 0u);
    EXPECT_EQ(get32(sumReadWrite.data, 4), 4u);
    EXPECT_EQ(get32(sumReadWrite.data, 8), 0x710u);
    EXPECT_EQ(get32(sumReadWrite.data, 12), 0u);
    EXPECT_EQ(get32(sumReadWrite.data, 20), 2u);
    EXPECT_EQ(Bytes(sumReadWrite.data.end() - 2, sumReadWrite.data.end()), (Bytes{5, 0}));

    // Count 3 with one header, a write header for 5 bytes with no data, and read length 8 for two
    // (code, length) pairs that need 16 each answer 0x705. A sum nested in a sum does not fail the
    // outer call.
    const struct {
        const char* name;
        uint32_t group;
        uint32_t count;
        uint32_t readLength;
        Bytes write;
        int32_t code;
    } malformed[] = {
        {"headers past the write data", 0xF080, 3, 20, u32({0xF005, counter, 2}), 0x705},
        {"write data past the request", 0xF081, 1, 4, u32({0x4020, 0, 5}), 0x705},
        {"codes do not fit the read length", 0xF082, 2, 8, u32({0xF003, 0, 4, 0, 0xF003, 0, 4, 0}), 0x705},
        {"sum inside a sum", 0xF080, 1, 8, u32({0xF080, 1, 4}), 0},
    };
    for (const auto& c : malformed) {
        Reply reply = read_write(c.group, c.count, c.readLength, c.write);
        EXPECT_EQ(reply.code, c.code) << c.name;
    }
    // The nested sub-request's own code, 0x702, is the first word of the outer reply.
    EXPECT_EQ(get32(read_write(0xF080, 1, 8, u32({0xF080, 1, 4})).data, 0), 0x702u);
}

TEST_F(SimulatedDeviceTest, SumKnobs)
{
    // Two 4-byte raw reads, so a sum over both needs 8 bytes of codes and 8 of data, 16. Each
    // knobs = {} below resets every knob, so each case tests one.
    Bytes twoReads = u32({0x4020, 0, 4, 0x4020, 4, 4});
    SimKnobs knobs;
    knobs.maxSumCount = 1;
    device_->set_knobs(knobs);
    EXPECT_EQ(read_write(0xF080, 2, 16, twoReads).code, 0x70A) << "count limit";
    // With count 1, only the first header is used and the sum passes.
    EXPECT_EQ(read_write(0xF080, 1, 8, twoReads).code, 0);

    knobs = {};
    // 15 is one less than the 16 the two reads need.
    knobs.maxSumReadLength = 15;
    device_->set_knobs(knobs);
    EXPECT_EQ(read_write(0xF080, 2, 16, twoReads).code, 0x70A) << "byte limit";

    knobs = {};
    knobs.sumSupported = false;
    device_->set_knobs(knobs);
    for (uint32_t group : {0xF080u, 0xF081u, 0xF082u}) {
        EXPECT_EQ(read_write(group, 1, 8, twoReads).code, 0x701) << group;
    }
    EXPECT_EQ(read(0x4020, 0, 4).code, 0) << "plain requests still served";

    knobs = {};
    knobs.readWriteByHandleSupported = false;
    device_->set_knobs(knobs);
    // handle_of still works through 0xF003, but 0xF018 answers 0x701 even for that valid handle.
    EXPECT_EQ(read_write(0xF018, handle_of("MAIN.counter"), 2, {}).code, 0x701);

    knobs = {};
    knobs.sumAnswerLimit = 5;
    knobs.sumReturnedLengthExtra = 100;
    device_->set_knobs(knobs);
    // One 4-byte memory read: its returned length is reported as 4 + 100 = 104, and the answer is
    // cut to 5 bytes, the 4-byte code and the low byte of that length.
    Reply lying = read_write(0xF082, 1, 12, u32({0x4020, 0, 4, 0}));
    ASSERT_EQ(lying.code, 0);
    EXPECT_EQ(lying.data, cat({u32({0}), {104}}));
}

// A rule reads {group, offset, code, times}: group 0 with no offset matches every call, a state
// read included, and times 1 fails a single call. On failure the outputs keep their 0.
TEST_F(SimulatedDeviceTest, FailureRules)
{
    // Whole calls (group 0: every call; a group: its plain calls and its sub-requests).
    for (uint32_t code : {0x6u, 0x7u, 0xDu, 0x12u, 0x1Bu, 0x701u, 0x702u, 0x710u, 0x745u, 0x1234u}) {
        SimKnobs knobs;
        knobs.failures.push_back({0, std::nullopt, code, 1});
        device_->set_knobs(knobs);
        uint16_t state = 0, deviceState = 0;
        EXPECT_EQ(OxaSyncReadStateReqEx(port_, &target_, &state, &deviceState), static_cast<int32_t>(code));
        EXPECT_EQ(state, 0);
        EXPECT_EQ(OxaSyncReadStateReqEx(port_, &target_, &state, &deviceState), 0) << "used up";
    }
    SimKnobs knobs;
    // Times -1 keeps the rule for good. It matches only offset 4 of 0x4020, and inside a sum it
    // fails just the matching sub-request: code 0, then 0x745.
    knobs.failures.push_back({0x4020, 4, 0x745, -1});
    device_->set_knobs(knobs);
    EXPECT_EQ(read(0x4020, 4, 4).code, 0x745);
    EXPECT_EQ(read(0x4020, 4, 4).code, 0x745) << "for ever";
    EXPECT_EQ(read(0x4020, 0, 4).code, 0) << "other offset";
    Reply sum = read_write(0xF080, 2, 16, u32({0x4020, 0, 4, 0x4020, 4, 4}));
    ASSERT_EQ(sum.code, 0);
    EXPECT_EQ(get32(sum.data, 0), 0u);
    EXPECT_EQ(get32(sum.data, 4), 0x745u);
}

// okCalls 1 lets one call through before the link fails, and times 1 fails just one call. The
// failed call returns -1 and sets the last link and socket errors, which the next successful call
// clears.
TEST_F(SimulatedDeviceTest, LinkFailuresAndCallLog)
{
    SimKnobs knobs;
    knobs.linkFailure = SimLinkFailure{.okCalls = 1, .cause = OxaLinkError::Aborted, .times = 1};
    device_->set_knobs(knobs);
    // The log is emptied so that calls() holds only this test's calls.
    device_->clear_calls();
    EXPECT_EQ(read(0x4020, 0, 4).code, 0);
    EXPECT_EQ(oxa_last_link_error(), OxaLinkError::None);
    EXPECT_EQ(read(0x4020, 8, 2).code, -1);
    EXPECT_EQ(oxa_last_socket_error(), kOxaSocketErrorAborted);
    EXPECT_EQ(write(0x4020, 16, {1, 2, 3}), 0);
    EXPECT_EQ(oxa_last_link_error(), OxaLinkError::None) << "cleared by the next call";

    knobs.linkFailure = SimLinkFailure{.okCalls = 0, .cause = OxaLinkError::TimedOut, .times = 1};
    device_->set_knobs(knobs);
    // With okCalls 0 the very next call fails, even a sum with count 0.
    EXPECT_EQ(read_write(0xF080, 0, 0, {}).code, -1);
    EXPECT_EQ(oxa_last_link_error(), OxaLinkError::TimedOut);

    // The device saw the calls that reached it, not the failed ones.
    std::vector<SimCall> calls = device_->calls();
    // Only the read at offset 0 and the write at offset 16 are logged.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, OxaRequestKind::Read);
    EXPECT_EQ(calls[0].targetPort, 851);
    EXPECT_EQ(calls[0].indexGroup, 0x4020u);
    EXPECT_EQ(calls[0].readLength, 4u);
    EXPECT_EQ(calls[1].kind, OxaRequestKind::Write);
    EXPECT_EQ(calls[1].indexOffset, 16u);
    EXPECT_EQ(calls[1].writeLength, 3u);
}

// A null buffer and a 0 timeout answer 0x706, and timeout calls are not counted. After close the
// count is 0, a read returns -1 with NotConnected and got set to 0, and closing again or setting a
// timeout answers 0x748.
TEST_F(SimulatedDeviceTest, PortsAndArguments)
{
    uint8_t buffer[4];
    uint32_t got = 4;
    EXPECT_EQ(OxaSyncReadReqEx2(port_, &target_, 0x4020, 0, 4, nullptr, &got), 0x706);
    EXPECT_EQ(OxaSyncReadReqEx2(port_, &target_, 0x4020, 0, 4, buffer, &got), 0);
    EXPECT_EQ(OxaSyncSetTimeoutEx(port_, 0), 0x706);
    EXPECT_EQ(OxaSyncSetTimeoutEx(port_, 100), 0);
    EXPECT_EQ(port_call_count(port_), 1u) << "the call with a null buffer never left";
    EXPECT_EQ(close_port(port_), 0);
    EXPECT_EQ(port_call_count(port_), 0u);
    EXPECT_EQ(OxaSyncReadReqEx2(port_, &target_, 0x4020, 0, 4, buffer, &got), -1);
    EXPECT_EQ(oxa_last_link_error(), OxaLinkError::NotConnected);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(close_port(port_), 0x748);
    EXPECT_EQ(OxaSyncSetTimeoutEx(port_, 100), 0x748);
    // A null device yields port 0.
    EXPECT_EQ(open_simulated_port(nullptr), 0);
    OxaRequest tooLong{
        .kind = OxaRequestKind::Read, .target = target_, .indexGroup = 0x4020, .readLength = kOxaMaxTransfer + 1};
    // handle() takes the request directly, without a port; one byte over kOxaMaxTransfer answers
    // 0x705.
    EXPECT_EQ(device_->handle(tooLong).result, 0x705) << "longer than a call may read";
    port_ = open_simulated_port(device_);
    EXPECT_GT(port_, 0);
}

// Each bad description must fail with a message that contains the field's path and rule. The
// strings "0x100000000" and "12z" are checked as numbers, and a GUID needs 16 bytes. A value may
// not exceed its symbol's size, and 2 memory bytes at offset 0xFFFFFFFF pass the end of the 32-bit
// range.
TEST(SimulatedDeviceDescription, RejectsWhatItCannotServe)
{
    const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {"[1]", "description: must be a JSON object"},
        {"{\"symbols\": [{\"name\": \"x\"}", "description: not valid JSON at offset"},
        {"{\"symbols\": [{\"type\": \"INT\"}]}", "symbols[0]: has no name"},
        {"{\"symbols\": [{\"name\": \"\"}]}", "symbols[0].name: must not be empty"},
        {"{\"symbols\": [{\"name\": \"x\", \"size\": -1}]}", "symbols[0].size: must be a non-negative integer"},
        {"{\"symbols\": [{\"name\": \"x\", \"size\": \"0x100000000\"}]}",
         "symbols[0].size: must be at most 4294967295"},
        {"{\"symbols\": [{\"name\": \"x\", \"size\": \"12z\"}]}", "symbols[0].size: not a number"},
        {"{\"symbols\": [{\"name\": \"x\", \"typeGuid\": \"0011\"}]}", "symbols[0].typeGuid: must have 16 bytes"},
        {"{\"symbols\": [{\"name\": \"x\", \"size\": 1, \"value\": \"0102\"}]}",
         "symbols[0].value: longer than the symbol's size"},
        {"{\"symbols\": [{\"name\": \"x\", \"attributes\": {\"a\": 1}}]}", "symbols[0].attributes.a: must be a text"},
        {"{\"memory\": [{\"indexGroup\": 1, \"bytes\": \"abc\"}]}", "memory[0].bytes: has an odd number of hex digits"},
        {"{\"memory\": [{\"indexGroup\": 1, \"indexOffset\": \"0xFFFFFFFF\", \"bytes\": \"0102\"}]}", "does not fit"},
        {"{\"runtimePort\": 70000}", "description.runtimePort: must be at most 65535"},
        {"{\"knobs\": {\"sumSupported\": 1}}", "knobs.sumSupported: must be true or false"},
        {"{\"knobs\": {\"failures\": [{\"indexGroup\": 1}]}}", "knobs.failures[0]: must be an object with a code"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(devsim::simulated_device_from_json(c.json, error)) << c.json;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.json << " gave " << error;
    }
    // A valid description carries its knobs over: the hex strings become 0x200000 for
    // maxSumReadLength and 0xF003 for the failure group, and times stays 2.
    std::string error;
    auto device =
        devsim::simulated_device_from_json(R"({"name": "P", "runtimePort": 852, "knobs": {"sumSupported": false,
        "maxSumCount": 500, "maxSumReadLength": "0x200000", "failures": [{"indexGroup": "0xF003", "code": 1808, "times": 2}]}})",
                                           error);
    ASSERT_TRUE(device) << error;
    EXPECT_EQ(device->settings().runtimePort, 852);
    SimKnobs knobs = device->knobs();
    EXPECT_FALSE(knobs.sumSupported);
    EXPECT_EQ(knobs.maxSumCount, 500u);
    EXPECT_EQ(knobs.maxSumReadLength, 0x200000u);
    ASSERT_EQ(knobs.failures.size(), 1u);
    EXPECT_EQ(knobs.failures[0].indexGroup, 0xF003u);
    EXPECT_EQ(knobs.failures[0].times, 2);
    // A missing file fails with "cannot open" in the message.
    EXPECT_FALSE(devsim::simulated_device_from_file("/nonexistent/device.json", error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

} // namespace simulated_device_test
