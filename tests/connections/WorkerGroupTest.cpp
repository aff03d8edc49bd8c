// The tracked worker threads: waiting, closing, the release of a worker's state before it counts
// itself out, delayed work in its turn, work reserved ahead, which runs whatever happens, and the
// room the pool has: its kept threads plus those that wait on a server.
#include "connections/workers/WorkerGroup.h"
#include "tests/connections/ConnectionTestSupport.h"
#include "tests/connections/CountingListener.h"
#include "tests/connections/ManualWorkerClock.h"
#include "uaclient/transport/ServerWait.h"
#include "uaclient/transport/TcpTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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

// However much work comes at once, the threads stay within the limit while the work moves, and
// every piece runs.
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

// A piece of work gets one thread: while start() is starting its thread (slowly, as on a loaded
// machine), the supervisor starts no second one for the same piece. Where only one thread could be
// had, the second start failed and either refused work that then ran (a connect failed as if no
// thread were there) or paused the supervisor for nothing.
TEST(WorkerGroupTest, APieceWhoseThreadIsBeingStartedGetsNoSecondThread)
{
    std::atomic<int> starts{0};
    WorkerGroup::Hooks hooks;
    hooks.startThread = [&](std::function<void()> body) {
        if (++starts == 1) {
            std::this_thread::sleep_for(300ms); // the supervisor, woken by start(), looks meanwhile
        }
        return ZuvoSrv::SizedThread(WorkerGroup::kThreadStack, std::move(body));
    };
    WorkerGroup group({}, WorkerGroup::kDefaultThreadLimit, hooks);
    std::atomic<int> runs{0};
    ASSERT_TRUE(group.start([&] { ++runs; }));
    ASSERT_TRUE(group.wait_idle(5s));
    std::this_thread::sleep_for(400ms); // a late second start would show here
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(starts.load(), 1) << "a second thread was started for one piece";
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

// Short of memory the failure's line cannot be made: the sink throws as the log does then. The
// thread drops that and takes the next work (a throw out of its body would end the process).
TEST(WorkerGroupTest, AFailureThatCannotBeLoggedEndsNeitherTheThreadNorTheProcess)
{
    const std::function<void()> failures[] = {
        [] { throw std::runtime_error("boom"); },
        [] { throw 7; },
    };
    for (const auto& failure : failures) {
        std::atomic<int> told{0};
        WorkerGroup group(
            [&](const std::string&) {
                ++told;
                throw std::bad_alloc();
            },
            1);
        std::atomic<bool> nextRan{false};
        ASSERT_TRUE(group.start(failure));
        ASSERT_TRUE(group.start([&] { nextRan = true; }));
        ASSERT_TRUE(group.wait_idle(5s));
        EXPECT_EQ(told.load(), 1);
        EXPECT_TRUE(nextRan.load());
    }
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

// Work stuck on every thread in a wait on a server (connects to servers that never answer) holds
// up no later work: the group grows beyond its limit by the threads that wait, and shrinks back
// once the work moves.
TEST(WorkerGroupTest, StuckThreadsHoldUpNoLaterWork)
{
    for (const bool idleThreadFirst : {false, true}) {
        SCOPED_TRACE(idleThreadFirst ? "threads idle when the stuck work comes" : "a fresh group");
        WorkerGroup group({}, 2);
        if (idleThreadFirst) {
            ASSERT_TRUE(group.start([] {}));
            ASSERT_TRUE(group.wait_idle(5s));
        }
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<int> stuckEnded{0};
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(group.start([&, released] {
                const UaStack::ServerWaitScope waitingOnAServer;
                released.wait();
                ++stuckEnded;
            }));
        }
        std::promise<void> laterRan;
        ASSERT_TRUE(group.start([&] { laterRan.set_value(); }));
        ASSERT_EQ(laterRan.get_future().wait_for(30s), std::future_status::ready) << "the later work never ran";
        EXPECT_EQ(stuckEnded.load(), 0) << "it ran while every earlier piece was still stuck";
        EXPECT_GE(group.thread_count(), 5u);
        release.set_value();
        EXPECT_TRUE(group.wait_idle(10s));
        EXPECT_EQ(stuckEnded.load(), 5);
    }
}

// Work that only takes long, using the CPU or not (a loaded machine), gets no thread beyond the
// limit, however long the queue waits behind it; all of it runs on the kept threads.
TEST(WorkerGroupTest, WorkThatRunsLongWithoutAServerWaitGetsNoMoreThreads)
{
    const auto spin = [](std::chrono::milliseconds length) {
        const auto end = std::chrono::steady_clock::now() + length;
        while (std::chrono::steady_clock::now() < end) {
        }
    };
    const auto sleep = [](std::chrono::milliseconds length) { std::this_thread::sleep_for(length); };
    for (const bool spins : {true, false}) {
        SCOPED_TRACE(spins ? "work that spins" : "work that sleeps");
        WorkerGroup group({}, 2);
        std::atomic<int> done{0};
        std::atomic<std::size_t> mostThreads{0};
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(group.start([&] {
                // Each piece longer than the queue ever waited before threads were added for it.
                spins ? spin(300ms) : sleep(300ms);
                std::size_t seen = mostThreads.load();
                while (seen < group.thread_count() && !mostThreads.compare_exchange_weak(seen, group.thread_count())) {
                }
                ++done;
            }));
        }
        ASSERT_TRUE(group.wait_idle(60s));
        EXPECT_EQ(done.load(), 6);
        EXPECT_EQ(mostThreads.load(), 2u) << "threads beyond the limit for work that waits on no server";
    }
}

