// CommandLock: the lock of the symbol commands on one connection (UaHmiNamespaceConnection::
// command_lock()): shared while a queued record of a command group executes on the connection,
// exclusive while a symbol path of the connection is resolved by browsing it.
//
// Requests are granted in the order they arrive: each lock() or lock_shared() takes a ticket, and
// a ticket is granted only once every earlier one has been. Shared requests that follow each other
// are granted together; an exclusive one waits for the holders granted before it and keeps every
// later request waiting until it is released. So a resolution waits only for the executions that
// held or asked for the lock before it, however many readers keep arriving, and an execution
// waits only for the resolutions that asked before it: neither side can starve the other.
// has_waiters() tells a holder that someone waits for it to let go (the command executor's
// phase 3 then lets go between two records and asks again, behind the waiter).
//
// Rules for its users, which keep waits on it bounded and free of cycles: a thread holds at most
// one command lock and never asks for one while it holds another; a holder never waits for another
// request of the same lock (no nested lock_shared); what runs under the lock waits only for its own
// connection's server and connect lock, never for another namespace.
//
// Threads: any thread; `mutex` guards the tickets and the holders and is held only inside these
// functions; nothing else is taken under it. `waiting` is written under it and read without it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ZuvoOpcUa {

class CommandLock {
public:
    CommandLock() = default;
    CommandLock(const CommandLock&) = delete;
    CommandLock& operator=(const CommandLock&) = delete;

    // Exclusive: granted once every earlier request was granted and released, or is shared and
    // released.
    void lock();
    void unlock();

    // Shared: granted once every earlier request was granted and no exclusive holder remains.
    void lock_shared();
    void unlock_shared();
    // Shared at once when nothing holds the lock exclusively and no request waits; false otherwise.
    bool try_lock_shared();

    // Whether a request waits for the lock (a holder that keeps it across several steps lets go).
    bool has_waiters() const { return waiting() > 0; }
    // How many requests wait for the lock.
    std::uint32_t waiting() const { return waiting_.load(std::memory_order_relaxed); }

private:
    std::mutex mutex_;
    std::condition_variable released_; // a ticket was granted or a holder let go
    std::uint64_t nextTicket_ = 0;     // the ticket the next request takes
    std::uint64_t nextGranted_ = 0;    // the oldest ticket not granted yet
    std::uint32_t sharedHolders_ = 0;
    bool heldExclusively_ = false;
    std::atomic<std::uint32_t> waiting_{0}; // requests with a ticket that is not granted yet
};

} // namespace ZuvoOpcUa
