// Timer service: ids, one-shot completion, cancellation, stop within its limit, failing handlers,
// added workers and the shared event loop.
#include "support/timer/TimerService.h"

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/error_code.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace timer_service_test {

using namespace std::chrono_literals;
using ZuvoSrv::TimerService;
using ErrorCode = boost::system::error_code;

// Collects handler completions so a test can wait for them.
struct Completions {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ErrorCode> codes;

    TimerService::Handler handler()
    {
        return [this](const ErrorCode& ec) {
            std::lock_guard lock(mutex);
            codes.push_back(ec);
            changed.notify_all();
        };
    }
    bool wait_for(std::size_t count, std::chrono::milliseconds limit = 5s)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return codes.size() >= count; });
    }
    std::vector<ErrorCode> snapshot()
    {
        std::lock_guard lock(mutex);
        return codes;
    }
};

TEST(TimerService, IdsStartAtOneAndAreNeverReused)
{
    Completions done; // outlives the service: aborted handlers still reach it
    TimerService service(2);
    EXPECT_EQ(service.schedule(0, done.handler()), 1u);
    EXPECT_EQ(service.create_timer(), 2u);
    ASSERT_TRUE(done.wait_for(1));
    // The first timer has completed and left the map; its id is still not given out again.
    EXPECT_EQ(service.schedule(10'000, done.handler()), 3u);
    service.cancel_and_erase(2);
    EXPECT_EQ(service.create_timer(), 4u);
}

TEST(TimerService, ZeroDelayRunsWithSuccessOnAWorkerThread)
{
    TimerService service(2);
    std::promise<std::pair<ErrorCode, std::thread::id>> fired;
    const auto id = service.schedule(0, [&](const ErrorCode& ec) {
        fired.set_value({ec, std::this_thread::get_id()});
    });
    auto future = fired.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    const auto [ec, thread] = future.get();
    EXPECT_FALSE(ec);
    EXPECT_NE(thread, std::this_thread::get_id());
    // The entry is gone: cancelling the id touches nothing.
    service.cancel(id);
    service.cancel_and_erase(id);
}

TEST(TimerService, ScheduleAfterStopGivesZeroAndNeverRuns)
{
    TimerService service(2);
    EXPECT_FALSE(service.stop(1000, false));
    std::atomic<bool> ran{false};
    EXPECT_EQ(service.schedule(0, [&](const ErrorCode&) { ran = true; }), 0u);
    EXPECT_EQ(service.create_timer(), 0u);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(service.stop(1000, false)) << "a second stop returns false at once";
}

TEST(TimerService, StopAbortsEachPendingTimerOnce)
{
    Completions done; // outlives the service: aborted handlers still reach it
    TimerService service(2);
    for (int i = 0; i < 5; ++i) {
        service.schedule(60'000, done.handler());
    }
    EXPECT_FALSE(service.stop(5000, false));
    const auto codes = done.snapshot();
    ASSERT_EQ(codes.size(), 5u);
    for (const auto& ec : codes) {
        EXPECT_EQ(ec, boost::asio::error::operation_aborted);
    }
}

TEST(TimerService, CancelRunsTheHandlerWithAbortedAndUnknownIdsDoNothing)
{
    Completions done; // outlives the service: aborted handlers still reach it
    TimerService service(2);
    const auto id = service.schedule(60'000, done.handler());
    service.cancel(999);
    service.cancel_and_erase(999);
    service.restart(999, 0, done.handler());
    service.cancel(id);
    ASSERT_TRUE(done.wait_for(1));
    EXPECT_EQ(done.snapshot().front(), boost::asio::error::operation_aborted);
}

TEST(TimerService, ReusableTimerStaysUntilErased)
{
    Completions done; // outlives the service: aborted handlers still reach it
    TimerService service(2);
    const auto id = service.create_timer();
    service.restart(id, 0, done.handler());
    ASSERT_TRUE(done.wait_for(1));
    service.restart(id, 0, done.handler());
    ASSERT_TRUE(done.wait_for(2));
    for (const auto& ec : done.snapshot()) {
        EXPECT_FALSE(ec);
    }
    service.cancel_and_erase(id);
    service.restart(id, 0, done.handler());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(done.snapshot().size(), 2u);
}

TEST(TimerService, HandlersMayScheduleAgain)
{
    Completions done; // outlives the service: aborted handlers still reach it
    TimerService service(2);
    service.schedule(0, [&](const ErrorCode&) { service.schedule(0, done.handler()); });
    EXPECT_TRUE(done.wait_for(1));
}

TEST(TimerService, ThrowingOrEmptyHandlerIsReportedAndTheServiceGoesOn)
{
    std::mutex mutex;
    std::vector<std::string> errors;
    Completions done;
    TimerService service(1, [&](const std::string& text) {
        std::lock_guard lock(mutex);
        errors.push_back(text);
    });
    service.schedule(0, [](const ErrorCode&) { throw std::runtime_error("boom"); });
    service.schedule(0, TimerService::Handler{});
    service.schedule(0, done.handler());
    ASSERT_TRUE(done.wait_for(1));
    EXPECT_FALSE(service.stop(5000, false));
    std::lock_guard lock(mutex);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("boom"), std::string::npos);
}

TEST(TimerService, StopHoldsItsLimitWhileAHandlerBlocks)
{
    for (const bool noFinalJoin : {false, true}) {
        auto release = std::make_shared<std::promise<void>>();
        auto released = release->get_future().share();
        std::promise<void> entered;
        auto service = std::make_unique<TimerService>(2);
        service->schedule(0, [released, &entered](const ErrorCode&) {
            entered.set_value();
            released.wait();
        });
        entered.get_future().wait();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(service->stop(100, noFinalJoin));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, 90ms);
        EXPECT_LT(took, 2s) << "the limit holds with noFinalJoin " << noFinalJoin;
        // Destroying the service while the handler still blocks must not wait for it or crash.
        service.reset();
        release->set_value();
        std::this_thread::sleep_for(20ms);
    }
}

TEST(TimerService, WaitStoppedReturnsAfterStop)
{
    TimerService service(2);
    auto waiter = std::async(std::launch::async, [&] { service.wait_stopped(); });
    EXPECT_EQ(waiter.wait_for(20ms), std::future_status::timeout);
    service.stop(1000, false);
    EXPECT_EQ(waiter.wait_for(5s), std::future_status::ready);
}

TEST(TimerService, AddedThreadsRunHandlersSideBySide)
{
    // Two workers, then one more: three handlers that each wait for the others can only all
    // finish when they run on three threads at once. (The event loop is made for the number of
    // workers the service starts with; with one it runs as a single-threaded loop, so the
    // service starts with two here.)
    TimerService service(2);
    service.add_threads(1);
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    std::atomic<int> metTheOthers{0};
    const auto meet = [&](const ErrorCode&) {
        std::unique_lock lock(mutex);
        ++running;
        changed.notify_all();
        if (changed.wait_for(lock, 30s, [&] { return running >= 3; })) {
            ++metTheOthers;
        }
    };
    for (int i = 0; i < 3; ++i) {
        service.schedule(0, meet);
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return running >= 3; }));
    }
    EXPECT_FALSE(service.stop(60'000, false));
    EXPECT_EQ(metTheOthers.load(), 3);
}

TEST(TimerService, ContextIsTheEventLoopOfTheWorkers)
{
    TimerService service(1);
    const auto context = service.get_context();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(service.get_context(), context) << "the same event loop every time";
    std::promise<std::thread::id> ran;
    boost::asio::post(*context, [&] { ran.set_value(std::this_thread::get_id()); });
    auto future = ran.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id()) << "posted work runs on a worker";
}

TEST(TimerService, ManyThreadsScheduleAndCancelConcurrently)
{
    TimerService service(2);
    std::atomic<int> completions{0};
    std::vector<std::thread> threads;
    constexpr int perThread = 200;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) {
                const auto id = service.schedule(i % 3, [&](const ErrorCode&) { ++completions; });
                if (i % 2 == 0) {
                    service.cancel(id);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(service.stop(10'000, false));
    EXPECT_EQ(completions.load(), 4 * perThread) << "every handler runs exactly once";
}

} // namespace timer_service_test
