// The request tracker's waits: a caller whose deadline has passed leaves, also when the reader
// role is free (it must not take the role again and read with a deadline already gone); who may
// read for whom; asynchronous requests' completions; the entries of ended requests reused for
// the next ones.
#include "uaclient/session/RequestTracker.h"

#include "tests/uaclient/session/ManualClock.h"
#include "uaclient/transport/NetworkLoop.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace request_tracker_test {

using namespace UaStack;
using namespace std::chrono_literals;

TEST(RequestTracker, ACallerPastItsDeadlineLeavesInsteadOfReadingAgain)
{
    const auto clock = UaTest::ManualClock::make();
    RequestTracker tracker(clock);
    std::shared_ptr<RequestTracker::Pending> pending;
    ASSERT_EQ(tracker.add(1, clock->now() + 50ms, pending), OpcUa_Good);
    ResponseMessage message;
    ASSERT_EQ(tracker.wait(*pending, true, message), RequestTracker::WaitResult::Read);
    clock->advance(50ms); // the read ran into the deadline
    tracker.release_role();
    EXPECT_EQ(tracker.wait(*pending, true, message), RequestTracker::WaitResult::TimedOut);
    EXPECT_FALSE(tracker.is_pending(1));
    // The role is free for the next caller.
    EXPECT_TRUE(tracker.try_take_role(true));
}

// The watch of the stream may read only while no caller's request is in flight; the role's
// release says who reads next.
TEST(RequestTracker, TheWatchReadsOnlyForAsynchronousRequests)
{
    RequestTracker tracker;
    const auto later = RequestTracker::Clock::now() + 5s;
    ASSERT_TRUE(tracker.try_take_role(false)); // idle: the watch may look
    EXPECT_EQ(tracker.release_role(), RequestTracker::Next::Idle);

    ASSERT_EQ(tracker.add_async(1, later, [](ResponseMessage&&) {}), OpcUa_Good);
    ASSERT_TRUE(tracker.try_take_role(false));
    EXPECT_FALSE(tracker.try_take_role(true)); // one holder at a time
    EXPECT_EQ(tracker.release_role(), RequestTracker::Next::Watch);

    std::shared_ptr<RequestTracker::Pending> call;
    ASSERT_EQ(tracker.add(2, later, call), OpcUa_Good);
    EXPECT_FALSE(tracker.try_take_role(false)); // a caller reads for itself
    ASSERT_TRUE(tracker.try_take_role(true));
    EXPECT_EQ(tracker.release_role(), RequestTracker::Next::Callers);
    tracker.remove(2);
    EXPECT_TRUE(tracker.try_take_role(false));
    EXPECT_EQ(tracker.release_role(), RequestTracker::Next::Watch);
    tracker.fail(1, OpcUa_BadTimeout);
    ASSERT_TRUE(tracker.try_take_role(false));
    EXPECT_EQ(tracker.release_role(), RequestTracker::Next::Idle);

    // Calls in flight: the watch waits for the callers' end, and the one that ends it is told,
    // once; with nothing left in flight the watch looks later, with asynchronous requests at once.
    EXPECT_FALSE(tracker.watch_after_callers()) << "no caller";
    ASSERT_EQ(tracker.add(3, later, call), OpcUa_Good);
    EXPECT_TRUE(tracker.watch_after_callers());
    std::shared_ptr<RequestTracker::Pending> second;
    ASSERT_EQ(tracker.add(4, later, second), OpcUa_Good);
    ASSERT_TRUE(tracker.try_take_role(true));
    EXPECT_TRUE(tracker.complete(3, ResponseMessage{}));
    EXPECT_EQ(tracker.release_role(), RequestTracker::Next::Callers); // request 4 is still a caller's
    tracker.remove(4);                                                // its caller leaves without the role
    EXPECT_TRUE(tracker.take_watch_after_callers());
    EXPECT_FALSE(tracker.take_watch_after_callers());
    ASSERT_EQ(tracker.add(5, later, call), OpcUa_Good);
    EXPECT_TRUE(tracker.watch_after_callers());
    ASSERT_TRUE(tracker.try_take_role(true));
    EXPECT_TRUE(tracker.complete(5, ResponseMessage{}));
    EXPECT_EQ(tracker.release_role(), RequestTracker::Next::Later); // nothing in flight, but told
    ASSERT_TRUE(tracker.try_take_role(true));
    EXPECT_EQ(tracker.release_role(), RequestTracker::Next::Idle);
    ASSERT_EQ(tracker.add(6, later, call), OpcUa_Good);
    ASSERT_EQ(tracker.add_async(7, later, [](ResponseMessage&&) {}), OpcUa_Good);
    EXPECT_TRUE(tracker.watch_after_callers());
    ASSERT_TRUE(tracker.try_take_role(true));
    EXPECT_TRUE(tracker.complete(6, ResponseMessage{}));
    EXPECT_EQ(tracker.release_role(), RequestTracker::Next::Watch); // request 7 has no caller to read for it
    tracker.fail(7, OpcUa_BadTimeout);
}

