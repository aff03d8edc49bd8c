// Numbers in device memory images: little-endian, or byte-reversed when a symbol's attributes
// ask for it (KavSwapWord, KavSwapDWord). Callers check the positions against the image first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZuvoOxa {

// The low n bytes (1 to 8) of value at out, least significant first, or reversed with swap.
inline void store_image_number(std::uint8_t* out, std::uint64_t value, std::size_t n, bool swap)
{
    for (std::size_t i = 0; i < n; ++i) {
        out[swap ? n - 1 - i : i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// n bytes (1 to 8) read as an unsigned number, least significant first, or reversed with swap.
inline std::uint64_t load_image_number(const std::uint8_t* in, std::size_t n, bool swap)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        value |= std::uint64_t{in[swap ? n - 1 - i : i]} << (8 * i);
    }
    return value;
}

// The n-byte two's complement number widened with its sign (n from 1 to 8).
inline std::int64_t sign_extend(std::uint64_t value, std::size_t n)
{
    if (n >= 8) {
        return static_cast<std::int64_t>(value);
    }
    const std::uint64_t sign = std::uint64_t{1} << (8 * n - 1);
    const std::uint64_t mask = (std::uint64_t{1} << (8 * n)) - 1;
    value &= mask;
    return static_cast<std::int64_t>((value ^ sign) - sign);
}

} // namespace ZuvoOxa
