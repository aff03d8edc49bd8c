// A session clock that moves only when the test moves it: deadlines and timers of the session
// layer then pass exactly when the test says, however busy the machine is.
#pragma once

#include "uaclient/session/SessionClock.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace UaTest {

class ManualClock final : public UaStack::SessionClock {
public:
    static std::shared_ptr<ManualClock> make() { return std::make_shared<ManualClock>(); }

    [[nodiscard]] time_point now() const override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void advance(std::chrono::steady_clock::duration step)
    {
        std::lock_guard lock(mutex_);
        now_ += step;
    }
    // The waiter cannot be woken by advance() (it waits on its own condition), so it looks at
    // the time again after a short real pause.
    void wait_until(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                    time_point deadline) const override
    {
        {
            std::lock_guard own(mutex_);
            if (now_ >= deadline) {
                return;
            }
            waits_.insert(deadline);
        }
        (void)wake.wait_for(lock, std::chrono::milliseconds(1));
        std::lock_guard own(mutex_);
        waits_.erase(waits_.find(deadline));
    }

    // Waits (in real time, up to `limit`) until some thread waits for `deadline` on this clock:
    // the timer or call the test is about to let expire is armed.
    [[nodiscard]] bool wait_for_waiter(time_point deadline,
                                       std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            {
                std::lock_guard own(mutex_);
                if (waits_.count(deadline) != 0) {
                    return true;
                }
            }
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

private:
    mutable std::mutex mutex_;
    time_point now_ = std::chrono::steady_clock::now();
    mutable std::multiset<time_point> waits_; // deadlines being waited for
};

} // namespace UaTest
