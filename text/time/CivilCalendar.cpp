// Proleptic Gregorian calendar arithmetic (400-year eras, March-based years).
#include "text/time/CivilCalendar.h"

namespace ZuvoSrv {

std::int64_t days_from_civil(std::int64_t year, int month, int day)
{
    // Years start in March here, so January and February belong to the previous year and a leap
    // day falls at the end of its year.
    year -= month <= 2 ? 1 : 0;
    // This is floor division for negative years: year -1 gives (-1 - 399) / 400 = -1, so yearOfEra
    // is 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;                                             // [0, 399]
    // March is month 0; January gives (153 * 10 + 2) / 5 = 306.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;     // [0, 365]
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear; // [0, 146096]
    // Worked example for 1970-01-01: year 1969, era 4, yearOfEra 369 and dayOfYear 306. dayOfEra
    // is 134685 + 92 - 3 + 306 = 135080, and 4 * 146097 + 135080 = 719468, the offset subtracted
    // here, so the result is 0.
    return era * 146097 + dayOfEra - 719468;
}

CivilDate civil_from_days(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Removes the leap days within the era before dividing by 365: day 135080 gives (135080 - 92 +
    // 3) / 365 = 369.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153; // March = 0
    const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    // monthIndex 10 and 11 are January and February, which also move the year forward by one
    // below.
    const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

bool is_leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(std::int64_t year, int month)
{
    switch (month) {
    case 2: return is_leap_year(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    default: return 31;
    }
}

std::int64_t normalize_carry(std::int64_t carry, std::int64_t unit, std::int64_t& value)
{
    if (unit <= 0) {
        return carry;
    }
    if (value >= unit) {
        // Example: value 25 with unit 10 gives units 2, value 5 and carry + 2.
        const std::int64_t units = value / unit;
        value -= units * unit;
        return carry + units;
    }
    if (value < -unit) {
        // Units to add until value >= -unit; written so that the most negative value cannot overflow.
        const std::int64_t units = -(value + 1) / unit;
        value += units * unit;
        return carry - units;
    }
    return carry;
}

bool is_valid_fraction(std::int64_t fraction, int hour, int second)
{
    return fraction == 0 || (hour != 24 && second != 60);
}

} // namespace ZuvoSrv
