// OnceCompletion: the copies of one completion run it once, however many of them are run, also
// when two run theirs at the same moment (an answer and its deadline's timer on two loop threads).
#include "uaclient/transport/OnceCompletion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace once_completion_test {

using UaStack::OnceCompletion;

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

} // namespace once_completion_test
