/*
 * Serializes a SimSymbol into the byte string of one symbol entry. It writes a little-endian
 * header of six uint32 fields and three uint16 text lengths, then the name, type text and comment
 * each ending in 0, the type GUID bytes when present, and an attribute block when attributes
 * exist. The optional overrides then patch header fields or the attribute count, so an entry can
 * disagree with its own contents.
 */
#include "device/oxa/SimSymbolEntry.h"

#include <cstring>

namespace ZuvoOxa {
namespace {

// The put helpers append little-endian bytes at the end. The set helpers overwrite bytes already
// written, so each needs at plus the width to be at most out.size().
void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

void set16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void set32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void put_text(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

} // namespace

std::vector<uint8_t> build_symbol_entry(const SimSymbol& symbol) {
    // Both block flags are cleared from the given flags and set again only for blocks actually
    // written, so the flags start out matching the entry.
    uint32_t flags = symbol.flags & ~(kSymbolFlagTypeGuid | kSymbolFlagAttributes);
    if (symbol.typeGuid) {
        flags |= kSymbolFlagTypeGuid;
    }
    if (!symbol.attributes.empty()) {
        flags |= kSymbolFlagAttributes;
    }
    std::vector<uint8_t> entry;
    put32(entry, 0);  // entryLength, set below
    put32(entry, symbol.indexGroup);
    put32(entry, symbol.indexOffset);
    put32(entry, symbol.size);
    put32(entry, symbol.dataType);
    put32(entry, flags);
    // These lengths leave out the 0 terminators and keep only the low 16 bits of each size. For
    // example, name "ab", type "INT" and an empty comment give 30 + 3 + 4 + 1 = 38 bytes.
    put16(entry, static_cast<uint16_t>(symbol.name.size()));
    put16(entry, static_cast<uint16_t>(symbol.typeName.size()));
    put16(entry, static_cast<uint16_t>(symbol.comment.size()));
    put_text(entry, symbol.name);
    put_text(entry, symbol.typeName);
    put_text(entry, symbol.comment);
    if (symbol.typeGuid) {
        entry.insert(entry.end(), symbol.typeGuid->begin(), symbol.typeGuid->end());
    }
    size_t attributeCountAt = entry.size();
    if (!symbol.attributes.empty()) {
        put16(entry, static_cast<uint16_t>(symbol.attributes.size()));
        for (const auto& [name, value] : symbol.attributes) {
            entry.push_back(static_cast<uint8_t>(name.size()));
            entry.push_back(static_cast<uint8_t>(value.size()));
            put_text(entry, name);
            put_text(entry, value);
        }
    }
    // This is written after every block, so the default is the whole entry. Offsets 24, 26 and 28
    // below are the three text lengths.
    set32(entry, 0, symbol.entryLength.value_or(static_cast<uint32_t>(entry.size())));
    if (symbol.nameLength) {
        set16(entry, 24, *symbol.nameLength);
    }
    if (symbol.typeLength) {
        set16(entry, 26, *symbol.typeLength);
    }
    if (symbol.commentLength) {
        set16(entry, 28, *symbol.commentLength);
    }
    if (symbol.attributeCount) {
        // With no attributes, an override count sets the attribute flag and appends a bare count.
        // The length taken before those two bytes is redone unless entryLength was overridden.
        if (symbol.attributes.empty()) {
            set32(entry, 20, flags | kSymbolFlagAttributes);
            put16(entry, *symbol.attributeCount);
            if (!symbol.entryLength) {
                set32(entry, 0, static_cast<uint32_t>(entry.size()));
            }
        } else {
            set16(entry, attributeCountAt, *symbol.attributeCount);
        }
    }
    return entry;
}

} // namespace ZuvoOxa
