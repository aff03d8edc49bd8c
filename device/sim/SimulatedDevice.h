// SimulatedDevice: a PLC runtime in memory that answers device-protocol requests as a real one
// does (symbol handles and entries, values by handle or name, sum requests, state, device info),
// with knobs that make it fail in the ways tests need, and a log of the calls it received.
#pragma once

#include "device/oxa/OxaLink.h"
#include "device/oxa/QirAddr.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ZuvoOxa {

// The most one call may read or write (the device answers 0x705 beyond it).
inline constexpr uint32_t kOxaMaxTransfer = 64u << 20;
// The longest device name (the name buffer holds it and its terminating 0).
inline constexpr size_t kOxaMaxDeviceNameLength = 255;

// One symbol of the device.
struct SimSymbol {
    std::string name; // the device name, matched without regard to ASCII case
    std::string typeName;
    std::string comment;
    uint32_t indexGroup = 0x4040;
    uint32_t indexOffset = 0;
    uint32_t size = 0;
    uint32_t dataType = 0;
    uint32_t flags = 0; // 0x8 and 0x1000 are added when typeGuid or attributes are given
    std::optional<std::array<uint8_t, 16>> typeGuid;
    std::vector<std::pair<std::string, std::string>> attributes;

    // Failures of this symbol: the code answered to a handle (0xF003) or entry (0xF009) request.
    uint32_t handleError = 0;
    uint32_t entryError = 0;
    // Malformed entries: values written over the entry's own fields when set.
    std::optional<uint32_t> entryLength;
    std::optional<uint16_t> nameLength;
    std::optional<uint16_t> typeLength;
    std::optional<uint16_t> commentLength;
    std::optional<uint16_t> attributeCount;

    // A member of type BIT (a packed bit of a structure): its value is bit `bit` of the byte at
    // indexOffset, read as one byte 0 or 1; a write of one byte sets the bit (non-zero) or clears
    // it and leaves the byte's other bits as they are.
    std::optional<uint8_t> bit;
};

// A datatype of the device, so that it can answer for parts of its symbols as a real runtime
// does: a member (symbol.member) or an array element (symbol[i,j]) of a listed symbol is a
// symbol of its own, at the member's or element's place in the symbol's memory.
struct SimMember {
    std::string name; // matched without regard to ASCII case
    std::string typeName;
    uint32_t offset = 0; // bytes from the start of the structure; bits for a member of type BIT
    uint32_t size = 0;
};

// The type of packed bit members, whose offsets count bits (as the symbol library reads them).
inline constexpr const char* kSimBitTypeName = "BIT";
inline constexpr uint32_t kSimBitDatatypeId = 33;

struct SimDatatype {
    std::string name;
    uint32_t size = 0;
    uint32_t dataType = 0; // the protocol id entries of this type carry
    std::vector<SimMember> members;
    std::vector<std::pair<int32_t, uint32_t>> dimensions; // lower bound, element count
    std::string elementType;
    std::string aliasOf; // an alias has the members and elements of the datatype it names
};

// A rule that makes requests fail: a request on indexGroup (and indexOffset, when given) answers
// code, whether it comes as a plain call or as a sub-request of a sum request. indexGroup 0
// matches every request (calls only, not sub-requests). times < 0: for ever.
struct SimFailure {
    uint32_t indexGroup = 0;
    std::optional<uint32_t> indexOffset;
    uint32_t code = 0;
    int32_t times = -1;
};

// Makes the in-process link fail as a broken connection would: after okCalls more calls, the
// next `times` calls return -1 with cause.
struct SimLinkFailure {
    uint32_t okCalls = 0;
    OxaLinkError cause = OxaLinkError::Aborted;
    int32_t times = 1;
};

struct SimKnobs {
    bool sumSupported = true;               // false: 0xF080/0xF081/0xF082 answer 0x701
    bool readWriteByHandleSupported = true; // false: 0xF018 answers 0x701
    uint32_t maxSumCount = 0;               // > 0: sum requests with more sub-requests answer 0x70A
    uint32_t maxSumReadLength = 0;          // > 0: sum requests that read more answer 0x70A
    std::vector<SimFailure> failures;
    std::optional<SimLinkFailure> linkFailure; // in-process link only
    // Malformed sum answers: every sum answer cut to at most this many bytes, and this added to
    // every returned length of a sum read-write answer (the data stay as they are).
    std::optional<uint32_t> sumAnswerLimit;
    uint32_t sumReturnedLengthExtra = 0;
};

// One call as the device received it.
struct SimCall {
    OxaRequestKind kind = OxaRequestKind::Read;
    uint16_t targetPort = 0;
    uint32_t indexGroup = 0;
    uint32_t indexOffset = 0;
    uint32_t readLength = 0;
    uint32_t writeLength = 0;
};

struct SimDeviceSettings {
    std::string name = "ZuvoSim";
    uint8_t version = 3;
    uint8_t revision = 1;
    uint16_t build = 4024;
    uint16_t runtimePort = 851; // requests to other ports than this and 10000 answer 6
    uint16_t state = 5;         // Run
    uint16_t deviceState = 0;
    std::vector<uint8_t> uploadData; // 0xF00F from offset 0; 0xF00B/0xF00E in 1024-byte blocks
};

class SimulatedDevice {
public:
    SimulatedDevice();
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    // Answers one request (never -1: link failures belong to links).
    OxaAnswer handle(const OxaRequest& request);

    // Setup and inspection; all take the device's mutex.
    // Adds a symbol, or replaces the one of the same name; its value lives in memory (write_memory).
    void add_symbol(SimSymbol symbol);
    // Adds a datatype, or replaces the one of the same name.
    void add_datatype(SimDatatype datatype);
    void set_settings(const SimDeviceSettings& settings);
    SimDeviceSettings settings() const;
    void set_knobs(SimKnobs knobs);
    SimKnobs knobs() const;
    bool write_memory(uint32_t indexGroup, uint32_t indexOffset, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> read_memory(uint32_t indexGroup, uint32_t indexOffset, uint32_t length) const;
    std::vector<SimCall> calls() const;
    void clear_calls();
    // Counts down the link-failure knob: the cause when this call is to fail, else None.
    OxaLinkError take_link_failure();
    // The entry bytes of a symbol (as 0xF009 answers them, untruncated); empty when unknown.
    std::vector<uint8_t> symbol_entry(const std::string& name) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace ZuvoOxa