// An asynchronous request's completion runs once, on the network loop, after the call that ended
// the request has returned (never inline, never under the tracker's lock: it may use the tracker),
// with the response, the failure or the close's status; its timer is cancelled.
TEST(RequestTracker, AsynchronousCompletionsArePostedToTheLoopOnce)
{
    struct Ended {
        std::promise<std::pair<UaStatusCode, std::size_t>> result;
        std::atomic<int> runs{0};
    };
    struct CountingTimer final : SessionTimer {
        void cancel() override { ++cancels; }
        std::atomic<int> cancels{0};
    };
    RequestTracker tracker;
    const auto later = RequestTracker::Clock::now() + 5s;
    std::vector<std::shared_ptr<Ended>> ended;
    const auto add = [&](std::uint32_t id) {
        auto one = std::make_shared<Ended>();
        ended.push_back(one);
        return tracker.add_async(id, later, [&tracker, one](ResponseMessage&& message) {
            ++one->runs;
            // Under the tracker's lock this would hang.
            one->result.set_value({message.status, tracker.size() + message.buffer.size() * 100});
        });
    };
    ASSERT_EQ(add(1), OpcUa_Good);
    ASSERT_EQ(add(2), OpcUa_Good);
    ASSERT_EQ(add(3), OpcUa_Good);
    auto timer = std::make_shared<CountingTimer>();
    EXPECT_TRUE(tracker.attach_timer(1, timer));

    std::shared_future<std::pair<UaStatusCode, std::size_t>> first = ended[0]->result.get_future().share();
    // The completion cannot run before complete() returns: the loop's threads are held meanwhile.
    std::mutex hold;
    std::atomic<int> parked{0};
    std::atomic<int> unparked{0};
    {
        std::unique_lock held(hold);
        auto loop = NetworkLoop::acquire();
        for (int i = 0; i < NetworkLoop::kThreads; ++i) {
            boost::asio::post(loop->context(), [&] {
                ++parked;
                std::lock_guard wait(hold);
                ++unparked;
            });
        }
        while (parked < NetworkLoop::kThreads) {
            std::this_thread::yield();
        }
        EXPECT_TRUE(tracker.complete(1, ResponseMessage{OpcUa_Good, {7}, 0}));
        EXPECT_EQ(first.wait_for(50ms), std::future_status::timeout);
    }
    while (unparked < NetworkLoop::kThreads) {
        std::this_thread::yield();
    }
    ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(first.get(), std::make_pair(OpcUa_Good, std::size_t{102})); // 2 still in flight, 1 byte
    EXPECT_EQ(timer->cancels, 1);
    EXPECT_FALSE(tracker.complete(1, ResponseMessage{})); // once

    tracker.fail(2, OpcUa_BadTimeout);
    tracker.close(OpcUa_BadShutdown);
    EXPECT_EQ(ended[1]->result.get_future().get().first, OpcUa_BadTimeout);
    EXPECT_EQ(ended[2]->result.get_future().get().first, OpcUa_BadShutdown);
    EXPECT_EQ(tracker.add_async(4, later, [](ResponseMessage&&) { FAIL() << "closed: dropped"; }), OpcUa_BadShutdown);
    // A timer of a request that has ended is cancelled at once.
    auto late = std::make_shared<CountingTimer>();
    EXPECT_FALSE(tracker.attach_timer(2, late));
    EXPECT_EQ(late->cancels, 1);
    std::this_thread::sleep_for(20ms);
    for (const auto& one : ended) {
        EXPECT_EQ(one->runs, 1);
    }
}