// The room is the kept threads plus those waiting on a server: three pieces waiting on servers
// and a queue of work that uses the CPU make five threads, the queue runs on the two not
// waiting, and all of it ends once the servers answer.
TEST(WorkerGroupTest, TheRoomIsTheKeptThreadsPlusThoseWaitingOnAServer)
{
    WorkerGroup group({}, 2);
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    std::atomic<int> waitsEnded{0};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(group.start([&, answered] {
            const UaStack::ServerWaitScope waitingOnAServer;
            answered.wait();
            ++waitsEnded;
        }));
    }
    std::atomic<int> done{0};
    std::atomic<std::size_t> mostThreads{0};
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(group.start([&] {
            std::this_thread::sleep_for(300ms);
            std::size_t seen = mostThreads.load();
            while (seen < group.thread_count() && !mostThreads.compare_exchange_weak(seen, group.thread_count())) {
            }
            ++done;
        }));
    }
    ASSERT_TRUE(ZuvoTest::eventually([&] { return done.load() == 6; }, 60s)) << "the queue waited for the servers";
    EXPECT_EQ(waitsEnded.load(), 0);
    EXPECT_EQ(mostThreads.load(), 5u);
    answer.set_value();
    ASSERT_TRUE(group.wait_idle(10s));
    EXPECT_EQ(waitsEnded.load(), 3);
}

// The waits of the client platform mark themselves: pieces whose open waits on a server that
// never answers its Hello leave room for the work queued behind them.
TEST(WorkerGroupTest, AnOpenWaitingOnASilentServerLeavesRoomForOtherWork)
{
    ZuvoTest::CountingListener silent(ZuvoTest::CountingListener::Mode::NeverAnswer);
    WorkerGroup group({}, 1);
    std::atomic<int> opensEnded{0};
    std::vector<std::shared_ptr<UaStack::TcpTransport>> transports;
    for (int i = 0; i < 2; ++i) {
        auto transport = std::make_shared<UaStack::TcpTransport>();
        transports.push_back(transport);
        ASSERT_TRUE(group.start([&, transport] {
            EXPECT_NE(transport->open(silent.url(), 60s), OpcUa_Good);
            ++opensEnded;
        }));
    }
    std::promise<void> laterRan;
    ASSERT_TRUE(group.start([&] { laterRan.set_value(); }));
    ASSERT_EQ(laterRan.get_future().wait_for(30s), std::future_status::ready) << "the later work waited for the opens";
    EXPECT_EQ(opensEnded.load(), 0);
    for (const auto& transport : transports) {
        transport->close(); // the opens end at once
    }
    ASSERT_TRUE(group.wait_idle(30s));
    EXPECT_EQ(opensEnded.load(), 2);
}

// Delayed work runs once due, holds no thread while it waits, and a closed group drops it.
TEST(WorkerGroupTest, DelayedWorkWaitsWithoutAThreadAndIsDroppedOnClose)
{
    WorkerGroup group;
    std::promise<void> ran;
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(group.start_after(100ms, [&] { ran.set_value(); }));
    EXPECT_EQ(group.thread_count(), 0u);
    EXPECT_TRUE(group.wait_idle(1ms)) << "delayed work not yet due counts as no work";
    ASSERT_EQ(ran.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 100ms);

    auto dropped = std::make_shared<int>(0);
    std::weak_ptr<int> watch = dropped;
    ASSERT_TRUE(group.start_after(1h, [dropped = std::move(dropped)] { ++*dropped; }));
    EXPECT_TRUE(group.close_and_wait(5s));
    EXPECT_TRUE(watch.expired()) << "the dropped work's captures are released at the close";
    EXPECT_FALSE(group.start_after(1ms, [] {}));
}

