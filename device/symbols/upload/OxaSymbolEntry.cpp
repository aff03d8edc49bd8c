/*
 * Parses one device symbol entry. read_symbol_entry checks the length at offset 0 against the
 * header size, the maximum and the bytes received, then reads the fixed header. Next it walks the
 * name, type text, comment, an optional 16-byte GUID and an optional attribute block with an
 * EntryCursor limited to the entry's length. The cursor keeps the first problem and refuses every
 * later read, so a single check at the end turns any failure into an Invalid reading.
 */
#include "device/symbols/upload/OxaSymbolEntry.h"

#include "device/oxa/LittleEndian.h"

#include <algorithm>
#include <string>

namespace ZuvoOxa {

namespace {

// Reads the parts of an entry in order within its first `limit` bytes; the first problem stops it.
class EntryCursor {
public:
    // first(limit) needs limit no larger than the bytes. read_symbol_entry ensures that, and also
    // that limit covers the header, where the cursor starts.
    EntryCursor(std::span<const std::uint8_t> bytes, std::size_t limit) : bytes_(bytes.first(limit)) {}

    bool failed() const { return !problem_.empty(); }
    const std::string& problem() const { return problem_; }
    std::size_t position() const { return pos_; }

    // A text of `length` bytes followed by its terminating 0, with no 0 inside.
    std::string_view text(std::size_t length, const char* what)
    {
        if (failed()) {
            return {};
        }
        // Comparing what remains avoids overflow in pos_ + length. In a 40-byte entry at position
        // 30, a 9-byte name needs 10 bytes, fits, and moves the cursor to 40.
        if (bytes_.size() - pos_ < length + 1) {
            fail(std::string(what) + " of " + std::to_string(length) + " bytes reaches past the entry's " +
                 std::to_string(bytes_.size()) + " bytes");
            return {};
        }
        const auto* start = bytes_.data() + pos_;
        // A 0 inside the text or a missing 0 after it fails, so the text is exactly as long as the
        // header says.
        if (std::find(start, start + length, std::uint8_t{0}) != start + length || start[length] != 0) {
            fail(std::string(what) + " does not match its length of " + std::to_string(length) + " bytes");
            return {};
        }
        pos_ += length + 1;
        return {reinterpret_cast<const char*>(start), length};
    }

    const std::uint8_t* bytes(std::size_t length, const char* what)
    {
        if (failed()) {
            return nullptr;
        }
        if (bytes_.size() - pos_ < length) {
            fail(std::string(what) + " reaches past the entry's " + std::to_string(bytes_.size()) + " bytes");
            return nullptr;
        }
        const std::uint8_t* start = bytes_.data() + pos_;
        pos_ += length;
        return start;
    }

    void fail(std::string problem)
    {
        // Only the first problem is kept.
        if (problem_.empty()) {
            problem_ = std::move(problem);
        }
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = kSymbolEntryHeaderSize;
    std::string problem_;
};

SymbolEntryReading invalid(std::string problem)
{
    SymbolEntryReading reading;
    reading.state = SymbolEntryState::Invalid;
    reading.problem = std::move(problem);
    return reading;
}

} // namespace

SymbolEntryReading read_symbol_entry(std::span<const std::uint8_t> bytes)
{
    // Four bytes are needed to read the entry length.
    if (bytes.size() < 4) {
        return invalid("the answer of " + std::to_string(bytes.size()) + " bytes holds no entry length");
    }
    SymbolEntryReading reading;
    OxaSymbolEntry& e = reading.entry;
    e.entryLength = get_le32(bytes, 0);
    // The invalid lengths are refused before the truncation test. A Truncated reading therefore
    // always carries a length between the header size and kSymbolEntryMaxLength, which a second,
    // longer read can ask for.
    if (e.entryLength < kSymbolEntryHeaderSize) {
        return invalid("the entry length " + std::to_string(e.entryLength) + " is shorter than the entry's header");
    }
    if (e.entryLength > kSymbolEntryMaxLength) {
        return invalid("the entry length " + std::to_string(e.entryLength) + " is more than the " +
                       std::to_string(kSymbolEntryMaxLength) + " bytes an entry may have");
    }
    if (e.entryLength > bytes.size()) {
        reading.state = SymbolEntryState::Truncated;
        return reading;
    }
    // Header offsets up to 29 are in range, since entryLength is at least 30 and no more than the
    // bytes.
    const std::span<const std::uint8_t> header = bytes;
    e.indexGroup = get_le32(header, 4);
    e.indexOffset = get_le32(header, 8);
    e.size = get_le32(header, 12);
    e.dataType = get_le32(header, 16);
    e.flags = get_le32(header, 20);
    const std::uint16_t nameLength = get_le16(header, 24);
    const std::uint16_t typeLength = get_le16(header, 26);
    const std::uint16_t commentLength = get_le16(header, 28);

    EntryCursor cursor(bytes, e.entryLength);
    e.name = cursor.text(nameLength, "the name");
    e.typeText = cursor.text(typeLength, "the type text");
    e.comment = cursor.text(commentLength, "the comment");
    if (e.flags & SymbolEntryFlag::TypeGuid) {
        if (const std::uint8_t* guid = cursor.bytes(16, "the type GUID")) {
            e.typeGuid.emplace();
            std::copy(guid, guid + 16, e.typeGuid->begin());
        }
    }
    if (e.flags & SymbolEntryFlag::Attributes) {
        e.hasAttributeBlock = true;
        if (const std::uint8_t* count = cursor.bytes(2, "the attribute count")) {
            const std::uint16_t attributeCount = get_le16(std::span(count, 2), 0);
            // Each attribute takes at least 4 bytes: reserve no more than the entry can hold.
            e.attributes.reserve(std::min<std::size_t>(attributeCount, e.entryLength / 4));
            for (std::uint16_t i = 0; i < attributeCount && !cursor.failed(); ++i) {
                // Each attribute starts with a one-byte name length and a one-byte value length,
                // so each of its texts has at most 255 bytes.
                const std::uint8_t* lengths = cursor.bytes(2, "an attribute");
                if (!lengths) {
                    break;
                }
                OxaSymbolEntryAttribute attribute;
                attribute.name = cursor.text(lengths[0], "an attribute name");
                attribute.value = cursor.text(lengths[1], "an attribute value");
                e.attributes.push_back(attribute);
            }
        }
    }
    // Any failure drops the partly read entry and returns only the problem.
    if (cursor.failed()) {
        return invalid(cursor.problem());
    }
    // Bytes that lie after the last part but within entryLength are not checked.
    reading.state = SymbolEntryState::Complete;
    return reading;
}

} // namespace ZuvoOxa
