// Members and array elements of a simulated device's symbols, served from the datatypes of its
// description: their entries, handles and values lie at the part's place in the symbol.
#include "device/oxa/KavOxaDll.h"
#include "device/sim/SimSymbolEntry.h"
#include "device/sim/SimulatedDevice.h"
#include "device/sim/SimulatedLink.h"
#include "tests/device/oxa/DeviceBytes.h"
#include "tools/devsim/DeviceDescription.h"

#include <gtest/gtest.h>

namespace simulated_parts_test {

using namespace ZuvoOxa;
using namespace ZuvoOxa::testing;

constexpr const char* kDescription = R"({
  "datatypes": [
    {"name": "ST_Pair", "size": 6, "id": 65,
     "subItems": [{"name": "a", "type": "INT", "offset": 0, "size": 2},
                  {"name": "cells", "type": "ARRAY [1..2, -1..0] OF BYTE", "offset": 2, "size": 4}]},
    {"name": "ARRAY [1..2, -1..0] OF BYTE", "size": 4, "id": 65, "baseType": "BYTE", "dimensions": [[1, 2], [-1, 2]]},
    {"name": "BYTE", "size": 1, "id": 17},
    {"name": "ARRAY [0..1] OF ST_Pair", "size": 12, "baseType": "ST_Pair", "dimensions": [[0, 2]]},
    {"name": "T_Pair", "typeText": "ST_Pair", "size": 6},
    {"name": "POINTER TO ST_Pair", "typeText": "ST_Pair", "size": 8, "entryFlags": 20}
  ],
  "symbols": [
    {"name": "MAIN.pairs", "type": "ARRAY [0..1] OF ST_Pair", "size": 12, "indexGroup": "0x4040", "indexOffset": 100,
     "value": "0100aabbccdd0200a1b2c3d4"},
    {"name": "MAIN.alias", "type": "T_Pair", "size": 6, "indexGroup": "0x4040", "indexOffset": 200, "value": "0700"},
    {"name": "MAIN.pointer", "type": "POINTER TO ST_Pair", "size": 8, "indexGroup": "0x4040", "indexOffset": 300}
  ]
})";

