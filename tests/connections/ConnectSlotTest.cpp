// The connect slot of a connection: one connect under way, one request queued behind it (the
// newest wins, with what will run it), and a request parked for a worker, which takes the
// time-out of an asker that needs the connect now.
#include "connections/connection/ConnectSlot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace ZuvoOpcUa {
namespace connect_slot_test {

using namespace std::chrono_literals;
using Request = ConnectSlot::Request;

Request request_with(std::int32_t timeoutMs)
{
    Request request;
    request.timeoutMs = timeoutMs;
    return request;
}

TEST(ConnectSlotTest, AsksMeanwhileBecomeOneQueuedConnectWithTheNewestRequest)
{
    ConnectSlot slot;
    const std::uint64_t ticket = slot.claim_for_worker(request_with(1));
    ASSERT_NE(ticket, 0u);
    EXPECT_EQ(slot.claim_for_worker(request_with(2)), 0u) << "queued behind the claimed one";
    EXPECT_EQ(slot.claim_for_worker(request_with(3)), 0u);
    const std::optional<Request> first = slot.begin(ticket);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->timeoutMs, 1);
    EXPECT_FALSE(slot.begin(ticket)) << "a ticket begins once";

    const std::optional<Request> next = slot.finish(false);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->timeoutMs, 3) << "the newest request wins";
    EXPECT_TRUE(slot.busy()) << "the holder runs the queued one";
    EXPECT_FALSE(slot.finish(false));
    EXPECT_FALSE(slot.busy());
    EXPECT_TRUE(slot.wait_idle(0ms));
}

// A queued request keeps the runner made for it (the connect that will run it): a newer request
// replaces both, a retry neither, one queued without a runner (none could be made) takes the
// place of both; the end gets the runner with the request, or learns that a request was dropped.
TEST(ConnectSlotTest, AQueuedRequestKeepsItsRunner)
{
    ConnectSlot slot;
    const std::uint64_t ticket = slot.claim_for_worker(request_with(1), std::make_shared<int>(1));
    ASSERT_NE(ticket, 0u);
    ASSERT_TRUE(slot.begin(ticket));
    auto older = std::make_shared<int>(2);
    const std::weak_ptr<int> olderWatch = older;
    EXPECT_EQ(slot.claim_for_worker(request_with(2), std::move(older)), 0u);
    EXPECT_EQ(slot.claim_for_worker(request_with(3), std::make_shared<int>(3)), 0u);
    EXPECT_TRUE(olderWatch.expired()) << "the runner of the request replaced is let go";
    Request retry = request_with(4);
    retry.retry = true;
    EXPECT_EQ(slot.claim_for_worker(retry, std::make_shared<int>(4)), 0u);
    bool dropped = true;
    std::shared_ptr<void> runner;
    std::optional<Request> next = slot.finish(false, dropped, runner);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->timeoutMs, 3);
    ASSERT_TRUE(runner);
    EXPECT_EQ(*std::static_pointer_cast<int>(runner), 3) << "the runner goes with its request";
    EXPECT_FALSE(dropped);

    (void)slot.begin(slot.park(std::move(*next)));
    (void)slot.claim_for_worker(request_with(5), std::make_shared<int>(5));
    Request unmade = request_with(6);
    EXPECT_TRUE(slot.queue_behind(unmade));
    next = slot.finish(false, dropped, runner);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->timeoutMs, 6);
    EXPECT_FALSE(runner) << "a request queued without a runner is not run by another's";

    (void)slot.begin(slot.park(std::move(*next)));
    (void)slot.claim_for_worker(request_with(7), std::make_shared<int>(7));
    EXPECT_FALSE(slot.finish(true, dropped, runner));
    EXPECT_TRUE(dropped);
    EXPECT_FALSE(slot.busy());
    Request free = request_with(8);
    EXPECT_FALSE(slot.queue_behind(free)) << "a free slot queues nothing";
    EXPECT_FALSE(slot.busy());
}

