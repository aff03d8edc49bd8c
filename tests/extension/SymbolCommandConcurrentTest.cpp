// Path resolutions on a connection whose command lock executing groups keep taking: a resolution
// waits for the groups that held or asked for the lock before it, never for those that ask after
// it, and executing groups go on after it.
#include "extension/commands/SymbolCommandExecutor.h"
#include "tests/extension/SymbolCommandFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace symbol_command_concurrent_test {

using namespace std::chrono_literals;
using ZuvoTest::eventually;
using ZuvoTest::Request;

class SymbolCommandConcurrentTest : public ZuvoTest::SymbolCommandTest {
protected:
    // Reads of Demo::Many::Item<first> to Item<first + count - 1>.
    static std::vector<Request> item_reads(int first, int count)
    {
        // The peer's 250 items, made once (the requests point into it).
        static const std::vector<std::string> paths = [] {
            std::vector<std::string> all;
            for (int i = 0; i < 250; ++i) {
                const std::string number = std::to_string(i);
                all.push_back("Demo::Many::Item" + std::string(3 - number.size(), '0') + number);
            }
            return all;
        }();
        std::vector<Request> requests;
        for (int i = first; i < first + count; ++i) {
            requests.push_back({"Root::A", paths.at(static_cast<std::size_t>(i)).c_str(), {}});
        }
        return requests;
    }

    // Whether every command of the group read its item (numbered from `first`) with result 0.
    bool reads_items(ZuvoSrv::CommandGroup& group, int first)
    {
        for (std::size_t i = 0; i < group.size(); ++i) {
            const ZuvoSrv::Command& command = at(group, i);
            if (command.extension_result() != 0 ||
                *command.read_value() != ZuvoSrv::Value(first + static_cast<int>(i))) {
                return false;
            }
        }
        return true;
    }

    ZuvoOpcUa::CommandLock& command_lock_of_a()
    {
        return extension_->connection_set()->find_connection("A")->command_lock();
    }
};

// An execution on A holds A's command lock. A group that must resolve a path waits for it; a group
// that comes after, with resolved paths only, waits behind the resolution instead of joining the
// execution. Both are answered once the execution lets go.
TEST_F(SymbolCommandConcurrentTest, AGroupAfterAWaitingResolutionWaitsBehindIt)
{
    const std::vector<Request> resolved = item_reads(0, 5);
    ZuvoSrv::CommandGroup first = run(resolved);
    ASSERT_TRUE(reads_items(first, 0));

    ZuvoOpcUa::CommandLock& lock = command_lock_of_a();
    lock.lock_shared(); // an execution on A under way
    std::atomic<int> answered{0};
    ZuvoSrv::CommandGroup resolving;
    ZuvoSrv::CommandGroup later;
    std::thread resolution([&] {
        resolving = run(item_reads(100, 1));
        ++answered;
    });
    const bool resolutionWaits = eventually([&] { return lock.waiting() == 1; }, 60s);
    std::thread execution([&] {
        later = run(resolved);
        ++answered;
    });
    const bool laterWaits = resolutionWaits && eventually([&] { return lock.waiting() == 2; }, 60s);
    EXPECT_EQ(answered.load(), 0);
    lock.unlock_shared();
    resolution.join();
    execution.join();
    EXPECT_TRUE(resolutionWaits) << "the resolution did not wait for the execution";
    EXPECT_TRUE(laterWaits) << "the later group went past the waiting resolution";
    EXPECT_TRUE(reads_items(resolving, 100));
    EXPECT_TRUE(reads_items(later, 0));
}

// Three threads answer groups on A back to back, so that executions overlap all the time; new
// paths of A are resolved meanwhile, one group after the other. Every resolution is answered while
// the groups go on, every group reads its items, and each thread answers further groups after the
// resolutions.
TEST_F(SymbolCommandConcurrentTest, ResolutionsCompleteWhileGroupsKeepExecuting)
{
    const std::vector<Request> resolved = item_reads(0, 20);
    ZuvoSrv::CommandGroup first = run(resolved);
    ASSERT_TRUE(reads_items(first, 0));

    constexpr int kThreads = 3;
    std::atomic<bool> stop{false};
    std::atomic<int> wrongAnswers{0};
    std::atomic<int> groups[kThreads] = {0, 0, 0};
    std::vector<std::thread> executing;
    for (int t = 0; t < kThreads; ++t) {
        executing.emplace_back([&, t] {
            while (!stop) {
                ZuvoSrv::CommandGroup group = run(resolved);
                if (!reads_items(group, 0)) {
                    ++wrongAnswers;
                }
                ++groups[t];
            }
        });
    }
    const auto eachThreadAnswered = [&](const int(&atLeast)[kThreads]) {
        for (int t = 0; t < kThreads; ++t) {
            if (groups[t].load() < atLeast[t]) {
                return false;
            }
        }
        return true;
    };
    const int started[kThreads] = {2, 2, 2};
    const bool running = eventually([&] { return eachThreadAnswered(started); }, 60s);

    constexpr int kResolutions = 5;
    std::atomic<int> resolvedRight{0};
    std::atomic<int> answeredResolutions{0};
    std::thread resolving([&] {
        for (int i = 0; i < kResolutions; ++i) {
            ZuvoSrv::CommandGroup group = run(item_reads(200 + i, 1));
            if (reads_items(group, 200 + i)) {
                ++resolvedRight;
            }
            ++answeredResolutions;
        }
    });
    const bool allAnswered = eventually([&] { return answeredResolutions.load() == kResolutions; }, 120s);
    int after[kThreads];
    for (int t = 0; t < kThreads; ++t) {
        after[t] = groups[t].load() + 2;
    }
    const bool goOn = eventually([&] { return eachThreadAnswered(after); }, 60s);
    stop = true;
    resolving.join();
    for (std::thread& thread : executing) {
        thread.join();
    }
    EXPECT_TRUE(running);
    EXPECT_TRUE(allAnswered) << answeredResolutions.load() << " of " << kResolutions
                             << " resolutions answered while the groups executed";
    EXPECT_EQ(resolvedRight.load(), kResolutions);
    EXPECT_TRUE(goOn) << "a thread's groups starved after the resolutions";
    EXPECT_EQ(wrongAnswers.load(), 0);
}

} // namespace symbol_command_concurrent_test
