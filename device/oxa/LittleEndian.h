// Little-endian numbers in byte buffers, as the device protocol and the devsim frames carry them.
// Readers take positions their callers have checked against the buffer's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ZuvoOxa {

inline void put_le16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void put_le32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

inline void set_le16(std::span<uint8_t> out, size_t at, uint16_t value)
{
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void set_le32(std::span<uint8_t> out, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i) {
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

inline uint16_t get_le16(std::span<const uint8_t> in, size_t at)
{
    return static_cast<uint16_t>(in[at] | in[at + 1] << 8);
}

inline uint32_t get_le32(std::span<const uint8_t> in, size_t at)
{
    return uint32_t{in[at]} | uint32_t{in[at + 1]} << 8 | uint32_t{in[at + 2]} << 16 | uint32_t{in[at + 3]} << 24;
}

} // namespace ZuvoOxa
