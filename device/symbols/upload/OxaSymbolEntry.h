// OxaSymbolEntry: a device symbol entry (the answer to a symbol-information request, index group
// 0xF009) read with every length and count checked against the entry's own length and the bytes
// received. The texts are views into the received bytes, in the runtime's code page; the entry
// lives no longer than those bytes.
#pragma once

#include "device/symbols/errors/OxaError.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ZuvoOxa {

namespace SymbolEntryFlag {
constexpr std::uint32_t TypeGuid = 0x8;
constexpr std::uint32_t Attributes = 0x1000;
} // namespace SymbolEntryFlag

// Fixed header: entryLength, indexGroup, indexOffset, size, dataType, flags (uint32 each) and
// nameLength, typeLength, commentLength (uint16 each).
constexpr std::size_t kSymbolEntryHeaderSize = 30;
// The first read asks for this much of each entry.
constexpr std::uint32_t kSymbolEntryFirstReadLength = 255;
// The longest entry the second read asks for; a device claiming more gets InfoFailed.
constexpr std::uint32_t kSymbolEntryMaxLength = 64 * 1024;

struct OxaSymbolEntryAttribute {
    std::string_view name;
    std::string_view value;
};

struct OxaSymbolEntry {
    std::uint32_t entryLength = 0;
    std::uint32_t indexGroup = 0;
    std::uint32_t indexOffset = 0;
    std::uint32_t size = 0;
    std::uint32_t dataType = 0;
    std::uint32_t flags = 0;
    std::string_view name;
    std::string_view typeText;
    std::string_view comment;
    std::optional<std::array<std::uint8_t, 16>> typeGuid;
    bool hasAttributeBlock = false;
    std::vector<OxaSymbolEntryAttribute> attributes;
};

enum class SymbolEntryState {
    Complete,  // the entry was read and is consistent
    Truncated, // the device has more: entryLength (at most kSymbolEntryMaxLength) exceeds the bytes
    Invalid,   // inconsistent lengths or counts, or a claimed length beyond kSymbolEntryMaxLength
};

struct SymbolEntryReading {
    SymbolEntryState state = SymbolEntryState::Invalid;
    OxaSymbolEntry entry; // filled when Complete; entryLength also when Truncated
    std::string problem;  // what was wrong, for an Invalid entry
};

// Reads an entry from the bytes the device returned. Nothing is read past the bytes given or past
// the entry's own length.
SymbolEntryReading read_symbol_entry(std::span<const std::uint8_t> bytes);

} // namespace ZuvoOxa
