// AllocationFailures: makes operator new fail (std::bad_alloc) on the calling thread while it is
// alive, as an allocation fails in a process at the limit of its address space (tests only; the
// test programs that use it link AllocationFailures.cpp, which replaces operator new).
#pragma once

#include <cstddef>

namespace ZuvoSrv::testing {

class AllocationFailures {
public:
    // Every allocation on this thread after the first `granted` ones fails until the destructor.
    explicit AllocationFailures(std::size_t granted = 0) noexcept;
    ~AllocationFailures();
    AllocationFailures(const AllocationFailures&) = delete;
    AllocationFailures& operator=(const AllocationFailures&) = delete;

    // The allocations refused so far.
    [[nodiscard]] std::size_t refused() const noexcept;

    // Refuses the next `count` allocations on this thread, wherever they come (deep inside what
    // the caller calls, after the caller has returned or thrown); then allocations succeed again.
    static void refuse_next(std::size_t count) noexcept;

private:
    bool wasArmed_;
    std::size_t previousGranted_;
    std::size_t previousRefused_;
};

} // namespace ZuvoSrv::testing
