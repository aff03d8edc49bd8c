// The replacement of operator new (and its operator delete) behind AllocationFailures: malloc and
// free, but failing on a thread that has armed it.
#include "tests/faults/AllocationFailures.h"

#include <cstdlib>
#include <new>

namespace {

// Of the calling thread: whether allocations fail, how many are granted before they do, how many
// were refused. Plain thread-locals of the test program (no allocation to reach them).
thread_local bool allocationFailuresArmed = false;
thread_local std::size_t allocationsGranted = 0;
thread_local std::size_t allocationsRefused = 0;
thread_local std::size_t refusalsAhead = 0; // refuse_next()

void* allocate_or_null(std::size_t size) noexcept
{
    if (refusalsAhead > 0) {
        --refusalsAhead;
        return nullptr;
    }
    if (allocationFailuresArmed) {
        if (allocationsGranted == 0) {
            ++allocationsRefused;
            return nullptr;
        }
        --allocationsGranted;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* allocate_or_throw(std::size_t size)
{
    if (void* memory = allocate_or_null(size)) {
        return memory;
    }
    throw std::bad_alloc();
}

} // namespace

namespace ZuvoSrv::testing {

AllocationFailures::AllocationFailures(std::size_t granted) noexcept
    : wasArmed_(allocationFailuresArmed), previousGranted_(allocationsGranted), previousRefused_(allocationsRefused)
{
    allocationFailuresArmed = true;
    allocationsGranted = granted;
    allocationsRefused = 0;
}

AllocationFailures::~AllocationFailures()
{
    allocationFailuresArmed = wasArmed_;
    allocationsGranted = previousGranted_;
    allocationsRefused = previousRefused_;
}

std::size_t AllocationFailures::refused() const noexcept { return allocationsRefused; }

void AllocationFailures::refuse_next(std::size_t count) noexcept { refusalsAhead = count; }

} // namespace ZuvoSrv::testing

void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
