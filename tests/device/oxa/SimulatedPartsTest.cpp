// Members and array elements of a simulated device's symbols, served from the datatypes of its
// description: their entries, handles and values lie at the part's place in the symbol.
#include "device/oxa/KavOxaDll.h"
#include "device/oxa/SimSymbolEntry.h"
#include "device/oxa/SimulatedDevice.h"
#include "tests/device/oxa/DeviceBytes.h"
#include "tools/devsim/DeviceDescription.h"

#include <gtest/gtest.h>

namespace simulated_parts_test {

using namespace ZuvoOxa;
using namespace ZuvoOxa::testing;

// ST_Pair is 6 bytes: INT a at offset 0 and a 2×2 BYTE array at offset 2. Each dimension is given
// as lower bound and element count. MAIN.pairs holds two ST_Pair in 12 bytes, and MAIN.alias is
// ST_Pair by another name.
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

TEST(SimulatedParts, MembersAndElementsAreSymbolsOfTheirOwn)
{
    std::string error;
    const auto device = devsim::simulated_device_from_json(kDescription, error);
    ASSERT_TRUE(device) << error;
    // An in-process port served directly by the simulated device, with no socket.
    const int32_t port = open_simulated_port(device);
    QirAddr target{};
    target.port = 851;
    // Asks for a name through a read-write request, with the name as write data at offset 0, and
    // trims out to the length the device actually returned.
    const auto by_name = [&](uint32_t group, const std::string& name, uint32_t length, Bytes& out) {
        out.assign(length, 0);
        uint32_t got = length;
        const int32_t code = OxaSyncReadWriteReqEx2(port, &target, group, 0, length, out.data(),
                                                    static_cast<uint32_t>(name.size()), name.data(), &got);
        out.resize(got);
        return code;
    };
    // Worked example: pairs[1].cells[2,-1] lies at 6 (element 1) + 2 (cells) + (2−1)·2 + (−1−(−1))
    // = 10, the byte c3. Likewise pairs[0].cells[1,0] is byte 2+0+1 = 3, bb. The second entry
    // checks that names match regardless of case.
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
        // Group 0xF004 reads a value by name. 16 bytes exceeds every part, and the reply is
        // trimmed to the part's size.
        EXPECT_EQ(by_name(0xF004, p.name, 16, value), 0) << p.name;
        EXPECT_EQ(value, p.value) << p.name;
        Bytes entry;
        // Group 0xF009 returns the symbol entry: size at byte 12, data type at 16, name length at
        // 24 and type-text length at 26. The type text is read from byte 31 plus the name length.
        ASSERT_EQ(by_name(0xF009, p.name, 255, entry), 0) << p.name;
        EXPECT_EQ(get_le32(entry, 12), p.value.size()) << p.name;
        EXPECT_EQ(get_le32(entry, 16), p.dataType) << p.name;
        const uint16_t nameLength = get_le16(entry, 24);
        EXPECT_EQ(std::string(entry.begin() + 31 + nameLength, entry.begin() + 31 + nameLength + get_le16(entry, 26)),
                  p.type);
        Bytes handle;
        // Group 0xF003 gives a handle, and group 0xF005 reads by it with the handle as offset,
        // which must yield the same bytes as the read by name.
        ASSERT_EQ(by_name(0xF003, p.name, 4, handle), 0) << p.name;
        Bytes byHandle(16);
        uint32_t got = 16;
        EXPECT_EQ(OxaSyncReadReqEx2(port, &target, 0xF005, get_le32(handle, 0), 16, byHandle.data(), &got), 0);
        byHandle.resize(got);
        EXPECT_EQ(byHandle, p.value) << p.name;
    }
    // An index past the bounds, an unknown member, an index outside a dimension, the wrong number
    // of indices, a member of an INT, a non-numeric index, an unknown symbol, a dereference and
    // any part of the pointer. For each, the handle request answers 0x710.
    for (const char* missing : {"MAIN.pairs[2].a", "MAIN.pairs[0].b", "MAIN.pairs[0].cells[0,0]",
                                "MAIN.pairs[0].cells[1]", "MAIN.pairs[0].a.x", "MAIN.pairs[x]", "MAIN.other.a",
                                "MAIN.pairs[0]^", "MAIN.pointer.a", "MAIN.pointer^.a"}) {
        Bytes out;
        EXPECT_EQ(by_name(0xF003, missing, 4, out), 0x710) << missing;
    }
    close_port(port);
}

} // namespace simulated_parts_test
