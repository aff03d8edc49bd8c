// The process-wide pseudo-random generator for sample values and identifiers. It is a plain
// linear congruential generator with a seed that differs from run to run: predictable, so never
// use it for keys, nonces, passwords or anything else that must stay secret.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ZuvoSrv {

// One instance per process, created on first use (thread-safe) and destroyed at exit. Every
// operation holds the mutex while it reads and advances the state, so callers on any thread
// get distinct draws.
//
// One step: state = state * 1103515245 + 12345 (32-bit wrap-around); the draw is bits 16 to 30
// of the new state (the low bits of such a generator repeat with short periods: bit 0
// alternates). Five draws r1..r5 make the 64-bit value
// r1 << 60 | r2 << 45 | r3 << 30 | r4 << 15 | r5 (mod 2^64); its low half is the 32-bit value.
// The first state comes from the system's random device, mixed with the clock.
class RandomEngine {
public:
    static RandomEngine& instance();

    RandomEngine(const RandomEngine&) = delete;
    RandomEngine& operator=(const RandomEngine&) = delete;

    std::uint64_t next_uint64();
    std::uint32_t next_uint32();
    // One step; a number from 0 to 32767.
    std::uint32_t next_draw();
    // ceil(n / 4) 32-bit values, low byte first, cut to n bytes.
    std::vector<std::uint8_t> next_bytes(std::size_t count);

    std::int32_t seed();
    void set_seed(std::int32_t seed);

private:
    RandomEngine();

    // Callers hold mutex.
    std::uint32_t step_locked();
    std::uint64_t uint64_locked();

    std::int32_t state_;
    std::mutex mutex_;
};

std::uint64_t random_uint64();
std::int64_t random_int64();
std::uint32_t random_uint32();
// low + value mod (high - low) when low < high, else low. The width of the range is taken in
// unsigned 64-bit arithmetic, so even the widest signed range cannot overflow.
std::int64_t random_int64_between(std::int64_t low, std::int64_t high);
std::uint64_t random_uint64_between(std::uint64_t low, std::uint64_t high);
// The same on the 32-bit value; low without a step when low is not below high.
std::uint32_t random_uint32_between(std::uint32_t low, std::uint32_t high);
// low without a step when low is not below high; else r / 32767 * (high - low) + low for one
// 15-bit draw r, so that both ends can be reached.
double random_double(double low, double high);
// One draw r: r / 32767 * DBL_MAX + DBL_MIN.
double random_double_any();
std::vector<std::uint8_t> random_bytes(std::size_t count);
// 16 random bytes as a lower-case 8-4-4-4-12 UUID text, the bytes in order (no version or variant
// bits set).
std::string random_uuid_text();
std::int32_t random_seed();
void set_random_seed(std::int32_t seed);

} // namespace ZuvoSrv
