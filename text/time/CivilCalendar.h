// Proleptic Gregorian calendar arithmetic: day numbers since 1970-01-01, month lengths, leap
// years, and the small field helpers of the ISO 8601 reader and writer.
#pragma once

#include <cstdint>

namespace ZuvoSrv {

struct CivilDate {
    std::int64_t year;
    int month; // 1..12
    int day;   // 1..31
};

// Days since 1970-01-01 (negative before); exact for every year, also before year 0.
std::int64_t days_from_civil(std::int64_t year, int month, int day);
CivilDate civil_from_days(std::int64_t days);

bool is_leap_year(std::int64_t year);
// 28 or 29 for February, 30 for April, June, September and November, 31 otherwise.
int days_in_month(std::int64_t year, int month);

// Moves whole units from value into the carry: afterwards -unit <= value < unit. Returns the
// new carry. A unit that is not positive changes nothing.
std::int64_t normalize_carry(std::int64_t carry, std::int64_t unit, std::int64_t& value);

// A fraction is allowed unless the hour is 24 or the second is a leap second.
bool is_valid_fraction(std::int64_t fraction, int hour, int second);

} // namespace ZuvoSrv
