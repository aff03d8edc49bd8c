// The command lock of a connection: requests are granted in arrival order, so a resolution
// (exclusive) that waits is let in once the holders before it let go, however many readers
// (executions, shared) keep arriving and handing the lock to each other, and readers that come
// after it wait for it; neither side starves.
#include "connections/connection/CommandLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace command_lock_concurrent_test {

using ZuvoOpcUa::CommandLock;
using namespace std::chrono_literals;

// Waits until `done` holds; false when it still does not after `limit` (a hung lock shows as a
// failure instead of a test that never ends).
template <typename Condition>
bool eventually(Condition done, std::chrono::seconds limit = 60s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// What the threads of a test did, in the order they did it.
class EventLog {
public:
    void add(const std::string& event)
    {
        std::lock_guard guard(mutex_);
        events_.push_back(event);
    }
    std::vector<std::string> events() const
    {
        std::lock_guard guard(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// A shared holder on a thread of its own, released when told.
class HeldShared {
public:
    explicit HeldShared(CommandLock& lock)
        : thread_([this, &lock] {
              lock.lock_shared();
              held_ = true;
              std::unique_lock guard(mutex_);
              released_.wait(guard, [&] { return release_; });
              lock.unlock_shared();
              letGo_ = true;
          })
    {
    }
    ~HeldShared()
    {
        release();
        thread_.join();
    }
    bool held() const { return held_.load(); }
    bool let_go() const { return letGo_.load(); }
    void release()
    {
        {
            std::lock_guard guard(mutex_);
            release_ = true;
        }
        released_.notify_all();
    }

private:
    std::atomic<bool> held_{false};
    std::atomic<bool> letGo_{false};
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    std::thread thread_;
};

// Two executions hold the lock; a resolution asks for it, then another execution. The later
// execution is not let in beside the two (a lock that prefers readers would), the resolution goes
// first once both let go, and the later execution after it.
TEST(CommandLockConcurrent, ARequestAfterAWaitingResolutionWaitsForIt)
{
    CommandLock lock;
    EventLog log;
    HeldShared first(lock);
    HeldShared second(lock);
    ASSERT_TRUE(eventually([&] { return first.held() && second.held(); }));

    std::thread resolution([&] {
        lock.lock();
        log.add("resolution");
        lock.unlock();
    });
    ASSERT_TRUE(eventually([&] { return lock.waiting() == 1; }));
    EXPECT_FALSE(lock.try_lock_shared()) << "an execution went past the waiting resolution";

    std::thread later([&] {
        std::shared_lock shared(lock);
        log.add("later execution");
    });
    ASSERT_TRUE(eventually([&] { return lock.waiting() == 2; }));

    first.release();
    ASSERT_TRUE(eventually([&] { return first.let_go(); }));
    EXPECT_EQ(lock.waiting(), 2u) << "one holder is left: nobody is let in";
    EXPECT_TRUE(log.events().empty());
    second.release();
    resolution.join();
    later.join();
    EXPECT_EQ(log.events(), (std::vector<std::string>{"resolution", "later execution"}));
    EXPECT_EQ(lock.waiting(), 0u);
    EXPECT_TRUE(lock.try_lock_shared());
    lock.unlock_shared();
}

// Two executions overlap without a gap: each holds the lock until the other holds it too, or
// until someone waits (as phase 3 does between two records), then lets go and asks again. The
// lock is never free, yet resolutions asked for meanwhile are let in, one after the other, and
// both executions go on afterwards.
TEST(CommandLockConcurrent, ResolutionsGetInWhileExecutionsHandTheLockToEachOther)
{
    CommandLock lock;
    std::atomic<bool> stop{false};
    std::atomic<int> holders{0};
    std::atomic<int> rounds[2] = {0, 0};
    std::vector<std::thread> executions;
    for (int self = 0; self < 2; ++self) {
        executions.emplace_back([&, self] {
            while (!stop) {
                lock.lock_shared();
                ++holders;
                ++rounds[self];
                // Hold until the other one holds too (the lock is never free), someone waits or
                // the test ends.
                while (holders.load() < 2 && !lock.has_waiters() && !stop) {
                    std::this_thread::yield();
                }
                --holders;
                lock.unlock_shared();
            }
        });
    }
    ASSERT_TRUE(eventually([&] { return rounds[0] > 10 && rounds[1] > 10; }));

    constexpr int kResolutions = 5;
    std::atomic<int> resolved{0};
    std::thread resolutions([&] {
        for (int i = 0; i < kResolutions; ++i) {
            std::unique_lock exclusive(lock);
            EXPECT_EQ(holders.load(), 0) << "an execution holds the lock beside a resolution";
            ++resolved;
        }
    });
    const bool allResolved = eventually([&] { return resolved.load() == kResolutions; });
    const int after[2] = {rounds[0].load(), rounds[1].load()};
    const bool bothGoOn = eventually([&] { return rounds[0] > after[0] + 10 && rounds[1] > after[1] + 10; });
    stop = true;
    resolutions.join();
    for (std::thread& execution : executions) {
        execution.join();
    }
    EXPECT_TRUE(allResolved) << resolved.load() << " of " << kResolutions << " resolutions got the lock";
    EXPECT_TRUE(bothGoOn) << "an execution starved after the resolutions";
}

// Many executions and resolutions at once: a resolution never holds the lock beside anyone, every
// request is granted, and the holders' count is back at zero at the end.
TEST(CommandLockConcurrent, ManyExecutionsAndResolutionsExcludeEachOther)
{
    CommandLock lock;
    std::atomic<int> sharedHolders{0};
    std::atomic<int> exclusiveHolders{0};
    std::atomic<int> violations{0};
    constexpr int kRounds = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        const bool resolves = t % 3 == 0;
        threads.emplace_back([&, resolves] {
            for (int i = 0; i < kRounds; ++i) {
                if (resolves) {
                    std::unique_lock exclusive(lock);
                    if (++exclusiveHolders != 1 || sharedHolders.load() != 0) {
                        ++violations;
                    }
                    --exclusiveHolders;
                } else {
                    std::shared_lock shared(lock);
                    ++sharedHolders;
                    if (exclusiveHolders.load() != 0) {
                        ++violations;
                    }
                    std::this_thread::yield();
                    --sharedHolders;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(lock.waiting(), 0u);
    EXPECT_FALSE(lock.has_waiters());
}

} // namespace command_lock_concurrent_test
