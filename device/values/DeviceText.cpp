/*
 * Walks the UTF-8 input one code point at a time and appends each one in the target encoding. It
 * counts bytes for UTF-8 and Windows-1252, and 16-bit units for UTF-16. The first invalid
 * sequence, zero character or unmappable character stops the walk with a problem text; ok then
 * stays false and bytes holds only what came before.
 */
#include "device/values/DeviceText.h"

#include "support/encoding/Utf8Codec.h"
#include "support/encoding/Windows1252.h"

#include <cstdio>

namespace ZuvoOxa {

namespace {

std::string code_point_text(char32_t codePoint)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(codePoint));
    return text;
}

void append_unit(std::string& out, char16_t unit)
{
    // Little-endian, low byte first: U+20AC becomes the bytes AC 20.
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
}

} // namespace

DeviceText encode_device_text(std::string_view utf8, DeviceTextEncoding encoding)
{
    DeviceText result;
    result.bytes.reserve(encoding == DeviceTextEncoding::Utf16 ? 2 * utf8.size() : utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::size_t start = pos;
        char32_t codePoint = 0;
        // decode advances pos past the sequence, so start to pos spans exactly this code point's
        // bytes.
        if (!ZuvoSrv::utf8::decode(utf8, pos, codePoint)) {
            result.problem = "the text is not valid UTF-8 at byte " + std::to_string(start);
            return result;
        }
        if (codePoint == 0) {
            result.problem = "the text holds a zero character at byte " + std::to_string(start);
            return result;
        }
        switch (encoding) {
        case DeviceTextEncoding::Utf8:
            // Valid UTF-8 is copied unchanged; each byte is one unit.
            result.bytes.append(utf8.substr(start, pos - start));
            result.unitCount += pos - start;
            break;
        case DeviceTextEncoding::Windows1252: {
            const std::string one(utf8.substr(start, pos - start));
            const std::string converted = ZuvoSrv::utf8_to_windows1252(one.c_str());
            // Any result other than exactly one byte means the character has no single
            // Windows-1252 byte.
            if (converted.size() != 1) {
                result.problem = "character " + code_point_text(codePoint) + " has no Windows-1252 form";
                return result;
            }
            result.bytes += converted;
            ++result.unitCount;
            break;
        }
        case DeviceTextEncoding::Utf16:
            if (codePoint < 0x10000) {
                append_unit(result.bytes, static_cast<char16_t>(codePoint));
                ++result.unitCount;
            } else {
                // A surrogate pair, for example U+1F600: v = 0xF600 gives 0xD800 + 0x3D = 0xD83D
                // and 0xDC00 + 0x200 = 0xDE00.
                const char32_t v = codePoint - 0x10000;
                append_unit(result.bytes, static_cast<char16_t>(0xD800 + (v >> 10)));
                append_unit(result.bytes, static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
                result.unitCount += 2;
            }
            break;
        }
    }
    result.ok = true;
    return result;
}

} // namespace ZuvoOxa
