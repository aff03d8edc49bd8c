// The request tracker's waits: a caller whose deadline has passed leaves, also when the reader
// role is free (it must not take the role again and read with a deadline already gone).
#include "uaclient/session/RequestTracker.h"

#include <gtest/gtest.h>

#include <thread>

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
