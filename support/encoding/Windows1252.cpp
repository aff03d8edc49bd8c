// UTF-8 <-> Windows-1252 through a fixed table.
#include "support/encoding/Windows1252.h"

#include "support/encoding/Utf8Codec.h"

#include <array>
#include <cstring>

namespace ZuvoSrv {

namespace {

// Code points of the bytes 0x80-0x9F; 0 marks a byte that the code page leaves undefined.
// Every other byte is the code point of the same value.
constexpr std::array<char16_t, 32> upperControlRange = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char32_t code_point_of(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0x9F ? upperControlRange[byte - 0x80] : byte;
}

// The byte for a code point, or -1 when Windows-1252 has none.
int byte_of(char32_t codePoint)
{
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
        return static_cast<int>(codePoint);
    }
    for (std::size_t i = 0; i < upperControlRange.size(); ++i) {
        if (upperControlRange[i] != 0 && upperControlRange[i] == codePoint) {
            return static_cast<int>(0x80 + i);
        }
    }
    return -1;
}

} // namespace

std::string utf8_to_windows1252(const char* text)
{
    std::string result;
    if (text == nullptr) {
        return result;
    }
    const std::string_view input{text};
    result.reserve(input.size());
    std::size_t pos = 0;
    char32_t codePoint = 0;
    while (pos < input.size()) {
        if (utf8::decode(input, pos, codePoint)) {
            if (const int byte = byte_of(codePoint); byte >= 0) {
                result.push_back(static_cast<char>(byte));
            }
        }
    }
    return result;
}

std::string windows1252_to_utf8(const char* bytes, std::size_t length)
{
    std::string result;
    if (bytes == nullptr) {
        return result;
    }
    result.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const char32_t codePoint = code_point_of(byte);
        if (codePoint != 0 || byte == 0) {
            utf8::encode(codePoint, result);
        }
    }
    return result;
}

std::string windows1252_to_utf8(const char* text)
{
    return text == nullptr ? std::string{} : windows1252_to_utf8(text, std::strlen(text));
}

} // namespace ZuvoSrv
