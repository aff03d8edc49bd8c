// Hex helpers for the encoding tests: expected byte strings are kept as hex text.
#pragma once

#include <string>
#include <string_view>

namespace ZuvoSrv::test {

inline std::string from_hex(std::string_view hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

inline std::u16string utf16le_from_hex(std::string_view hex)
{
    const std::string bytes = from_hex(hex);
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return units;
}

} // namespace ZuvoSrv::test
