// The steady clock as a session's time source.
#include "uaclient/session/SessionClock.h"

#include "uaclient/transport/NetworkLoop.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <mutex>

namespace UaStack {
namespace {

// A steady timer of the shared loop. It is armed on the thread that schedules it: a timer set
// from a caller's thread wakes no loop thread before it is due. Its handler and cancel() meet on
// the timer's strand (the timer's own calls under its mutex); the handler holds the timer (and so
// the loop) until it has run.
class SteadyTimer final : public SessionTimer, public std::enable_shared_from_this<SteadyTimer> {
public:
    explicit SteadyTimer(std::shared_ptr<NetworkLoop> loop)
        : loop_(std::move(loop)), strand_(boost::asio::make_strand(loop_->context())), timer_(strand_)
    {
    }

    void start(SessionClock::time_point deadline, std::function<void(bool)> due)
    {
        due_ = std::move(due);
        std::lock_guard lock(timerMutex_);
        timer_.expires_at(deadline);
        timer_.async_wait(
            [self = shared_from_this()](const boost::system::error_code&) { self->finish(!self->cancelled_); });
    }
    void cancel() override
    {
        boost::asio::post(strand_, [self = shared_from_this()] {
            self->cancelled_ = true;
            {
                std::lock_guard lock(self->timerMutex_);
                self->timer_.cancel();
            }
            self->finish(false);
        });
    }

private:
    // On the strand.
    void finish(bool expired)
    {
        if (done_) {
            return;
        }
        done_ = true;
        auto due = std::move(due_);
        due(expired);
    }

    std::shared_ptr<NetworkLoop> loop_; // first: the loop outlives the timer
    boost::asio::strand<boost::asio::io_context::executor_type> strand_;
    std::mutex timerMutex_; // the timer's calls: its arming on the scheduling thread, its cancel
    boost::asio::steady_timer timer_;
    std::function<void(bool)> due_;
    bool done_ = false; // strand only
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
