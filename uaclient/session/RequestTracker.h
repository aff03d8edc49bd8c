// Requests in flight on one secure channel, keyed by request id, and the reader role: one thread
// at a time reads the stream and hands each response to the caller waiting for it. A caller
// whose deadline passes leaves without breaking the channel; closing the channel fails every
// waiting caller with one status.
#pragma once

#include "uaclient/session/SessionClock.h"
#include "uaclient/types/StatusCodes.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

namespace UaStack {

// A complete response message: the bytes of its body (from the type's encoding id on) live in
// `buffer` from `bodyOffset`. A bad `status` means the message failed as a whole (abort chunk,
// channel closed, time-out) and `buffer` is empty.
struct ResponseMessage {
    UaStatusCode status = OpcUa_Good;
    std::vector<std::uint8_t> buffer;
    std::size_t bodyOffset = 0;

    [[nodiscard]] std::span<const std::uint8_t> body() const
    {
        return std::span<const std::uint8_t>(buffer).subspan(bodyOffset);
    }
};

// Thread-safe. One mutex guards the map, every request's state and the reader role; each
// request has its own condition so that completing one request wakes only its caller.
//
// The reader role: whoever holds it (a caller waiting for its own response, or the channel's
// own reader thread) reads the stream and completes the requests the messages belong to. When
// the holder gives the role back, one waiting caller is woken to take it over, so a response
// never waits for a thread that is not reading. Once the tracker is closed nobody takes the
// role again. Deadlines are read on the tracker's clock (SessionClock).
class RequestTracker {
public:
    using Clock = std::chrono::steady_clock; // the type of the deadlines; their time source is clock()

    explicit RequestTracker(SessionClockPtr clock = SessionClock::steady()) : clock_(std::move(clock)) {}

    [[nodiscard]] const SessionClock& clock() const { return *clock_; }

    class Pending {
    public:
        Pending(std::uint32_t requestId, Clock::time_point deadline) : requestId_(requestId), deadline_(deadline) {}
        [[nodiscard]] Clock::time_point deadline() const { return deadline_; }

    private:
        friend class RequestTracker;
        const std::uint32_t requestId_;
        const Clock::time_point deadline_;
        std::condition_variable wake_; // guarded by the tracker's mutex, like the fields below
        bool isDone_ = false;
        bool isWaiting_ = false;
        ResponseMessage message_;
    };

    enum class WaitResult {
        Done,     // the response (or the failure of the request) is in `message`
        Read,     // the caller now holds the reader role
        TimedOut, // the deadline passed; the request is forgotten
    };

    // Registers a request before it is sent. Fails with the closing status when the tracker has
    // been closed (the caller must not send then).
    [[nodiscard]] UaStatusCode add(std::uint32_t requestId, Clock::time_point deadline,
                                   std::shared_ptr<Pending>& pending);
    // The same; `wakeWatcher` tells whether the watcher of the idle stream (see
    // release_role_to_watch()) must be woken, as the new request now needs the stream.
    [[nodiscard]] UaStatusCode add(std::uint32_t requestId, Clock::time_point deadline,
                                   std::shared_ptr<Pending>& pending, bool& wakeWatcher);
    // Blocks until the request is done, its deadline passes, or (with `mayRead`) the reader role
    // is free: the caller then holds it and must read until its request is done or give the
    // role back with release_role().
    [[nodiscard]] WaitResult wait(Pending& pending, bool mayRead, ResponseMessage& message);
    [[nodiscard]] bool is_done(const Pending& pending) const;
    // Takes the reader role when it is free and no request waits (the idle check of the
    // channel's reader thread), or when it is free at all (`evenWhenBusy`).
    [[nodiscard]] bool try_take_role(bool evenWhenBusy);
    // Gives the reader role back and wakes one waiting caller to take it over.
    void release_role();
    // For the channel's reader thread, which looks at the stream only while no request is in
    // flight: blocks until none is. True when none is on return; false when a new request came
    // in the meantime (the thread is woken once per wait, not for every request that ends),
    // the tracker is closed or stop_idle_wait() was called.
    [[nodiscard]] bool wait_idle();
    // Gives the reader role back like release_role(). When no request is in flight, the thread
    // becomes the watcher of the idle stream (true): it may wait for input until the next add()
    // asks for it to be woken; it calls end_watch() when its wait ends.
    [[nodiscard]] bool release_role_to_watch();
    void end_watch();
    // Ends wait_idle() for good (until reopen()): the reader thread is stopping.
    void stop_idle_wait();
    // Whether requests are in flight, and how many have been added so far: the reader thread
    // tells a long call (the same requests in flight at two looks) from a run of short ones.
    struct Activity {
        bool busy = false;
        std::uint64_t added = 0;
    };
    [[nodiscard]] Activity activity() const;
    // Hands a response to its caller; false when no caller waits for that id any longer (it
    // timed out or never existed): the response is dropped.
    bool complete(std::uint32_t requestId, ResponseMessage&& message);
    // Whether a caller still waits for the response to `requestId`.
    [[nodiscard]] bool is_pending(std::uint32_t requestId) const;
    // Forgets a request whose caller leaves (send failure).
    void remove(std::uint32_t requestId);
    // Fails every waiting request with `status` and refuses new ones until reopen().
    void close(UaStatusCode status);
    // Accepts requests again, with the reader role free.
    void reopen();
    [[nodiscard]] std::size_t size() const;

private:
    using PendingMap = std::unordered_map<std::uint32_t, std::shared_ptr<Pending>>;
    void erase(PendingMap::iterator it); // with mutex_ held; end() is ignored
    void offer_role();                   // with mutex_ held
    void notify_if_idle();               // with mutex_ held: wakes wait_idle() once nothing is in flight

    const SessionClockPtr clock_;
    mutable std::mutex mutex_;
    PendingMap pending_;
    PendingMap::node_type spareNode_; // a node of an ended request, for the next add()
    UaStatusCode closedStatus_ = OpcUa_Good;
    bool roleTaken_ = false;
    bool watching_ = false;    // the reader thread waits for input on the idle stream
    bool idleWaiting_ = false; // the reader thread waits in wait_idle()
    bool idleWaitStopped_ = false;
    std::uint64_t added_ = 0;
    std::condition_variable idleWake_;
};

} // namespace UaStack
