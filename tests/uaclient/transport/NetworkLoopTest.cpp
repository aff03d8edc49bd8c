// The process's network loop: at the end of the process, holders still letting go on the loop's
// threads are waited for, so that no loop thread runs while the process goes away; a handler that
// throws is told to the report the loop was given.
#include "uaclient/transport/NetworkLoop.h"

#include "tests/faults/AllocationFailures.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace UaStack {
namespace {

using namespace std::chrono_literals;

TEST(NetworkLoopDeathTest, TheProcessEndsAfterTheLastHolderLetGoOnTheLoop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto loop = NetworkLoop::acquire();
            // The handler holds the loop and is still running when the process begins to exit.
            boost::asio::post(loop->context(), [held = loop] {
                std::this_thread::sleep_for(300ms);
                std::fputs("the last holder let go\n", stderr);
            });
            loop.reset();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "the last holder let go");
}

// Asio's strands share a pool of locks, each made by the first strand that draws it, and a strand
// whose lock cannot be made ends the process. The loop makes the whole pool when it starts: a
// strand made later, short of memory, allocates its state and that state's owner, and no lock. In
// a process of its own, whose pool only the loop has filled.
TEST(NetworkLoopDeathTest, AStrandMadeShortOfMemoryNeedsNoLockOfItsOwn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto loop = NetworkLoop::acquire();
            std::size_t refused = 0;
            for (int i = 0; i < 2000; ++i) {
                const ZuvoSrv::testing::AllocationFailures failures(2); // the state and its owner
                const auto strand = loop->make_strand();
                refused += failures.refused();
            }
            loop.reset(); // its threads end now, not at the exit's wait for its holders
            std::exit(refused == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(NetworkLoopDeathTest, TheProcessWaitsForAHolderThatNeverLetsGoOnceOnly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit handler and the end of the library's static objects both end the loops; they share
    // one deadline, so a loop still held keeps the process kReleaseWait (3 s) and not twice that.
    // The child notes when it begins to exit (the steady clock is the system's), so that the time
    // it takes to start does not count.
    const auto stamp = [](pid_t parent) {
        return ::testing::TempDir() + "network_loop_exit_" + std::to_string(parent);
    };
    EXPECT_EXIT(
        {
            // Never let go: a session's task that is still suspended when the process exits.
            static auto* const held = new std::shared_ptr<NetworkLoop>(NetworkLoop::acquire());
            (void)held;
            std::ofstream(stamp(::getppid())) << std::chrono::steady_clock::now().time_since_epoch().count();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const auto ended = std::chrono::steady_clock::now().time_since_epoch().count();
    std::ifstream file(stamp(::getpid()));
    std::chrono::steady_clock::rep exiting = 0;
    ASSERT_TRUE(file >> exiting);
    std::remove(stamp(::getpid()).c_str());
    const auto took = std::chrono::steady_clock::duration(ended - exiting);
    EXPECT_GE(took, 3s);
    EXPECT_LT(took, 5s);
}

// What a handler throws goes to the report the loop was given (the extension logs it as its own
// lines look), with the exception's text; the loop runs on, and the next handler runs.
TEST(NetworkLoopTest, AHandlersThrowGoesToTheReport)
{
    static std::mutex mutex;
    static std::condition_variable told;
    static std::vector<std::string> texts;
    NetworkLoop::set_failure_report([](const char* what) noexcept {
        std::lock_guard lock(mutex);
        texts.emplace_back(what);
        told.notify_all();
    });
    {
        const auto loop = NetworkLoop::acquire();
        boost::asio::post(loop->context(), [] { throw std::runtime_error("a handler's own failure"); });
        boost::asio::post(loop->context(), [] { throw 7; });
        std::promise<void> ran;
        boost::asio::post(loop->context(), [&ran] { ran.set_value(); });
        EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
        std::unique_lock lock(mutex);
        EXPECT_TRUE(told.wait_for(lock, 10s, [] { return texts.size() == 2; }));
        std::sort(texts.begin(), texts.end());
        EXPECT_EQ(texts, (std::vector<std::string>{"a handler's own failure", "an unknown exception"}));
    }
    NetworkLoop::set_failure_report(nullptr);
}

} // namespace
} // namespace UaStack
