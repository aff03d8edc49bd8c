// OxaLink: one way to reach a device (in-process simulated device, or TCP to zuvo-devsim), the
// request and answer records every device-protocol call is turned into, and the device's return codes.
#pragma once

#include "device/oxa/QirAddr.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace ZuvoOxa {

enum class OxaRequestKind : uint8_t { Read = 1, Write = 2, ReadWrite = 3, ReadState = 4, ReadDeviceInfo = 5 };

struct OxaRequest {
    OxaRequestKind kind = OxaRequestKind::Read;
    QirAddr target;
    uint32_t indexGroup = 0;
    uint32_t indexOffset = 0;
    uint32_t readLength = 0;        // Read and ReadWrite: the most the caller takes
    std::vector<uint8_t> writeData; // Write and ReadWrite
};

// Why a call failed below the device: kept per thread after a call that returned -1.
enum class OxaLinkError : int32_t {
    None = 0,
    Aborted = 10053,      // the connection was dropped while the call was under way
    TimedOut = 10060,     // the device did not answer within the port's time-out
    Refused = 10061,      // no device listens at the link's address
    Protocol = 10071,     // the device's answer was malformed
    NotConnected = 10057, // the port is not open (or was closed)
};

// Device return codes (OxaAnswer::result) that the link and the simulated device answer with.
inline constexpr uint32_t kOxaCodeTargetPortNotFound = 0x6;
inline constexpr uint32_t kOxaCodeServiceNotSupported = 0x701;
inline constexpr uint32_t kOxaCodeInvalidGroup = 0x702;
inline constexpr uint32_t kOxaCodeInvalidOffset = 0x703;
inline constexpr uint32_t kOxaCodeInvalidSize = 0x705;
inline constexpr uint32_t kOxaCodeInvalidData = 0x706;
inline constexpr uint32_t kOxaCodeNoMemory = 0x70A;
inline constexpr uint32_t kOxaCodeSymbolNotFound = 0x710;

struct OxaAnswer {
    int32_t result = 0; // 0, a device return code, or -1 (link failure, see linkError)
    OxaLinkError linkError = OxaLinkError::None;
    std::vector<uint8_t> data; // Read/ReadWrite: at most readLength bytes; ReadDeviceInfo: the name
    uint16_t state = 0;        // ReadState
    uint16_t deviceState = 0;  // ReadState
    uint32_t version = 0;      // ReadDeviceInfo: the 4-byte version record (version, revision, build)
};

// A link carries one request at a time per call; implementations are thread-safe.
class OxaLink {
public:
    virtual ~OxaLink() = default;
    virtual OxaAnswer call(const OxaRequest& request, std::chrono::milliseconds timeout) = 0;
};

} // namespace ZuvoOxa
