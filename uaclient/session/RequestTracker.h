// Requests in flight on one secure channel, keyed by request id, and the reader role: one thread
// at a time reads the stream and hands each response to the caller waiting for it. A caller
// whose deadline passes leaves without breaking the channel; closing the channel fails every
// waiting caller with one status.
#pragma once

#include "uaclient/session/SessionClock.h"
#include "uaclient/transport/OnceCompletion.h"
#include "uaclient/types/StatusCodes.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace UaStack {

class NetworkLoop;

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
// A request is either a caller's, who waits for it (add(), wait()), or asynchronous: its
// completion is a callback (add_async()), posted to the shared network loop once the response,
// the failure or the close is there, never run under the tracker's lock or inline on the thread
// that completes it. The post goes into room made with the request (OnceCompletion::post): it
// allocates nothing, so that no completion is lost for want of memory.
//
// The reader role: whoever holds it (a caller waiting for its own response, or the channel's
// watch of the stream on the loop, or the channel's own reader thread) reads the stream and
// completes the requests the messages belong to. When the holder gives the role back, one
// waiting caller is woken to take it over, so a response never waits for a thread that is not
// reading. Once the tracker is closed nobody takes the role again. Deadlines are read on the
// tracker's clock (SessionClock).
class RequestTracker {
public:
    using Clock = std::chrono::steady_clock; // the type of the deadlines; their time source is clock()
    using AsyncCompletion = std::function<void(ResponseMessage&&)>;

    explicit RequestTracker(SessionClockPtr clock = SessionClock::steady());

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
        bool isAsync_ = false;
        OnceCompletion<ResponseMessage> completion_; // an asynchronous request's, until it has ended
        std::shared_ptr<SessionTimer> timer_;        // its deadline's timer, cancelled when it ends first
    };

    enum class WaitResult {
        Done,     // the response (or the failure of the request) is in `message`
        Read,     // the caller now holds the reader role
        TimedOut, // the deadline passed; the request is forgotten
    };

    // Who reads next, as the reader role is given back.
    enum class Next {
        Callers, // a caller's request is in flight: a caller reads
        Watch,   // only asynchronous requests are in flight: the watch of the stream must read
        Idle,    // nothing is in flight
        Later,   // nothing is in flight, and the watch waited for the callers' end: it looks again
                 // an interval later (a run of calls costs one look per interval)
    };

    // Registers a request before it is sent. Fails with the closing status when the tracker has
    // been closed (the caller must not send then).
    [[nodiscard]] UaStatusCode add(std::uint32_t requestId, Clock::time_point deadline,
                                   std::shared_ptr<Pending>& pending);
    // Registers an asynchronous request before it is sent. `done` runs once, on the loop. Fails
    // like add(); `done` is then dropped without running.
    [[nodiscard]] UaStatusCode add_async(std::uint32_t requestId, Clock::time_point deadline, AsyncCompletion done);
    // Gives an asynchronous request its deadline's timer, cancelled when the request ends first;
    // false (the timer cancelled) when it has ended already.
    bool attach_timer(std::uint32_t requestId, const std::shared_ptr<SessionTimer>& timer);
    // Blocks until the request is done, its deadline passes, or (with `mayRead`) the reader role
    // is free: the caller then holds it and must read until its request is done or give the
    // role back with release_role().
    [[nodiscard]] WaitResult wait(Pending& pending, bool mayRead, ResponseMessage& message);
    [[nodiscard]] bool is_done(const Pending& pending) const;
    // Takes the reader role when it is free and no caller's request is in flight (the watch of
    // the stream), or when it is free at all (`evenWithCallers`).
    [[nodiscard]] bool try_take_role(bool evenWithCallers);
    // Gives the reader role back and wakes one waiting caller to take it over. When the watch
    // waits for the callers to be done (watch_after_callers()) and they are: Watch if
    // asynchronous requests are in flight, else Later.
    Next release_role();
    // For the watch, when callers still read: the watch waits for the callers to be done instead
    // of looking in while they read, and the one that ends the last caller's request is told so
    // (release_role() gives Watch or Later, or take_watch_after_callers() true). False when no
    // caller's request is in flight any longer.
    [[nodiscard]] bool watch_after_callers();
    // For a caller that leaves without the reader role (time-out, send failure): true when the
    // watch waits for the callers' end and this was it; the caller must then have the watch look.
    [[nodiscard]] bool take_watch_after_callers();
    // Hands a response to its request; false when no one waits for that id any longer (it
    // timed out or never existed): the response is dropped.
    bool complete(std::uint32_t requestId, ResponseMessage&& message);
    // Ends a request with a bad status (its send failed, its deadline's timer fired) if it is
    // still in flight.
    void fail(std::uint32_t requestId, UaStatusCode status);
    // Whether a request still waits for the response to `requestId`.
    [[nodiscard]] bool is_pending(std::uint32_t requestId) const;
    // Forgets a caller's request whose caller leaves (send failure).
    void remove(std::uint32_t requestId);
    // Fails every request in flight with `status` and refuses new ones until reopen().
    void close(UaStatusCode status);
    // Ends every request but `keptId` with `status`, as close() does, and takes new ones still: the
    // request kept (a CloseSession) is answered before its channel closes.
    void end_all_but(std::uint32_t keptId, UaStatusCode status);
    // Accepts requests again, with the reader role free.
    void reopen();
    [[nodiscard]] std::size_t size() const;

private:
    using PendingMap = std::unordered_map<std::uint32_t, std::shared_ptr<Pending>>;
    // An asynchronous request taken out of the map, to be finished after the unlock.
    struct Ended {
        OnceCompletion<ResponseMessage> completion;
        std::shared_ptr<SessionTimer> timer;
        ResponseMessage message;
    };
    void erase(PendingMap::iterator it); // with mutex_ held; end() is ignored
    // Ends every request but `keptId` with `reason`, one after another (without mutex_: takes it).
    void end_pending(UaStatusCode reason, std::optional<std::uint32_t> keptId);
    UaStatusCode insert(std::uint32_t requestId, Clock::time_point deadline, AsyncCompletion done,
                        std::shared_ptr<Pending>& pending);
    void offer_role(); // with mutex_ held
    Next next() const; // with mutex_ held
    // Without mutex_: cancels the timer, posts the completion (allocating nothing; never throws).
    void finish(Ended&& ended) const noexcept;

    const SessionClockPtr clock_;
    const std::shared_ptr<NetworkLoop> loop_; // where completions run
    mutable std::mutex mutex_;
    PendingMap pending_;
    PendingMap::node_type spareNode_; // a node of an ended request, for the next add()
    UaStatusCode closedStatus_ = OpcUa_Good;
    bool roleTaken_ = false;
    std::size_t asyncCount_ = 0; // asynchronous requests in pending_
    bool watchAfterCallers_ = false;
};

} // namespace UaStack
