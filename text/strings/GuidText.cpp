// GUID and UUID text.
#include "text/strings/GuidText.h"

#include "text/strings/HexText.h"

#include <cstdio>
#include <stdexcept>

namespace ZuvoSrv {

namespace {

// Reads `count` hex pairs from text at pos, most significant first; false on a non-digit.
template <typename T>
bool read_hex(std::string_view text, std::size_t& pos, int pairs, T& out)
{
    // The caller has already checked the length to 36 characters, so text[pos + 1] stays inside
    // the text. Each pair shifts the value by one byte, and out is left untouched on failure.
    T value = 0;
    for (int i = 0; i < pairs; ++i) {
        std::uint8_t byte = 0;
        if (!hex_pair_to_byte(text[pos], text[pos + 1], byte)) {
            return false;
        }
        value = static_cast<T>((value << 8) | byte);
        pos += 2;
    }
    out = value;
    return true;
}

// Advances even on a mismatch; every caller then gives up on the text.
bool read_hyphen(std::string_view text, std::size_t& pos) { return text[pos++] == '-'; }

} // namespace

GuidParseResult parse_guid(std::string_view text, GuidBraces accepted)
{
    GuidParseResult result;
    const bool opening = !text.empty() && text.front() == '{';
    const bool closing = !text.empty() && text.back() == '}';
    // Under EachOptional neither test applies, so "{" followed by 36 characters, or 36 characters
    // followed by "}", both pass.
    if ((accepted == GuidBraces::None && (opening || closing)) ||
        (accepted == GuidBraces::Paired && opening != closing)) {
        return result;
    }
    // A lone "{" is both the opening and the closing brace: it cannot be 36 characters anyway.
    const std::size_t braces = (opening ? 1 : 0) + (closing ? 1 : 0);
    // The first test keeps the unsigned subtraction from wrapping when the single character "{"
    // counts as two braces.
    if (text.size() < braces || text.size() - braces != 36) {
        return result;
    }
    std::size_t pos = opening ? 1 : 0;
    GUID& g = result.guid;
    // The reads follow the 8-4-4-4-12 groups: Data1, Data2 and Data3 come first, then Data4[0] and
    // Data4[1] form the fourth group. A closing brace is never read.
    if (!read_hex(text, pos, 4, g.Data1) || !read_hyphen(text, pos) || !read_hex(text, pos, 2, g.Data2) ||
        !read_hyphen(text, pos) || !read_hex(text, pos, 2, g.Data3) || !read_hyphen(text, pos) ||
        !read_hex(text, pos, 1, g.Data4[0]) || !read_hex(text, pos, 1, g.Data4[1]) || !read_hyphen(text, pos)) {
        // On failure ok stays false, while the fields read so far remain in guid.
        return result;
    }
    // The last twelve digits fill Data4[2] to Data4[7].
    for (std::size_t i = 2; i < 8; ++i) {
        if (!read_hex(text, pos, 1, g.Data4[i])) {
            return result;
        }
    }
    result.ok = true;
    return result;
}

GUID uuid_from_bytes(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 16) {
        throw std::runtime_error("not enough bytes to construct a UUID");
    }
    GUID g;
    g.Data1 = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
              static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    // The bytes promote to int before the shift, so the high byte is not lost.
    g.Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    g.Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    for (std::size_t i = 0; i < 8; ++i) {
        g.Data4[i] = bytes[8 + i];
    }
    return g;
}

std::string uuid_to_string(const GUID& g)
{
    // Room for 36 characters and the terminating NUL.
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1,
                  static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2],
                  g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

} // namespace ZuvoSrv