// Each member and element path is resolved three ways: by a value read, by entry and by handle.
// Each way must give the bytes at that part's place in the symbol, and malformed or unknown paths
// must get no handle.
TEST(SimulatedParts, MembersAndElementsAreSymbolsOfTheirOwn)
{
    std::string error;
    const auto device = devsim::simulated_device_from_json(kDescription, error);
    ASSERT_TRUE(device) << error;
    const int32_t port = open_simulated_port(device);
    QirAddr target{};
    target.port = 851;
    // Sends the name as write data under the given group and reads up to length bytes. The device
    // lowers got to what it returned, so out ends at the part's size even when 16 or 255 bytes are
    // asked for.
    const auto byName = [&](uint32_t group, const std::string& name, uint32_t length, Bytes& out) {
        out.assign(length, 0);
        uint32_t got = length;
        const int32_t code = OxaSyncReadWriteReqEx2(port, &target, group, 0, length, out.data(),
                                                    static_cast<uint32_t>(name.size()), name.data(), &got);
        out.resize(got);
        return code;
    };
    // Expected values come from the symbol value: element 0 is 01 00 aa bb cc dd and element 1 is
    // 02 00 a1 b2 c3 d4. Cells are indexed row-major with the last index fastest. So
    // pairs[1].cells[2,-1] is (2-1)*2 + (-1+1) = 2 into a1 b2 c3 d4, giving c3, and
    // pairs[0].cells[1,0] is 0*2 + 1 = 1, giving bb. MAIN.alias reaches a through T_Pair, whose
    // type text names ST_Pair.
    const struct {
        const char* name;
        Bytes value;
        const char* type;
        uint32_t dataType;
    } parts[] = {
        {"MAIN.pairs[1].a", {0x02, 0x00}, "INT", 0},
        {"main.PAIRS[0].cells", {0xaa, 0xbb, 0xcc, 0xdd}, "ARRAY [1..2, -1..0] OF BYTE", 65},
        {"MAIN.pairs[1].cells[2,-1]", {0xc3}, "BYTE", 17},
        {"MAIN.pairs[0].cells[1,0]", {0xbb}, "BYTE", 17},
        {"MAIN.alias.a", {0x07, 0x00}, "INT", 0},
    };
    for (const auto& p : parts) {
        Bytes value;
        // Group 0xF004 reads the value by name. The mixed-case second name shows that the lookup
        // ignores case.
        EXPECT_EQ(byName(0xF004, p.name, 16, value), 0) << p.name;
        EXPECT_EQ(value, p.value) << p.name;
        Bytes entry;
        ASSERT_EQ(byName(0xF009, p.name, 255, entry), 0) << p.name;
        // The entry carries the part's size at byte 12 and its datatype id at byte 16. INT is not
        // among the description's datatypes, so 0 is expected for it, while the other parts carry
        // the ids the description gives.
        EXPECT_EQ(get_le32(entry, 12), p.value.size()) << p.name;
        EXPECT_EQ(get_le32(entry, 16), p.dataType) << p.name;
        // Byte 24 holds the name length and byte 26 the type length. The type text starts at 31
        // plus the name length, e.g. at 46 for MAIN.pairs[1].a, whose name is 15 bytes.
        const uint16_t nameLength = get_le16(entry, 24);
        EXPECT_EQ(std::string(entry.begin() + 31 + nameLength, entry.begin() + 31 + nameLength + get_le16(entry, 26)),
                  p.type);
        Bytes handle;
        // Group 0xF003 returns a 4-byte handle for the name, and reading that handle under 0xF005
        // must give the same bytes as the read by name.
        ASSERT_EQ(byName(0xF003, p.name, 4, handle), 0) << p.name;
        Bytes byHandle(16);
        uint32_t got = 16;
        EXPECT_EQ(OxaSyncReadReqEx2(port, &target, 0xF005, get_le32(handle, 0), 16, byHandle.data(), &got), 0);
        byHandle.resize(got);
        EXPECT_EQ(byHandle, p.value) << p.name;
    }
    // Each name fails for its own reason: an index past 0..1, a member ST_Pair lacks, a first cell
    // index below 1, too few cell indices, a member of an INT, a non-numeric index, an unknown
    // symbol, ^ on a non-pointer, and the pointer symbol both without and with ^.
    for (const char* missing : {"MAIN.pairs[2].a", "MAIN.pairs[0].b", "MAIN.pairs[0].cells[0,0]",
                                "MAIN.pairs[0].cells[1]", "MAIN.pairs[0].a.x", "MAIN.pairs[x]", "MAIN.other.a",
                                "MAIN.pairs[0]^", "MAIN.pointer.a", "MAIN.pointer^.a"}) {
        Bytes out;
        // 0x710 is the code the test requires for every one of these handle requests.
        EXPECT_EQ(byName(0xF003, missing, 4, out), 0x710) << missing;
    }
    close_port(port);
}

