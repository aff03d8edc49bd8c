// OnceCompletion: the copies of one completion run it once, however many of them are run, also
// when two run theirs at the same moment (an answer and its deadline's timer on two loop threads).
#include "uaclient/session/RequestTracker.h"
#include "uaclient/transport/OnceCompletion.h"
#include "uaclient/transport/PostRoom.h"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace once_completion_test {

using UaStack::OnceCompletion;

// A flag whose reads, while two runs race (`meeting`), each wait after reading until the other
// run has read it too (a few seconds at most): a run that read the flag and then set it would
// find it unset on both sides, every time. Its exchange is the atomic one.
class MeetingFlag {
public:
    static inline std::atomic<bool> meeting{false};
    static inline std::atomic<int> reads{0};

    explicit MeetingFlag(bool value) : flag_(value) {}
    bool load(std::memory_order order = std::memory_order_seq_cst) const
    {
        const bool value = flag_.load(order);
        if (meeting.load()) {
            ++reads;
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (reads.load() < 2 && std::chrono::steady_clock::now() < limit) {
                std::this_thread::yield();
            }
        }
        return value;
    }
    operator bool() const { return load(); } // as std::atomic<bool>
    bool exchange(bool value, std::memory_order order = std::memory_order_seq_cst)
    {
        return flag_.exchange(value, order);
    }
    bool compare_exchange_strong(bool& expected, bool desired, std::memory_order order = std::memory_order_seq_cst)
    {
        return flag_.compare_exchange_strong(expected, desired, order);
    }
    void store(bool value, std::memory_order order = std::memory_order_seq_cst) { flag_.store(value, order); }
    MeetingFlag& operator=(bool value)
    {
        store(value);
        return *this;
    }

private:
    std::atomic<bool> flag_;
};

TEST(OnceCompletion, RunsOnceWhenTwoSidesCompleteAtOnce)
{
    // Many rounds: the two runs meet in a window of a few instructions only in some of them.
    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> runs{0};
        std::atomic<int> result{0};
        const OnceCompletion<int> once([&](int value) {
            ++runs;
            result = value;
        });
        std::atomic<int> ready{0};
        bool otherRan = false;
        std::thread other([&ready, &otherRan, copy = once] {
            ++ready;
            while (ready.load() < 2) {
                std::this_thread::yield();
            }
            otherRan = copy(2);
        });
        ++ready;
        while (ready.load() < 2) {
            std::this_thread::yield();
        }
        const bool thisRan = once(1);
        other.join();
        ASSERT_EQ(runs.load(), 1) << "round " << round;
        ASSERT_NE(thisRan, otherRan) << "round " << round; // exactly one side ran it
        EXPECT_EQ(result.load(), thisRan ? 1 : 2);
        EXPECT_TRUE(once.is_done());
        EXPECT_FALSE(once(3)); // and every later run is a no-op
        EXPECT_EQ(runs.load(), 1);
    }
}

// The same, with the two runs held where a run that checks the flag before it sets it would let
// the other one in: both read before either goes on. Each round finds such a run out.
TEST(OnceCompletion, NoRunChecksTheFlagBeforeItClaimsTheCompletion)
{
    std::atomic<int> runs{0};
    const OnceCompletion<int, MeetingFlag> once([&](int) { ++runs; });
    MeetingFlag::reads = 0;
    MeetingFlag::meeting = true;
    std::atomic<bool> otherRan{false};
    std::atomic<int> threw{0}; // a second run of a completion already taken
    std::thread other([&otherRan, &threw, copy = once] {
        try {
            otherRan = copy(2);
        } catch (...) {
            ++threw;
        }
    });
    bool thisRan = false;
    try {
        thisRan = once(1);
    } catch (...) {
        ++threw;
    }
    other.join();
    MeetingFlag::meeting = false;
    EXPECT_EQ(threw.load(), 0);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_NE(thisRan, otherRan.load()); // exactly one side ran it
    EXPECT_TRUE(once.is_done());
}

// A step that ran out of memory posts its failure into the room made with its completion: a
// post of the size of a request's answer (a status, a buffer, an offset, beside the completion's
// state) takes the room and allocates nothing; one posted while the room is taken still goes, as
// any post; the room is free again once the work has run.
TEST(PostRoom, AnAnswersPostTakesTheRoomAndGivesItBack)
{
    boost::asio::io_context context;
    auto room = std::make_shared<UaStack::PostRoom>();
    const auto state = std::make_shared<int>(0);
    int runs = 0;
    UaStack::ResponseMessage answer;
    answer.status = OpcUa_BadResourceUnavailable;
    UaStack::post_in_room(context, room, [state, answer, &runs]() mutable {
        EXPECT_EQ(answer.status, OpcUa_BadResourceUnavailable);
        ++runs;
    });
    EXPECT_TRUE(room->isTaken.load());
    UaStack::post_in_room(context, room, [state, &runs] { ++runs; });
    EXPECT_TRUE(room->isTaken.load());
    (void)context.run();
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(room->isTaken.load());
}

// Posted twice (a failure and the answer that came at the same time), a completion runs once,
// with what was posted first, on the loop and never inside post(); posted after it has run, it
// does not run again.
TEST(OnceCompletion, PostedTwiceItRunsOnceOnTheLoop)
{
    boost::asio::io_context context;
    std::atomic<int> runs{0};
    UaStatusCode seen = OpcUa_Good;
    const OnceCompletion<UaStatusCode> once([&](UaStatusCode status) {
        ++runs;
        seen = status;
    });
    once.post(context, OpcUa_BadResourceUnavailable);
    once.post(context, OpcUa_Good);
    EXPECT_EQ(runs.load(), 0);
    (void)context.run();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(seen, OpcUa_BadResourceUnavailable);
    EXPECT_FALSE(once(OpcUa_Good));
    EXPECT_EQ(runs.load(), 1);
}

} // namespace once_completion_test
