// Byte helpers for the device link tests: texts and little-endian numbers as device bytes.
#pragma once

#include "device/oxa/LittleEndian.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace ZuvoOxa::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes u32(std::initializer_list<uint32_t> values)
{
    Bytes out;
    for (uint32_t value : values) {
        put_le32(out, value);
    }
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

} // namespace ZuvoOxa::testing
