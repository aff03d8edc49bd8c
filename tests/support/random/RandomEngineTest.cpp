// The process-wide random generator: its fixed steps, ranges (also the widest ones), UUID texts,
// draws without short cycles, and concurrent use.
#include "support/random/RandomEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>
#include <thread>

namespace ZuvoSrv {
namespace random_engine_test {

TEST(RandomEngine, StepsAreFixedAfterSeeding)
{
    // One step from seed 1 gives 1*1103515245+12345 = 1103527590, and random_seed() reads back
    // this current state. Shifting it right by 16 and masking 15 bits gives 16838, so the double
    // in [0, 1] is 16838/32767.
    set_random_seed(1);
    EXPECT_DOUBLE_EQ(random_double(0, 1), 16838.0 / 32767.0) << "the draw is bits 16 to 30 of the state";
    EXPECT_EQ(random_seed(), 1103527590);
    set_random_seed(1);
    EXPECT_DOUBLE_EQ(random_double_any(),
                     16838.0 / 32767.0 * std::numeric_limits<double>::max() + std::numeric_limits<double>::min())
        << "one draw spread over the whole positive range";

    set_random_seed(1);
    // Five steps, each shifting 15 state bits in at the bottom, build the uint64; bits shifted
    // past the top are lost. random_uint32 equals the low 32 bits of that same value.
    std::uint64_t expected = 0;
    std::uint32_t state = 1;
    for (int i = 0; i < 5; ++i) {
        state = state * 1103515245u + 12345u;
        expected = (expected << 15) | ((state >> 16) & 0x7fffu);
    }
    EXPECT_EQ(random_uint64(), expected);
    set_random_seed(1);
    EXPECT_EQ(random_uint32(), static_cast<std::uint32_t>(expected));
}

TEST(RandomEngine, EmptyRangesTakeNoStep)
{
    // An empty or reversed range returns its first bound. The seed still reads 42 afterwards, so
    // these calls took no step.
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
    // Across the full int64 range the upper bound is never returned, and both signs appear, so the
    // span high-low does not overflow into a narrow range.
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
    // Integer draws are half-open, [-3, 3), while double draws may reach either end.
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
    // Bytes come from successive uint32 draws, lowest byte first: byte 0 is the low byte of the
    // first draw, byte 3 its top byte, and byte 4 the low byte of the second draw.
    set_random_seed(3);
    std::uint32_t first = random_uint32();
    std::uint32_t second = random_uint32();
    set_random_seed(3);
    std::vector<std::uint8_t> bytes = random_bytes(5);
    ASSERT_EQ(bytes.size(), 5u);
    EXPECT_EQ(bytes[0], first & 0xff);
    EXPECT_EQ(bytes[3], first >> 24);
    EXPECT_EQ(bytes[4], second & 0xff);

    set_random_seed(3);
    // The UUID is 36 characters with dashes at 8, 13, 18 and 23. The other 32 characters are the
    // 16 drawn bytes in order, in lower-case hexadecimal, with no bit changed.
    const std::vector<std::uint8_t> uuidBytes = random_bytes(16);
    set_random_seed(3);
    std::string uuid = random_uuid_text();
    ASSERT_EQ(uuid.size(), 36u);
    std::string hex;
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(uuid[i], '-');
            continue;
        }
        EXPECT_TRUE((uuid[i] >= '0' && uuid[i] <= '9') || (uuid[i] >= 'a' && uuid[i] <= 'f')) << uuid;
        hex += uuid[i];
    }
    char expectedHex[33];
    for (std::size_t i = 0; i < 16; ++i) {
        std::snprintf(expectedHex + 2 * i, 3, "%02x", uuidBytes[i]);
    }
    EXPECT_EQ(hex, expectedHex) << "lower-case hexadecimal of the 16 bytes in order";
    // Each call advances the state, so a second UUID differs.
    EXPECT_NE(uuid, random_uuid_text());
}

TEST(RandomEngine, LowBitsDoNotRepeatInShortCycles)
{
    // Coin tosses (the lowest bit of a draw) must not simply alternate, as the low bit of the
    // generator's state does.
    set_random_seed(5);
    std::string tosses;
    for (int i = 0; i < 64; ++i) {
        // A range of width 2 must take its result from higher state bits than the lowest one.
        tosses += random_uint32_between(0, 2) == 1 ? '1' : '0';
    }
    std::string alternating;
    for (int i = 0; i < 64; ++i) {
        alternating += i % 2 ? '0' : '1';
    }
    EXPECT_NE(tosses, alternating);
    // The two halves must also differ, which rules out a cycle of 32 tosses.
    EXPECT_NE(tosses.substr(0, 32), tosses.substr(32)) << tosses;
    std::string inverse = alternating;
    std::reverse(inverse.begin(), inverse.end());
    EXPECT_NE(tosses, inverse);
}

TEST(RandomEngine, ConcurrentCallersGetDistinctDraws)
{
    // Four threads each draw 500 times; all 2000 draws must be distinct, so no two callers
    // received the same step.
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
