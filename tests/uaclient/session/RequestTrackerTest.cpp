// The request tracker's waits: a caller whose deadline has passed leaves, also when the reader
// role is free (it must not take the role again and read with a deadline already gone); the
// reader thread's wait for an idle channel and its watch of the idle stream.
#include "uaclient/session/RequestTracker.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace request_tracker_test {

using namespace UaStack;
using namespace std::chrono_literals;

TEST(RequestTracker, ACallerPastItsDeadlineLeavesInsteadOfReadingAgain)
{
    RequestTracker tracker;
    std::shared_ptr<RequestTracker::Pending> pending;
    ASSERT_EQ(tracker.add(1, RequestTracker::Clock::now() + 50ms, pending), OpcUa_Good);
    ResponseMessage message;
    ASSERT_EQ(tracker.wait(*pending, true, message), RequestTracker::WaitResult::Read);
    std::this_thread::sleep_for(60ms); // the read ran into the deadline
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

} // namespace request_tracker_test