// An asker that needs the connect now (a command) parks its own request in a free slot, or gives
// a parked one (a notice's, with the entry's time-out) its shorter time-out, so that the connect
// it waits for ends within its wait; it queues nothing behind a connect that runs.
TEST(ConnectSlotTest, AnAskerThatNeedsTheConnectNowGivesAParkedRequestItsTimeOut)
{
    ConnectSlot slot;
    EXPECT_EQ(slot.ask_now(request_with(9), false), 0u) << "free, but not to be claimed";
    EXPECT_FALSE(slot.busy());

    const std::uint64_t ticket = slot.claim_for_worker(request_with(0)); // the entry's time-out
    ASSERT_NE(ticket, 0u);
    EXPECT_EQ(slot.ask_now(request_with(5'000), true), 0u) << "parked already";
    EXPECT_EQ(slot.ask_now(request_with(9'000), true), 0u);
    const std::optional<Request> begun = slot.begin(ticket);
    ASSERT_TRUE(begun);
    EXPECT_EQ(begun->timeoutMs, 5'000) << "the shortest asker's time-out";
    EXPECT_EQ(slot.ask_now(request_with(1), true), 0u) << "a connect runs";
    EXPECT_FALSE(slot.finish(false)) << "an asker queues nothing";

    const std::uint64_t own = slot.ask_now(request_with(9), true);
    ASSERT_NE(own, 0u);
    const std::optional<Request> mine = slot.begin(own);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->timeoutMs, 9);
}

TEST(ConnectSlotTest, DroppedRequestsFreeTheSlotAndWakeWaiters)
{
    ConnectSlot slot;
    const std::uint64_t ticket = slot.claim_for_worker(request_with(1));
    (void)slot.claim_for_worker(request_with(2));
    auto waiter = std::async(std::launch::async, [&] { return slot.wait_idle(30s); });
    ASSERT_TRUE(slot.begin(ticket));
    EXPECT_FALSE(slot.finish(true)) << "no worker will run it: the queued request goes with it";
    EXPECT_TRUE(waiter.get());
    EXPECT_FALSE(slot.busy());

    ASSERT_NE(slot.claim_for_worker(request_with(1)), 0u);
    (void)slot.claim_for_worker(request_with(2));
    EXPECT_FALSE(slot.finish(true)) << "a stop drops the queued request";
    EXPECT_FALSE(slot.busy());

    ASSERT_NE(slot.claim_for_worker(request_with(1)), 0u);
    EXPECT_TRUE(slot.busy()) << "a connect asked for counts as under way";
    EXPECT_FALSE(slot.wait_idle(1ms));
    EXPECT_FALSE(slot.finish(false));
    EXPECT_TRUE(slot.wait_idle(0ms));
}

// A retry takes the slot only when it is free, in the same step, and is no request to queue; a
// thread that needs the connect does not take a retry over (it leaves the retry be).
TEST(ConnectSlotTest, ARetryClaimsOnlyAFreeSlotAndIsNotTakenOver)
{
    ConnectSlot slot;
    Request retry = request_with(7);
    retry.retry = true;

    ASSERT_NE(slot.claim_for_worker(request_with(1)), 0u);
    EXPECT_EQ(slot.claim_for_worker(retry), 0u);
    EXPECT_FALSE(slot.retrying()) << "the connect under way is no retry";
    const std::optional<Request> none = slot.finish(false);
    EXPECT_FALSE(none) << "a retry that found the slot claimed was dropped, not queued";
    EXPECT_FALSE(slot.busy());

    const std::uint64_t ticket = slot.claim_for_worker(retry);
    ASSERT_NE(ticket, 0u);
    EXPECT_TRUE(slot.retrying());
    EXPECT_EQ(slot.ask_now(request_with(9), true), 0u) << "a parked retry is left as it is";
    const std::optional<Request> begun = slot.begin(ticket);
    ASSERT_TRUE(begun);
    EXPECT_TRUE(begun->retry);
    EXPECT_EQ(begun->timeoutMs, 7);
    EXPECT_EQ(slot.claim_for_worker(request_with(2)), 0u) << "a change queues behind the retry";
    const std::optional<Request> next = slot.finish(false);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->timeoutMs, 2);
    EXPECT_FALSE(slot.retrying()) << "the queued connect that follows is no retry";
    EXPECT_FALSE(slot.finish(false));

    // A direct connect queues behind the connect under way and waits until its own has run.
    const std::uint64_t held = slot.claim_for_worker(request_with(1));
    ASSERT_NE(held, 0u);
    EXPECT_EQ(slot.claim_for_worker(request_with(5)), 0u);
    auto direct = std::async(std::launch::async, [&] { return slot.wait_idle(30s); });
    EXPECT_EQ(direct.wait_for(50ms), std::future_status::timeout);
    (void)slot.begin(held);
    const std::optional<Request> own = slot.finish(false);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->timeoutMs, 5);
    EXPECT_EQ(direct.wait_for(50ms), std::future_status::timeout) << "its own connect runs";
    EXPECT_FALSE(slot.finish(false));
    EXPECT_TRUE(direct.get());
    EXPECT_FALSE(slot.busy());
}

} // namespace connect_slot_test
} // namespace ZuvoOpcUa
