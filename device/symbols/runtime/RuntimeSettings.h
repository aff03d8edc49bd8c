// RuntimeSettings: a runtime's name, device address, carried text and flag bits.
#pragma once

#include "device/oxa/QirAddr.h"

#include <cstdint>
#include <string>

namespace ZuvoOxa {

namespace RuntimeFlag {
constexpr std::uint32_t StateBit0 = 0x1;
constexpr std::uint32_t NamedByRegistry = 0x2;
constexpr std::uint32_t Bit2 = 0x4;
constexpr std::uint32_t Whitelist = 0x8;
} // namespace RuntimeFlag

struct RuntimeSettings {
    std::string name;
    QirAddr target{};
    std::string text;
    std::uint32_t flags = 0;

    bool is_whitelist_mode() const { return (flags & RuntimeFlag::Whitelist) != 0; }
    bool flag_bit0() const { return (flags & RuntimeFlag::StateBit0) != 0; }
    bool flag_bit2() const { return (flags & RuntimeFlag::Bit2) != 0; }
};

// Name, text, the whole target address (net id and port) and flag bits 2 and 3. An address
// change is a change of the runtime; bits 0 and 1 are bookkeeping and not compared.
bool operator==(const RuntimeSettings& a, const RuntimeSettings& b);
inline bool operator!=(const RuntimeSettings& a, const RuntimeSettings& b) { return !(a == b); }

} // namespace ZuvoOxa
