/*
 * Converts the host's nanosecond time values to and from milliseconds, seconds and FILETIME
 * intervals. Conversions into nanoseconds multiply with saturation, so inputs out of range clamp
 * to the int64 limits instead of wrapping. Conversions out of nanoseconds divide with flooring, so
 * times before 1970 round down.
 */
#include "host/api/Time.h"

#include <chrono>
#include <limits>

namespace ZuvoSrv {

namespace {
constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerSecond = 1000000000;
// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeEpochOffset = 116444736000000000;

int64_t saturating_mul(int64_t a, int64_t b)
{
    int64_t r;
    // On overflow, the result clamps towards the sign of the true product. For example,
    // from_seconds(-10^10) would be -10^19 ns, below the int64 minimum, so it gives INT64_MIN.
    if (__builtin_mul_overflow(a, b, &r)) {
        return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    return r;
}

int64_t floor_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    // Integer division truncates towards zero, so the quotient is stepped down when there is a
    // remainder and the signs differ. For example, -1500000 ns / 1000000 truncates to -1 and
    // floors to -2 ms.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
} // namespace

Timestamp Timestamp::now()
{
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return Timestamp(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

Timestamp Timestamp::from_file_time(uint64_t fileTime)
{
    // Intervals since 1970, then nanoseconds; both steps saturate.
    if (fileTime > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return Timestamp(std::numeric_limits<int64_t>::max());
    }
    // fileTime is at most INT64_MAX here and the offset is positive, so this subtraction cannot
    // overflow; only the multiplication needs saturating.
    int64_t intervals = static_cast<int64_t>(fileTime) - kFileTimeEpochOffset;
    return Timestamp(saturating_mul(intervals, 100));
}

Timestamp Timestamp::from_milliseconds(int64_t milliseconds)
{
    return Timestamp(saturating_mul(milliseconds, kNsPerMs));
}

Timestamp Timestamp::from_seconds(int64_t seconds) { return Timestamp(saturating_mul(seconds, kNsPerSecond)); }

int64_t Timestamp::milliseconds() const { return floor_div(ns_, kNsPerMs); }
int64_t Timestamp::seconds() const { return floor_div(ns_, kNsPerSecond); }

uint64_t Timestamp::file_time() const
{
    // Flooring keeps times before 1970 on the earlier interval. The sum stays well inside int64,
    // and only times before 1601 go negative and are clamped.
    int64_t intervals = floor_div(ns_, 100) + kFileTimeEpochOffset;
    return intervals < 0 ? 0 : static_cast<uint64_t>(intervals);
}

Timespan Timespan::from_milliseconds(int64_t milliseconds) { return Timespan(saturating_mul(milliseconds, kNsPerMs)); }

Timespan Timespan::from_seconds(int64_t seconds) { return Timespan(saturating_mul(seconds, kNsPerSecond)); }

} // namespace ZuvoSrv
