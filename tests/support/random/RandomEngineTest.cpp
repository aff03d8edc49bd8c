// The process-wide random generator: its fixed steps, ranges (also the widest ones) and
// concurrent use.
#include "support/random/RandomEngine.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <thread>

namespace ZuvoSrv {
namespace random_engine_test {

TEST(RandomEngine, StepsAreFixedAfterSeeding)
{
    set_random_seed(1);
    EXPECT_DOUBLE_EQ(random_double(0, 1), 32422.0 / 32767.0);
    EXPECT_EQ(random_seed(), 1103527590);

    set_random_seed(1);
    std::uint64_t expected = 0;
    std::uint32_t state = 1;
    for (int i = 0; i < 5; ++i) {
        state = state * 1103515245u + 12345u;
        expected = (expected << 15) | (state & 0x7fffu);
    }
    EXPECT_EQ(random_uint64(), expected);
    set_random_seed(1);
    EXPECT_EQ(random_uint32(), static_cast<std::uint32_t>(expected));
}

TEST(RandomEngine, EmptyRangesTakeNoStep)
{
    set_random_seed(42);
    EXPECT_EQ(random_uint32_between(7, 7), 7u);
    EXPECT_EQ(random_int64_between(5, -5), 5);
    EXPECT_EQ(random_uint64_between(9, 3), 9u);
    EXPECT_EQ(random_double(2.0, 1.0), 2.0);
    EXPECT_TRUE(random_bytes(0).empty());
    EXPECT_EQ(random_seed(), 42);
}

TEST(RandomEngine, WideSignedRangesStayInside)
{
    constexpr auto low = std::numeric_limits<std::int64_t>::min();
    constexpr auto high = std::numeric_limits<std::int64_t>::max();
    bool negative = false;
    bool positive = false;
    for (int i = 0; i < 200; ++i) {
        std::int64_t v = random_int64_between(low, high);
        EXPECT_LT(v, high);
        negative |= v < 0;
        positive |= v > 0;
        std::int64_t w = random_int64_between(-10, high);
        EXPECT_GE(w, -10);
    }
    EXPECT_TRUE(negative && positive);
    for (int i = 0; i < 200; ++i) {
        std::int64_t v = random_int64_between(-3, 3);
        EXPECT_GE(v, -3);
        EXPECT_LT(v, 3);
        double d = random_double(-1.0, 1.0);
        EXPECT_GE(d, -1.0);
        EXPECT_LE(d, 1.0);
    }
}

TEST(RandomEngine, BytesAndUuids)
{
    set_random_seed(3);
    std::uint32_t first = random_uint32();
    std::uint32_t second = random_uint32();
    set_random_seed(3);
    std::vector<std::uint8_t> bytes = random_bytes(5);
    ASSERT_EQ(bytes.size(), 5u);
    EXPECT_EQ(bytes[0], first & 0xff);
    EXPECT_EQ(bytes[3], first >> 24);
    EXPECT_EQ(bytes[4], second & 0xff);

    std::string uuid = random_uuid_text();
    ASSERT_EQ(uuid.size(), 36u);
    for (std::size_t i : {8u, 13u, 18u, 23u}) {
        EXPECT_EQ(uuid[i], '-');
    }
    EXPECT_NE(uuid, random_uuid_text());
}

TEST(RandomEngine, ConcurrentCallersGetDistinctDraws)
{
    set_random_seed(11);
    std::vector<std::uint64_t> draws[4];
    std::vector<std::thread> threads;
    for (auto& list : draws) {
        threads.emplace_back([&list] {
            for (int i = 0; i < 500; ++i) {
                list.push_back(random_uint64());
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::set<std::uint64_t> all;
    for (auto& list : draws) {
        all.insert(list.begin(), list.end());
    }
    EXPECT_EQ(all.size(), 2000u);
}

} // namespace random_engine_test
} // namespace ZuvoSrv
