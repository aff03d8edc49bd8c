/*
 * Supplies the process's pseudo-random numbers from one shared linear congruential state behind a
 * mutex. Each public member locks the mutex, then calls step_locked or uint64_locked, which
 * advance state_. The free functions reach that single object through instance(), so every draw
 * anywhere in the process advances the same sequence. The range, double, byte and UUID helpers
 * derive their results from 64-bit, 32-bit or 15-bit draws, and set_seed makes the sequence that
 * follows repeatable.
 */
#include "support/random/RandomEngine.h"

#include "text/strings/GuidText.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <limits>
#include <random>

namespace ZuvoSrv {

namespace {

// A first state that differs from run to run (and between runs started in the same second): the
// system's random device, mixed with the clock in case the device gives nothing.
std::int32_t random_engine_seed()
{
    auto seed = static_cast<std::uint32_t>(std::time(nullptr)) ^
                static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
        std::random_device device;
        seed ^= device();
    } catch (const std::exception&) {
        // No random device: the clock alone.
    }
    return static_cast<std::int32_t>(seed);
}

} // namespace

RandomEngine& RandomEngine::instance()
{
    // A function-local static is built once on the first call, and the language guards its
    // initialisation against concurrent first calls.
    static RandomEngine engine;
    return engine;
}

RandomEngine::RandomEngine() : state_(random_engine_seed()) {}

std::uint32_t RandomEngine::step_locked()
{
    // The product wraps modulo 2^32 in unsigned arithmetic. Only bits 16 to 30 are returned, so
    // each draw is 0..32767.
    std::uint32_t s = static_cast<std::uint32_t>(state_) * 1103515245u + 12345u;
    state_ = static_cast<std::int32_t>(s);
    return (s >> 16) & 0x7fffu;
}

std::uint64_t RandomEngine::uint64_locked()
{
    std::uint64_t value = 0;
    // Five 15-bit draws give 75 bits, so the first draw's top 11 bits are shifted out of the
    // 64-bit value.
    for (int i = 0; i < 5; ++i) {
        value = (value << 15) | step_locked();
    }
    return value;
}

std::uint64_t RandomEngine::next_uint64()
{
    std::lock_guard lock(mutex_);
    return uint64_locked();
}

std::uint32_t RandomEngine::next_uint32()
{
    std::lock_guard lock(mutex_);
    return static_cast<std::uint32_t>(uint64_locked());
}

std::uint32_t RandomEngine::next_draw()
{
    std::lock_guard lock(mutex_);
    return step_locked();
}

std::vector<std::uint8_t> RandomEngine::next_bytes(std::size_t count)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count);
    // The lock is held across the whole fill, so the bytes come from consecutive steps. For
    // example, count 6 takes two 32-bit words: four bytes from the first and the low two of the
    // second.
    std::lock_guard lock(mutex_);
    while (bytes.size() < count) {
        auto word = static_cast<std::uint32_t>(uint64_locked());
        for (int i = 0; i < 4 && bytes.size() < count; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
        }
    }
    return bytes;
}

std::int32_t RandomEngine::seed()
{
    std::lock_guard lock(mutex_);
    return state_;
}

void RandomEngine::set_seed(std::int32_t seed)
{
    std::lock_guard lock(mutex_);
    state_ = seed;
}

std::uint64_t random_uint64() { return RandomEngine::instance().next_uint64(); }

std::int64_t random_int64() { return static_cast<std::int64_t>(random_uint64()); }

std::uint32_t random_uint32() { return RandomEngine::instance().next_uint32(); }

std::int64_t random_int64_between(std::int64_t low, std::int64_t high)
{
    if (low >= high) {
        return low;
    }
    // high - low may exceed INT64_MAX (e.g. INT64_MIN..INT64_MAX): compute it unsigned.
    std::uint64_t width = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
    // Example: low -5 and high 5 give width 10, an offset of 0..9 and a result from -5 to 4, so
    // high itself is never returned.
    std::uint64_t offset = random_uint64() % width;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + offset);
}

std::uint64_t random_uint64_between(std::uint64_t low, std::uint64_t high)
{
    if (low >= high) {
        return low;
    }
    return low + random_uint64() % (high - low);
}

std::uint32_t random_uint32_between(std::uint32_t low, std::uint32_t high)
{
    if (low >= high) {
        return low;
    }
    return low + random_uint32() % (high - low);
}

double random_double(double low, double high)
{
    if (!(low < high)) {
        return low;
    }
    double r = RandomEngine::instance().next_draw();
    // r = 0 gives low and r = 32767 gives high, with 32768 evenly spaced values from one end to
    // the other.
    return r / 32767.0 * (high - low) + low;
}

double random_double_any()
{
    double r = RandomEngine::instance().next_draw();
    return r / 32767.0 * std::numeric_limits<double>::max() + std::numeric_limits<double>::min();
}

std::vector<std::uint8_t> random_bytes(std::size_t count) { return RandomEngine::instance().next_bytes(count); }

std::string random_uuid_text()
{
    std::vector<std::uint8_t> bytes = random_bytes(16);
    std::string text = uuid_to_string(uuid_from_bytes(bytes));
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::int32_t random_seed() { return RandomEngine::instance().seed(); }

void set_random_seed(std::int32_t seed) { RandomEngine::instance().set_seed(seed); }

} // namespace ZuvoSrv
