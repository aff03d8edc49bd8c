// QirNetId and QirAddr: the address of a device runtime as every device-protocol call takes it.
#pragma once

#include <cstdint>

namespace ZuvoOxa {

// Six octets: four of an IPv4-style address, then two sub-ids.
struct QirNetId {
    uint8_t octets[6] = {};
};

// A net id followed by the little-endian uint16 port of the runtime on that device; 8 bytes.
struct QirAddr {
    QirNetId netId;
    uint16_t port = 0;
};

static_assert(sizeof(QirNetId) == 6);
static_assert(sizeof(QirAddr) == 8);

// The port of the device's system service, which answers device-information requests.
inline constexpr uint16_t kOxaSystemServicePort = 10000;

} // namespace ZuvoOxa