// A structure of packed bits: the offsets of BIT members count bits, and their handles serve the
// one bit (read as a byte 0 or 1, written without touching the byte's other bits or the BOOL
// member in the next byte).
TEST(SimulatedParts, BitMembersAreServedAtTheirBit)
{
    std::string error;
    const auto device = devsim::simulated_device_from_json(R"({
      "datatypes": [
        {"name": "ST_F", "size": 2, "id": 65, "subItems": [
          {"name": "b0", "type": "BIT", "offset": 0, "size": 1}, {"name": "b1", "type": "BIT", "offset": 1, "size": 1},
          {"name": "b2", "type": "BIT", "offset": 2, "size": 1}, {"name": "ok", "type": "BOOL", "offset": 1, "size": 1},
          {"name": "b11", "type": "BIT", "offset": 11, "size": 1}]},
        {"name": "BOOL", "size": 1, "id": 33}],
      "symbols": [{"name": "MAIN.f", "type": "ST_F", "size": 2, "indexGroup": "0x4040", "indexOffset": 8, "value": "0501"}]
    })",
                                                           error);
    ASSERT_TRUE(device) << error;
    const int32_t port = open_simulated_port(device);
    QirAddr target{};
    target.port = 851;
    // Asks group 0xF003 for a handle by name and returns the first four reply bytes as the handle.
    const auto handleOf = [&](const std::string& name) {
        Bytes handle(4);
        uint32_t got = 4;
        EXPECT_EQ(OxaSyncReadWriteReqEx2(port, &target, 0xF003, 0, 4, handle.data(), static_cast<uint32_t>(name.size()),
                                         name.data(), &got),
                  0)
            << name;
        return get_le32(handle, 0);
    };
    const auto readOne = [&](uint32_t handle) {
        // Starts at 0xEE, which is neither 0 nor 1, so a read that leaves the byte unset fails the
        // comparison.
        uint8_t byte = 0xEE;
        uint32_t got = 1;
        EXPECT_EQ(OxaSyncReadReqEx2(port, &target, 0xF005, handle, 1, &byte, &got), 0);
        return byte;
    };
    // The symbol sits at group 0x4040, offset 8. Its value 05 01 sets bits 0 and 2 of byte 0 and
    // bit 0 of byte 1.
    const Bytes start = device->read_memory(0x4040, 8, 2);
    ASSERT_EQ(start, (Bytes{0x05, 0x01}));
    // b11's offset counts bits, so 11 = 8 + 3 lands in byte 1 at bit 3, where 05 01 holds 0.
    const struct {
        const char* name;
        unsigned byte;
        unsigned bit;
    } bits[] = {{"MAIN.f.b0", 0, 0}, {"MAIN.f.b1", 0, 1}, {"MAIN.f.b2", 0, 2}, {"MAIN.f.b11", 1, 3}};
    for (const auto& b : bits) {
        const uint32_t handle = handleOf(b.name);
        // E.g. for b2: (0x05 >> 2) & 1 = 1.
        const uint8_t was = (start[b.byte] >> b.bit) & 1;
        EXPECT_EQ(readOne(handle), was) << b.name;
        // Writes the flipped bit and then the original one, so memory returns to start. This keeps
        // the next bit's expectation, which is built from start, valid.
        for (const uint8_t value : {uint8_t(was ^ 1), was}) {
            ASSERT_EQ(OxaSyncWriteReqEx(port, &target, 0xF005, handle, 1, &value), 0) << b.name;
            Bytes expected = start;
            // Replaces only the target bit. For b0 written as 0, (0x05 & ~1) | 0 = 0x04, and byte
            // 1 stays 0x01.
            expected[b.byte] = static_cast<uint8_t>((start[b.byte] & ~(1u << b.bit)) | (value << b.bit));
            EXPECT_EQ(device->read_memory(0x4040, 8, 2), expected) << b.name << " := " << int(value);
            EXPECT_EQ(readOne(handle), value) << b.name;
        }
        // The entry of a bit member reports size 1 and id 33, the id the description gives BOOL.
        const Bytes entry = device->symbol_entry(b.name);
        ASSERT_GE(entry.size(), 20u) << b.name;
        EXPECT_EQ(get_le32(entry, 12), 1u) << b.name;
        EXPECT_EQ(get_le32(entry, 16), 33u) << b.name;
    }
    // The BOOL at byte offset 1 reads back that whole byte, 0x01, because every bit write above
    // was undone.
    EXPECT_EQ(readOne(handleOf("MAIN.f.ok")), 0x01) << "the BOOL in the next byte is its own byte";
    close_port(port);
}

} // namespace simulated_parts_test
