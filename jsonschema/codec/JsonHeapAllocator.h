// The heap allocator of every RapidJSON buffer, stack and pool of the codec: RapidJSON's
// CrtAllocator, except that memory that cannot be had throws std::bad_alloc. RapidJSON's own
// stacks and string buffers do not look at a null result and write through it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace ZuvoSrv {

class JsonHeapAllocator {
public:
    static constexpr bool kNeedFree = true;

    void* Malloc(std::size_t size)
    {
        if (size == 0) {
            return nullptr; // as CrtAllocator: nothing asked, nothing given
        }
        void* memory = std::malloc(size);
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        return memory;
    }

    // The old block stays as it was when the new size cannot be had.
    void* Realloc(void* block, std::size_t /*oldSize*/, std::size_t newSize)
    {
        if (newSize == 0) {
            std::free(block);
            return nullptr;
        }
        void* memory = std::realloc(block, newSize);
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        return memory;
    }

    static void Free(void* block) noexcept { std::free(block); }

    bool operator==(const JsonHeapAllocator&) const noexcept { return true; }
    bool operator!=(const JsonHeapAllocator&) const noexcept { return false; }
};

} // namespace ZuvoSrv
