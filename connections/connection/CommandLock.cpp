// Command lock: tickets granted in arrival order, shared requests that follow each other together.
#include "connections/connection/CommandLock.h"

namespace ZuvoOpcUa {

void CommandLock::lock()
{
    std::unique_lock guard(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    waiting_.fetch_add(1, std::memory_order_relaxed);
    released_.wait(guard, [&] { return ticket == nextGranted_ && !heldExclusively_ && sharedHolders_ == 0; });
    ++nextGranted_;
    heldExclusively_ = true;
    waiting_.fetch_sub(1, std::memory_order_relaxed);
    // The next ticket waits for this holder to let go: nobody to wake.
}

void CommandLock::unlock()
{
    {
        std::lock_guard guard(mutex_);
        heldExclusively_ = false;
    }
    released_.notify_all();
}

void CommandLock::lock_shared()
{
    std::unique_lock guard(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    waiting_.fetch_add(1, std::memory_order_relaxed);
    released_.wait(guard, [&] { return ticket == nextGranted_ && !heldExclusively_; });
    ++nextGranted_;
    ++sharedHolders_;
    waiting_.fetch_sub(1, std::memory_order_relaxed);
    guard.unlock();
    released_.notify_all(); // a shared request behind this one goes too
}

bool CommandLock::try_lock_shared()
{
    std::lock_guard guard(mutex_);
    if (nextTicket_ != nextGranted_ || heldExclusively_) {
        return false;
    }
    ++nextTicket_;
    ++nextGranted_;
    ++sharedHolders_;
    return true;
}

void CommandLock::unlock_shared()
{
    bool last = false;
    {
        std::lock_guard guard(mutex_);
        last = --sharedHolders_ == 0;
    }
    if (last) {
        released_.notify_all();
    }
}

} // namespace ZuvoOpcUa
