/*
 * Builds the bytes of one symbol entry from a SimSymbol in the layout given in the header. It adds
 * the GUID and attribute flags for blocks that are present, appends the texts and blocks, and then
 * fills in entryLength. Last, it applies the optional overrides to the header lengths, entry
 * length and attribute count.
 */
#include "device/sim/SimSymbolEntry.h"

#include "device/oxa/LittleEndian.h"

namespace ZuvoOxa {
namespace {

// Appends the text and a 0 byte, even for an empty text.
void put_text(std::vector<uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

} // namespace

std::vector<uint8_t> build_symbol_entry(const SimSymbol& symbol)
{
    // Flags given without a GUID or attributes stay: an entry that claims blocks it lacks.
    uint32_t flags = symbol.flags;
    // Flags are only added here, never cleared, so a flag set by the caller stays even without its
    // block.
    if (symbol.typeGuid) {
        flags |= kSymbolFlagTypeGuid;
    }
    if (!symbol.attributes.empty()) {
        flags |= kSymbolFlagAttributes;
    }
    std::vector<uint8_t> entry;
    put_le32(entry, 0); // entryLength, set below
    put_le32(entry, symbol.indexGroup);
    put_le32(entry, symbol.indexOffset);
    put_le32(entry, symbol.size);
    put_le32(entry, symbol.dataType);
    put_le32(entry, flags);
    // These lengths exclude the terminators and keep the low 16 bits of each size. The texts start
    // at byte 30 because the header is 6 × 4 + 3 × 2 bytes.
    put_le16(entry, static_cast<uint16_t>(symbol.name.size()));
    put_le16(entry, static_cast<uint16_t>(symbol.typeName.size()));
    put_le16(entry, static_cast<uint16_t>(symbol.comment.size()));
    put_text(entry, symbol.name);
    put_text(entry, symbol.typeName);
    put_text(entry, symbol.comment);
    if (symbol.typeGuid) {
        entry.insert(entry.end(), symbol.typeGuid->begin(), symbol.typeGuid->end());
    }
    size_t attributeCountAt = entry.size();
    if (!symbol.attributes.empty()) {
        put_le16(entry, static_cast<uint16_t>(symbol.attributes.size()));
        for (const auto& [name, value] : symbol.attributes) {
            entry.push_back(static_cast<uint8_t>(name.size()));
            entry.push_back(static_cast<uint8_t>(value.size()));
            put_text(entry, name);
            put_text(entry, value);
        }
    }
    // Set last so the default covers every block. An override writes its value whatever the real
    // size is.
    set_le32(entry, 0, symbol.entryLength.value_or(static_cast<uint32_t>(entry.size())));
    if (symbol.nameLength) {
        set_le16(entry, 24, *symbol.nameLength);
    }
    if (symbol.typeLength) {
        set_le16(entry, 26, *symbol.typeLength);
    }
    if (symbol.commentLength) {
        set_le16(entry, 28, *symbol.commentLength);
    }
    if (symbol.attributeCount) {
        // A count given with no attributes adds the flag and a count with nothing after it.
        // entryLength is redone to include those two bytes unless it was overridden.
        if (symbol.attributes.empty()) {
            set_le32(entry, 20, flags | kSymbolFlagAttributes);
            put_le16(entry, *symbol.attributeCount);
            if (!symbol.entryLength) {
                set_le32(entry, 0, static_cast<uint32_t>(entry.size()));
            }
        } else {
            set_le16(entry, attributeCountAt, *symbol.attributeCount);
        }
    }
    return entry;
}

} // namespace ZuvoOxa
