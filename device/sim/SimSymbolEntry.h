// build_symbol_entry: the bytes a device answers to a symbol-entry request (index group 0xF009).
#pragma once

#include "device/sim/SimulatedDevice.h"

#include <cstdint>
#include <vector>

namespace ZuvoOxa {

inline constexpr uint32_t kSymbolFlagTypeGuid = 0x8;
inline constexpr uint32_t kSymbolFlagAttributes = 0x1000;

// Layout (little-endian): entryLength, indexGroup, indexOffset, size, dataType, flags (uint32
// each), nameLength, typeLength, commentLength (uint16 each), then name, type text and comment
// each followed by a 0 byte, the 16-byte type GUID when flags has 0x8, and when flags has 0x1000
// a uint16 attribute count and the attributes, each {uint8 nameLength, uint8 valueLength, name,
// 0, value, 0}. The symbol's malformed-entry overrides replace the fields they name.
std::vector<uint8_t> build_symbol_entry(const SimSymbol& symbol);

} // namespace ZuvoOxa
