// The time source of a session's deadlines and timers (call deadlines, the connect deadline,
// token renewal, watchdog, reconnect delays): the steady clock, or in tests a clock that moves
// only when told, so that a test of a deadline does not depend on how busy the machine is.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace UaStack {

// A wait scheduled on a session clock (SessionClock::schedule).
class SessionTimer {
public:
    virtual ~SessionTimer() = default;
    // Ends the wait now: its handler runs with false, unless it has run already. Any thread.
    virtual void cancel() = 0;
};

// Times are steady-clock time points whatever the source, so that deadlines keep one type.
// A transport's read deadline is measured by the transport on the steady clock itself: a source
// other than steady() goes with transports whose reads do not stop at a deadline (tests).
class SessionClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~SessionClock() = default;

    [[nodiscard]] virtual time_point now() const = 0;
    // Waits on `wake` (`lock` held on entry and on return) until it is notified or this clock
    // reaches `deadline`. May return early: callers check their condition and the time again.
    virtual void wait_until(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                            time_point deadline) const = 0;
    // Runs `due(true)` once, on a thread of the shared network loop (NetworkLoop), when this clock
    // reaches `deadline`, or `due(false)` once the timer is cancelled first; never inside this
    // call. Dropping the handle does not cancel the wait.
    [[nodiscard]] virtual std::shared_ptr<SessionTimer> schedule(time_point deadline,
                                                                 std::function<void(bool)> due) const = 0;

    // The process's steady clock, shared by every session that is given no other.
    [[nodiscard]] static const std::shared_ptr<const SessionClock>& steady();
};

using SessionClockPtr = std::shared_ptr<const SessionClock>;

} // namespace UaStack
