// Building tar blocks by hand for tests, as other writers (and broken ones) make them.
#pragma once

#include "support/archives/TarHeader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace ZuvoSrv::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline void append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// Fills in the checksum field of the header at offset as GNU tar writes it: six digits, NUL, space.
inline void set_checksum(Bytes& archive, std::size_t offset = 0)
{
    const auto sum =
        File::tar_header_checksums(std::span<const std::uint8_t, 512>(archive.data() + offset, 512)).asUnsigned;
    File::write_octal(reinterpret_cast<char*>(archive.data() + offset) + 148, sum, 6);
    archive[offset + 154] = 0;
    archive[offset + 155] = ' ';
}

// A ustar header block with the name (at most 100 bytes used), size and type.
inline Bytes header(const std::string& name, std::uint64_t size, char type)
{
    Bytes block(512, 0);
    std::memcpy(block.data(), name.data(), std::min<std::size_t>(name.size(), 100));
    std::memcpy(block.data() + 100, "0000755", 8);
    File::write_octal(reinterpret_cast<char*>(block.data()) + 124, size, 11);
    block[156] = static_cast<std::uint8_t>(type);
    std::memcpy(block.data() + 257, "ustar\00000", 8);
    set_checksum(block);
    return block;
}

} // namespace ZuvoSrv::testing
