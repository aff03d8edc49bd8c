// UaDateTime: an OPC UA DateTime, 100-nanosecond ticks since 1601-01-01 UTC (0 is "no time").
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>

class UaDateTime {
public:
    // Ticks between 1601-01-01 and 1970-01-01.
    static constexpr std::int64_t kUnixEpochTicks = 116444736000000000LL;

    UaDateTime() = default;
    explicit UaDateTime(std::int64_t ticks) : ticks_(ticks) {}

    [[nodiscard]] static UaDateTime now()
    {
        const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
        // system_clock counts from 1970. Nanoseconds divided by 100 give ticks, which
        // kUnixEpochTicks then shifts onto the 1601 epoch.
        const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() / 100;
        return UaDateTime(kUnixEpochTicks + ticks);
    }
    [[nodiscard]] static UaDateTime from_unix_milliseconds(std::int64_t ms)
    {
        // One millisecond is 10000 ticks of 100 ns, so 0 ms gives kUnixEpochTicks and 1 ms gives
        // kUnixEpochTicks + 10000.
        return UaDateTime(kUnixEpochTicks + ms * 10000);
    }

    [[nodiscard]] bool is_null() const { return ticks_ == 0; }
    [[nodiscard]] std::int64_t ticks() const { return ticks_; }
    // Ticks below a millisecond are dropped, truncating toward zero: 15000 ticks past the Unix
    // epoch give 1. The null time gives -11644473600000.
    [[nodiscard]] std::int64_t to_unix_milliseconds() const { return (ticks_ - kUnixEpochTicks) / 10000; }

    friend bool operator==(const UaDateTime&, const UaDateTime&) = default;
    friend auto operator<=>(const UaDateTime&, const UaDateTime&) = default;

private:
    std::int64_t ticks_ = 0;
};
