// The request tracker's waits: a caller whose deadline has passed leaves, also when the reader
// role is free (it must not take the role again and read with a deadline already gone); the
// reader thread's wait for an idle channel and its watch of the idle stream; the entries of
// ended requests reused for the next ones.
#include "uaclient/session/RequestTracker.h"

#include "tests/uaclient/session/ManualClock.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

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

TEST(RequestTracker, TheIdleWaitEndsWithTheLastRequestOrTheStop)
{
    RequestTracker tracker;
    EXPECT_TRUE(tracker.wait_idle()); // nothing in flight: at once
    std::shared_ptr<RequestTracker::Pending> first;
    std::shared_ptr<RequestTracker::Pending> second;
    ASSERT_EQ(tracker.add(1, RequestTracker::Clock::now() + 5s, first), OpcUa_Good);
    ASSERT_EQ(tracker.add(2, RequestTracker::Clock::now() + 5s, second), OpcUa_Good);
    auto idle = std::async(std::launch::async, [&] { return tracker.wait_idle(); });
    EXPECT_TRUE(tracker.complete(1, ResponseMessage{}));
    EXPECT_EQ(idle.wait_for(50ms), std::future_status::timeout); // request 2 is still in flight
    tracker.remove(2);
    ASSERT_EQ(idle.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(idle.get());

    // A stopped wait (the reader thread ends) and a closed tracker end it with false.
    ASSERT_EQ(tracker.add(3, RequestTracker::Clock::now() + 5s, first), OpcUa_Good);
    auto stopped = std::async(std::launch::async, [&] { return tracker.wait_idle(); });
    std::this_thread::sleep_for(20ms);
    tracker.stop_idle_wait();
    ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(stopped.get());
    tracker.reopen();
    auto closed = std::async(std::launch::async, [&] { return tracker.wait_idle(); });
    std::this_thread::sleep_for(20ms);
    tracker.close(OpcUa_BadConnectionClosed);
    ASSERT_EQ(closed.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(closed.get());
}

TEST(RequestTracker, TheNextRequestWakesTheWatcherOfTheIdleStream)
{
    RequestTracker tracker;
    std::shared_ptr<RequestTracker::Pending> pending;
    bool wakeWatcher = true;
    ASSERT_EQ(tracker.add(1, RequestTracker::Clock::now() + 5s, pending, wakeWatcher), OpcUa_Good);
    EXPECT_FALSE(wakeWatcher); // nobody watches

    // With a request in flight the reader thread does not watch: it gives the role on.
    ASSERT_TRUE(tracker.try_take_role(true));
    EXPECT_FALSE(tracker.release_role_to_watch());
    tracker.remove(1);

    ASSERT_TRUE(tracker.try_take_role(false));
    EXPECT_TRUE(tracker.release_role_to_watch());
    EXPECT_TRUE(tracker.try_take_role(false)); // the watcher holds no role: a caller may read
    tracker.release_role();
    ASSERT_EQ(tracker.add(2, RequestTracker::Clock::now() + 5s, pending, wakeWatcher), OpcUa_Good);
    EXPECT_TRUE(wakeWatcher);
    tracker.remove(2);
    ASSERT_EQ(tracker.add(3, RequestTracker::Clock::now() + 5s, pending, wakeWatcher), OpcUa_Good);
    EXPECT_FALSE(wakeWatcher); // woken once

    // A watch that ended by itself is not woken again.
    tracker.remove(3);
    ASSERT_TRUE(tracker.try_take_role(false));
    ASSERT_TRUE(tracker.release_role_to_watch());
    tracker.end_watch();
    ASSERT_EQ(tracker.add(4, RequestTracker::Clock::now() + 5s, pending, wakeWatcher), OpcUa_Good);
    EXPECT_FALSE(wakeWatcher);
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
