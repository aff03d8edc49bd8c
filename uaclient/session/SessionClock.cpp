// The steady clock as a session's time source.
#include "uaclient/session/SessionClock.h"

#include "uaclient/transport/NetworkLoop.h"

#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <mutex>

namespace UaStack {
namespace {

// A steady timer of the shared loop. It is armed on the thread that schedules it: a timer set
// from a caller's thread wakes no loop thread before it is due. Its handler and cancel() meet
// under the timer's mutex; cancel() only ends the wait (the wait's operation, made when it was
// armed, completes at once), so that it allocates nothing and never throws. (No strand: Boost
// 1.74 crashes when a strand's making runs out of memory.) The handler holds the timer (and so
// the loop) until it has run.
class SteadyTimer final : public SessionTimer, public std::enable_shared_from_this<SteadyTimer> {
public:
    explicit SteadyTimer(std::shared_ptr<NetworkLoop> loop) : loop_(std::move(loop)), timer_(loop_->context()) {}

    void start(SessionClock::time_point deadline, std::function<void(bool)> due)
    {
        std::lock_guard lock(timerMutex_);
        due_ = std::move(due);
        timer_.expires_at(deadline);
        timer_.async_wait([self = shared_from_this()](const boost::system::error_code&) { self->finish(); });
    }
    void cancel() noexcept override
    {
        std::lock_guard lock(timerMutex_);
        cancelled_ = true;
        timer_.cancel();
    }

private:
    // On the loop, once: the wait has ended (due, or cancelled first).
    void finish()
    {
        std::function<void(bool)> due;
        bool expired = false;
        {
            std::lock_guard lock(timerMutex_);
            due = std::move(due_);
            expired = !cancelled_;
        }
        if (due) {
            due(expired);
        }
    }

    std::shared_ptr<NetworkLoop> loop_; // first: the loop outlives the timer
    std::mutex timerMutex_;             // the timer's calls, due_ and cancelled_
    boost::asio::steady_timer timer_;
    std::function<void(bool)> due_;
    bool cancelled_ = false;
};

class SteadySessionClock final : public SessionClock {
public:
    [[nodiscard]] time_point now() const override { return std::chrono::steady_clock::now(); }
    void wait_until(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                    time_point deadline) const override
    {
        (void)wake.wait_until(lock, deadline);
    }
    [[nodiscard]] std::shared_ptr<SessionTimer> schedule(time_point deadline,
                                                         std::function<void(bool)> due) const override
    {
        auto timer = std::make_shared<SteadyTimer>(NetworkLoop::acquire());
        timer->start(deadline, std::move(due));
        return timer;
    }
};

} // namespace

const std::shared_ptr<const SessionClock>& SessionClock::steady()
{
    static const std::shared_ptr<const SessionClock> clock = std::make_shared<SteadySessionClock>();
    return clock;
}

} // namespace UaStack
