// SimMemory: the simulated device's process image, sparse per index group; unwritten bytes read 0.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace ZuvoOxa {

class SimMemory {
public:
    static constexpr uint32_t kPageSize = 4096;
    static constexpr size_t kMaxPages = 16384; // 64 MiB written at most

    // False (and nothing written) when the range passes 4 GiB or the memory would grow too large.
    bool write(uint32_t indexGroup, uint32_t indexOffset, const uint8_t* bytes, size_t length);
    // The bytes of [indexOffset, indexOffset + length) into out; false when the range passes 4 GiB.
    bool read(uint32_t indexGroup, uint32_t indexOffset, uint8_t* out, size_t length) const;

private:
    using Page = std::array<uint8_t, kPageSize>;
    std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<Page>> pages_; // (group, page number)
};

} // namespace ZuvoOxa