TEST(RequestTracker, EndedRequestsMakeRoomForNewOnesWithoutMixingThemUp)
{
    // Every way out of the tracker (answer, time-out, removal, close) leaves an entry that the
    // next request reuses: answers still reach their own callers, a duplicate id is refused and
    // the refused entry is not lost.
    const auto clock = UaTest::ManualClock::make();
    RequestTracker tracker(clock);
    std::shared_ptr<RequestTracker::Pending> a;
    std::shared_ptr<RequestTracker::Pending> b;
    ResponseMessage message;
    const auto later = [&] { return clock->now() + 5s; };
    ASSERT_EQ(tracker.add(1, later(), a), OpcUa_Good);
    ASSERT_TRUE(tracker.complete(1, ResponseMessage{OpcUa_BadNoData, {}, 0}));
    ASSERT_EQ(tracker.wait(*a, false, message), RequestTracker::WaitResult::Done);
    EXPECT_EQ(message.status, OpcUa_BadNoData);

    ASSERT_EQ(tracker.add(2, later(), a), OpcUa_Good); // in the entry of request 1
    EXPECT_FALSE(tracker.is_pending(1));
    EXPECT_EQ(tracker.add(2, later(), b), OpcUa_BadInternalError);
    ASSERT_EQ(tracker.add(3, later(), b), OpcUa_Good);
    EXPECT_EQ(tracker.size(), 2U);
    ASSERT_TRUE(tracker.complete(3, ResponseMessage{OpcUa_BadTooManyOperations, {1, 2, 3}, 1}));
    ASSERT_TRUE(tracker.complete(2, ResponseMessage{OpcUa_Good, {4, 5}, 0}));
    EXPECT_FALSE(tracker.complete(2, ResponseMessage{})); // answered already
    ASSERT_EQ(tracker.wait(*b, false, message), RequestTracker::WaitResult::Done);
    EXPECT_EQ(message.status, OpcUa_BadTooManyOperations);
    EXPECT_EQ(message.body().size(), 2U);
    ASSERT_EQ(tracker.wait(*a, false, message), RequestTracker::WaitResult::Done);
    EXPECT_EQ(message.buffer, (std::vector<std::uint8_t>{4, 5}));

    ASSERT_EQ(tracker.add(4, clock->now() + 10ms, a), OpcUa_Good);
    auto timedOut = std::async(std::launch::async, [&] { return tracker.wait(*a, false, message); });
    clock->advance(10ms);
    ASSERT_EQ(timedOut.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(timedOut.get(), RequestTracker::WaitResult::TimedOut);
    ASSERT_EQ(tracker.add(5, later(), a), OpcUa_Good);
    tracker.remove(5);
    EXPECT_FALSE(tracker.complete(5, ResponseMessage{}));
    ASSERT_EQ(tracker.add(6, later(), a), OpcUa_Good);
    ASSERT_EQ(tracker.add(7, later(), b), OpcUa_Good);
    tracker.close(OpcUa_BadConnectionClosed);
    ASSERT_EQ(tracker.wait(*a, false, message), RequestTracker::WaitResult::Done);
    EXPECT_EQ(message.status, OpcUa_BadConnectionClosed);
    EXPECT_EQ(tracker.add(8, later(), a), OpcUa_BadConnectionClosed);
    tracker.reopen();
    ASSERT_EQ(tracker.add(8, later(), a), OpcUa_Good);
    EXPECT_TRUE(tracker.is_pending(8));
    EXPECT_EQ(tracker.size(), 1U);
}

} // namespace request_tracker_test
