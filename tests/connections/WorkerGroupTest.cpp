// The tracked worker threads: waiting, closing, and the release of a worker's state before it
// counts itself out.
#include "connections/workers/WorkerGroup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace ZuvoOpcUa {
namespace worker_group_test {

using namespace std::chrono_literals;

TEST(WorkerGroupTest, WaitSeesEveryWorkerIncludingThoseStartedByWorkers)
{
    WorkerGroup group;
    std::atomic<int> done{0};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(group.start([&] {
            EXPECT_TRUE(group.start([&] { ++done; }));
            ++done;
        }));
    }
    EXPECT_TRUE(group.wait_idle(5s));
    EXPECT_EQ(done.load(), 8);
    EXPECT_EQ(group.running(), 0u);
}

TEST(WorkerGroupTest, CapturesAreReleasedBeforeTheGroupIsIdle)
{
    struct Probe {
        std::atomic<bool>* destroyed;
        ~Probe()
        {
            std::this_thread::sleep_for(50ms); // a slow destructor, as a session close is
            destroyed->store(true);
        }
    };
    std::atomic<bool> destroyed{false};
    WorkerGroup group;
    {
        auto probe = std::make_shared<Probe>(Probe{&destroyed});
        ASSERT_TRUE(group.start([probe] {}));
    }
    ASSERT_TRUE(group.wait_idle(5s));
    EXPECT_TRUE(destroyed.load());
}

TEST(WorkerGroupTest, ClosedGroupRunsNothingAndLimitIsKept)
{
    WorkerGroup group;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    ASSERT_TRUE(group.start([gate] { gate.wait(); }));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(group.close_and_wait(100ms));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    EXPECT_TRUE(group.is_closed());
    bool ran = false;
    EXPECT_FALSE(group.start([&] { ran = true; }));
    release.set_value(); // the worker goes on past the limit, and ends on its own
    EXPECT_TRUE(group.wait_idle(5s));
    EXPECT_FALSE(ran);
}

// However much work comes at once, the threads stay within the limit, and every piece runs.
TEST(WorkerGroupTest, ThreadsStayWithinTheLimitAndEveryPieceRuns)
{
    WorkerGroup group({}, 3);
    std::atomic<int> done{0};
    std::atomic<std::size_t> mostThreads{0};
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(group.start([&] {
            std::this_thread::sleep_for(1ms);
            std::size_t seen = mostThreads.load();
            while (seen < group.thread_count() && !mostThreads.compare_exchange_weak(seen, group.thread_count())) {
            }
            ++done;
        }));
    }
    EXPECT_TRUE(group.wait_idle(20s));
    EXPECT_EQ(done.load(), 200);
    EXPECT_LE(mostThreads.load(), 3u);
    EXPECT_GE(mostThreads.load(), 1u);
}

// A worker still running when the group is destroyed is joined there, never left to run on.
TEST(WorkerGroupTest, DestructionJoinsAWorkerThatOutlivedTheWaitLimit)
{
    std::atomic<bool> ended{false};
    {
        WorkerGroup group;
        ASSERT_TRUE(group.start([&] {
            std::this_thread::sleep_for(300ms);
            ended = true;
        }));
        EXPECT_FALSE(group.close_and_wait(10ms));
    }
    EXPECT_TRUE(ended.load());
}

TEST(WorkerGroupTest, ExceptionsStayInsideTheWorker)
{
    std::mutex mutex;
    std::string seen;
    WorkerGroup group([&](const std::string& text) {
        std::lock_guard lock(mutex);
        seen = text;
    });
    ASSERT_TRUE(group.start([] { throw std::runtime_error("boom"); }));
    ASSERT_TRUE(group.wait_idle(5s));
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, "boom");
}

TEST(WorkerGroupTest, GroupReleasedOnItsOwnWorker)
{
    auto group = std::make_shared<WorkerGroup>();
    std::promise<void> ended;
    auto endedFuture = ended.get_future();
    std::weak_ptr<WorkerGroup> weak = group;
    ASSERT_TRUE(group->start([held = group, &ended]() mutable {
        held.reset();
        ended.set_value();
    }));
    group.reset(); // the worker now holds the last reference and destroys the group itself
    ASSERT_EQ(endedFuture.wait_for(5s), std::future_status::ready);
    for (int i = 0; i < 100 && !weak.expired(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(weak.expired());
}

} // namespace worker_group_test
} // namespace ZuvoOpcUa
