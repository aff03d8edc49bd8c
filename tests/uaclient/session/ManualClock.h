// A session clock that moves only when the test moves it: deadlines and timers of the session
// layer then pass exactly when the test says, however busy the machine is.
#pragma once

#include "uaclient/session/SessionClock.h"
#include "uaclient/transport/NetworkLoop.h"

#include <boost/asio/post.hpp>

#include <chrono>
#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace UaTest {

class ManualClock final : public UaStack::SessionClock {
public:
    static std::shared_ptr<ManualClock> make() { return std::make_shared<ManualClock>(); }

    [[nodiscard]] time_point now() const override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }
    // Moves the time on; the scheduled waits it reaches run (on the network loop).
    void advance(std::chrono::steady_clock::duration step)
    {
        std::vector<std::shared_ptr<Scheduled>> due;
        {
            std::lock_guard lock(mutex_);
            now_ += step;
            for (auto it = scheduled_.begin(); it != scheduled_.end();) {
                if ((*it)->deadline <= now_) {
                    due.push_back(*it);
                    it = scheduled_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const auto& entry : due) {
            entry->fire(true);
        }
    }
    [[nodiscard]] std::shared_ptr<UaStack::SessionTimer> schedule(time_point deadline,
                                                                  std::function<void(bool)> due) const override
    {
        auto entry = std::make_shared<Scheduled>(loop_, deadline, std::move(due));
        bool isDue = false;
        {
            std::lock_guard lock(mutex_);
            isDue = now_ >= deadline;
            if (!isDue) {
                scheduled_.push_back(entry);
            }
        }
        if (isDue) {
            entry->fire(true);
        }
        return std::make_shared<Handle>(entry);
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
                if (waits_.count(deadline) != 0 ||
                    std::any_of(scheduled_.begin(), scheduled_.end(), [deadline](const auto& entry) {
                        return entry->deadline == deadline && entry->is_waiting();
                    })) {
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
    struct Scheduled {
        Scheduled(std::shared_ptr<UaStack::NetworkLoop> owner, time_point at, std::function<void(bool)> handler)
            : loop(std::move(owner)), deadline(at), due(std::move(handler))
        {
        }
        // The first of expiry and cancel wins; the handler runs on the loop.
        void fire(bool expired)
        {
            std::function<void(bool)> handler;
            {
                std::lock_guard lock(mutex);
                handler = std::move(due);
                due = nullptr;
            }
            if (handler) {
                boost::asio::post(loop->context(), [handler = std::move(handler), expired] { handler(expired); });
            }
        }
        // Neither expired nor cancelled yet.
        bool is_waiting()
        {
            std::lock_guard lock(mutex);
            return static_cast<bool>(due);
        }
        const std::shared_ptr<UaStack::NetworkLoop> loop;
        const time_point deadline;
        std::mutex mutex;
        std::function<void(bool)> due;
    };
    struct Handle final : UaStack::SessionTimer {
        explicit Handle(std::shared_ptr<Scheduled> scheduled) : entry(std::move(scheduled)) {}
        void cancel() override { entry->fire(false); }
        std::shared_ptr<Scheduled> entry;
    };

    const std::shared_ptr<UaStack::NetworkLoop> loop_ = UaStack::NetworkLoop::acquire();
    mutable std::list<std::shared_ptr<Scheduled>> scheduled_; // not yet due
    mutable std::mutex mutex_;
    time_point now_ = std::chrono::steady_clock::now();
    mutable std::multiset<time_point> waits_; // deadlines being waited for
};

} // namespace UaTest
