// Code-point level UTF-8 reading and writing.
#include "support/encoding/Utf8Codec.h"

namespace ZuvoSrv::utf8 {

bool decode(std::string_view text, std::size_t& pos, char32_t& codePoint)
{
    // The cast keeps the comparisons unsigned whether char is signed or not.
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Requires pos < text.size(). Both callers loop only while that holds.
    const unsigned char lead = byteAt(pos);
    if (lead < 0x80) {
        codePoint = lead;
        ++pos;
        return true;
    }
    std::size_t length = 0;
    char32_t value = 0;
    // Bounds of the first continuation byte exclude over-long forms, surrogates and values
    // above U+10FFFF (Unicode Table 3-7).
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are not accepted as leads, since they could only start over-long two-byte
    // forms. 0x80-0xBF and 0xF5-0xFF fall through to the failure branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        // After 0xE0 the next byte must be at least 0xA0 (else over-long). After 0xED it must be
        // at most 0x9F (else a surrogate).
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        // After 0xF0 the next byte must be at least 0x90 (else over-long). After 0xF4 it must be
        // at most 0x8F, so the value stays at or below U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        ++pos;
        return false;
    }
    // Counts the bytes left from the lead onwards. If they are fewer than the sequence needs, the
    // input is truncated.
    if (text.size() - pos < length) {
        ++pos;
        return false;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = byteAt(pos + i);
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) {
            ++pos;
            return false;
        }
        // Example: E2 82 AC starts with value 2, then becomes (2 << 6) | 2 = 0x82, then (0x82 <<
        // 6) | 0x2C = 0x20AC.
        value = value << 6 | (b & 0x3F);
    }
    // pos moves past the whole sequence only after every byte has passed its check.
    pos += length;
    codePoint = value;
    return true;
}

void encode(char32_t codePoint, std::string& out)
{
    // Nothing is range-checked. The caller must pass a scalar value, and anything at or above
    // 0x10000 takes the four-byte branch.
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | codePoint >> 6));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        // Example: 0x20AC gives 0xE0 | 2 = E2, then 0x80 | 0x02 = 82, then 0x80 | 0x2C = AC.
        out.push_back(static_cast<char>(0xE0 | codePoint >> 12));
        out.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | codePoint >> 18));
        out.push_back(static_cast<char>(0x80 | (codePoint >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

} // namespace ZuvoSrv::utf8
