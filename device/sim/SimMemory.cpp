/*
 * Stores written bytes in zero-filled 4096-byte pages keyed by index group and page number,
 * creating pages only when written. Reads walk the same page split, filling pages that were never
 * created with zeros.
 */
#include "device/sim/SimMemory.h"

#include <algorithm>
#include <cstring>

namespace ZuvoOxa {
namespace {

// Checks in 64 bits that the range ends at or below 2^32. For example, offset 0xFFFFF000 fits with
// length 4096 but not with 4097.
bool fits(uint32_t offset, size_t length) { return static_cast<uint64_t>(offset) + length <= (uint64_t{1} << 32); }

} // namespace

bool SimMemory::write(uint32_t indexGroup, uint32_t indexOffset, const uint8_t* bytes, size_t length)
{
    if (!fits(indexOffset, length)) {
        return false;
    }
    // The first pass counts the pages this write would create, so a write over the page limit
    // fails before any byte changes. Each step jumps to the next page boundary, so offset 4000
    // with length 200 visits pages 0 and 1.
    size_t newPages = 0;
    for (uint64_t at = indexOffset; at < indexOffset + uint64_t{length}; at = (at / kPageSize + 1) * kPageSize) {
        if (!pages_.contains({indexGroup, static_cast<uint32_t>(at / kPageSize)})) {
            ++newPages;
        }
    }
    if (pages_.size() + newPages > kMaxPages) {
        return false;
    }
    uint64_t at = indexOffset;
    size_t done = 0;
    while (done < length) {
        auto& page = pages_[{indexGroup, static_cast<uint32_t>(at / kPageSize)}];
        if (!page) {
            // Zero-filling a new page keeps the unwritten parts of it reading as 0.
            page = std::make_unique<Page>();
            page->fill(0);
        }
        size_t inPage = at % kPageSize;
        size_t count = std::min(length - done, kPageSize - inPage);
        std::memcpy(page->data() + inPage, bytes + done, count);
        done += count;
        at += count;
    }
    return true;
}

bool SimMemory::read(uint32_t indexGroup, uint32_t indexOffset, uint8_t* out, size_t length) const
{
    if (!fits(indexOffset, length)) {
        return false;
    }
    uint64_t at = indexOffset;
    size_t done = 0;
    while (done < length) {
        size_t inPage = at % kPageSize;
        size_t count = std::min(length - done, kPageSize - inPage);
        auto found = pages_.find({indexGroup, static_cast<uint32_t>(at / kPageSize)});
        if (found == pages_.end()) {
            std::memset(out + done, 0, count);
        } else {
            std::memcpy(out + done, found->second->data() + inPage, count);
        }
        done += count;
        at += count;
    }
    return true;
}

} // namespace ZuvoOxa
