// Text form of UaGuid.
#include "uaclient/types/UaGuid.h"

#include <cstdio>

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads `count` hex digits at text[pos]; false on any non-digit.
bool read_hex(std::string_view text, std::size_t pos, std::size_t count, std::uint64_t& out)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int d = hex_digit(text[pos + i]);
        if (d < 0) {
            return false;
        }
        value = (value << 4) | static_cast<std::uint64_t>(d);
    }
    out = value;
    return true;
}

} // namespace

std::string UaGuid::to_string() const
{
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(data1), static_cast<unsigned>(data2), static_cast<unsigned>(data3),
                  data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    return text;
}

bool UaGuid::from_string(std::string_view text, UaGuid& out)
{
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
        text = text.substr(1, 36);
    }
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        return false;
    }
    UaGuid guid;
    std::uint64_t value = 0;
    if (!read_hex(text, 0, 8, value)) {
        return false;
    }
    guid.data1 = static_cast<std::uint32_t>(value);
    if (!read_hex(text, 9, 4, value)) {
        return false;
    }
    guid.data2 = static_cast<std::uint16_t>(value);
    if (!read_hex(text, 14, 4, value)) {
        return false;
    }
    guid.data3 = static_cast<std::uint16_t>(value);
    const std::size_t bytePositions[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (std::size_t i = 0; i < 8; ++i) {
        if (!read_hex(text, bytePositions[i], 2, value)) {
            return false;
        }
        guid.data4[i] = static_cast<std::uint8_t>(value);
    }
    out = guid;
    return true;
}
