// Timestamp and Timespan: the host's time points and durations, both in nanoseconds.
#pragma once

#include <compare>
#include <cstdint>

namespace ZuvoSrv {

// A point in time: signed nanoseconds since 1970-01-01T00:00:00 UTC. The default is the epoch.
class Timestamp {
public:
    constexpr Timestamp() = default;
    constexpr explicit Timestamp(int64_t nanoseconds) : ns_(nanoseconds) {}

    // The current system time.
    static Timestamp now();
    // A Windows FILETIME: 100 ns intervals since 1601-01-01T00:00:00 UTC. Times outside the
    // range of int64 nanoseconds since 1970 saturate.
    static Timestamp from_file_time(uint64_t fileTime);
    static Timestamp from_milliseconds(int64_t milliseconds);
    static Timestamp from_seconds(int64_t seconds);

    constexpr int64_t nanoseconds() const { return ns_; }
    // Whole milliseconds and seconds since 1970, rounded towards negative infinity.
    int64_t milliseconds() const;
    int64_t seconds() const;
    // The FILETIME of this time; times before 1601 give 0.
    uint64_t file_time() const;

    friend constexpr auto operator<=>(const Timestamp&, const Timestamp&) = default;

private:
    int64_t ns_ = 0;
};

// A duration: signed nanoseconds.
class Timespan {
public:
    constexpr Timespan() = default;
    constexpr explicit Timespan(int64_t nanoseconds) : ns_(nanoseconds) {}

    static Timespan from_milliseconds(int64_t milliseconds);
    static Timespan from_seconds(int64_t seconds);

    constexpr int64_t nanoseconds() const { return ns_; }
    // Whole milliseconds, truncated towards zero.
    constexpr int64_t milliseconds() const { return ns_ / 1000000; }

    friend constexpr auto operator<=>(const Timespan&, const Timespan&) = default;

private:
    int64_t ns_ = 0;
};

} // namespace ZuvoSrv