// Delayed work comes due in the order of its due times, whatever the order it was added in.
TEST(WorkerGroupTest, DelayedWorkComesDueInItsTurn)
{
    ZuvoTest::ManualWorkerClock clock;
    WorkerGroup group({}, WorkerGroup::kDefaultThreadLimit, WorkerGroup::Hooks{{}, [&] { return clock.now(); }});
    std::mutex mutex;
    std::string order;
    const auto note = [&](char piece) {
        return [&, piece] {
            std::lock_guard lock(mutex);
            order += piece;
        };
    };
    ASSERT_TRUE(group.start_after(3s, note('c')));
    ASSERT_TRUE(group.start_after(1s, note('a')));
    ASSERT_TRUE(group.start_after(2s, note('b')));
    ASSERT_TRUE(group.start_after(3s, note('d'))); // due with c, added after it
    const auto seen = [&] {
        std::lock_guard lock(mutex);
        return order;
    };
    clock.advance(1s, group);
    ASSERT_TRUE(ZuvoTest::eventually([&] { return seen().size() == 1; }));
    ASSERT_TRUE(group.wait_idle(5s));
    EXPECT_EQ(seen(), "a");
    clock.advance(1s, group);
    ASSERT_TRUE(ZuvoTest::eventually([&] { return seen().size() == 2; }));
    ASSERT_TRUE(group.wait_idle(5s));
    EXPECT_EQ(seen(), "ab");
    clock.advance(1s, group);
    ASSERT_TRUE(ZuvoTest::eventually([&] { return seen().size() == 4; }));
    const std::string last = seen().substr(2); // c and d, on two threads, in either order
    EXPECT_TRUE(last == "cd" || last == "dc") << last;
}

// Work reserved ahead is queued without a thread to run it: it waits for one (the supervisor
// starts one once one can be had) and then runs; delayed, it runs when due; a closed group
// leaves it with its owner.
TEST(WorkerGroupTest, ReservedWorkRunsOnceAThreadCanBeHad)
{
    std::atomic<bool> noThreads{true};
    ZuvoTest::ManualWorkerClock clock;
    WorkerGroup::Hooks hooks;
    hooks.startThread = [&](std::function<void()> body) {
        if (noThreads.load()) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return ZuvoSrv::SizedThread(WorkerGroup::kThreadStack, std::move(body));
    };
    hooks.now = [&] { return clock.now(); };
    WorkerGroup group({}, WorkerGroup::kDefaultThreadLimit, hooks);
    std::atomic<int> ran{0};
    WorkerGroup::Reserved reserved = WorkerGroup::reserve([&] { ++ran; });
    EXPECT_FALSE(reserved.empty());
    EXPECT_THROW((void)group.start([] {}), std::system_error) << "start() refuses work no thread runs";
    EXPECT_EQ(group.start_reserved(reserved), WorkerGroup::Start::Waits);
    EXPECT_TRUE(reserved.empty());
    EXPECT_EQ(group.running(), 1u) << "it waits in the queue";
    EXPECT_EQ(ran.load(), 0);
    noThreads = false;
    ASSERT_TRUE(ZuvoTest::eventually([&] { return ran.load() == 1; }, 30s)) << "no thread was started for it";
    ASSERT_TRUE(group.wait_idle(5s));

    WorkerGroup::Reserved later = WorkerGroup::reserve([&] { ++ran; });
    ASSERT_TRUE(group.start_reserved_after(2s, later));
    EXPECT_TRUE(later.empty());
    clock.advance(1s, group);
    ASSERT_TRUE(group.wait_idle(5s));
    EXPECT_EQ(ran.load(), 1);
    clock.advance(1s, group);
    ASSERT_TRUE(ZuvoTest::eventually([&] { return ran.load() == 2; }, 30s));
    WorkerGroup::Reserved now = WorkerGroup::reserve([&] { ++ran; });
    EXPECT_EQ(group.start_reserved(now), WorkerGroup::Start::Runs);
    ASSERT_TRUE(ZuvoTest::eventually([&] { return ran.load() == 3; }, 30s));

    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    WorkerGroup::Reserved refused = WorkerGroup::reserve([captured = std::move(captured)] { ++*captured; });
    EXPECT_TRUE(group.close_and_wait(5s));
    EXPECT_EQ(group.start_reserved(refused), WorkerGroup::Start::Closed);
    EXPECT_FALSE(group.start_reserved_after(1s, refused));
    EXPECT_FALSE(refused.empty()) << "a closed group leaves the work with its owner";
    refused = WorkerGroup::Reserved();
    EXPECT_TRUE(watch.expired());
}

// close_and_join waits for work however long it runs: after it, nothing of the group runs on.
TEST(WorkerGroupTest, CloseAndJoinOutwaitsEveryWorker)
{
    WorkerGroup group;
    std::atomic<bool> ended{false};
    ASSERT_TRUE(group.start([&] {
        std::this_thread::sleep_for(300ms);
        ended = true;
    }));
    EXPECT_FALSE(group.close_and_wait(10ms));
    group.close_and_join();
    EXPECT_TRUE(ended.load());
    EXPECT_EQ(group.running(), 0u);
}

} // namespace worker_group_test
} // namespace ZuvoOpcUa
