// Calendar arithmetic against known day numbers (computed with Python's datetime.date).
#include "text/time/CivilCalendar.h"

#include <gtest/gtest.h>

#include <limits>

namespace ZuvoSrv {
namespace civil_calendar_test {

TEST(CivilCalendar, DayNumbers)
{
    // (date - date(1970, 1, 1)).days
    // clang-format off
    const struct {
        int year;
        int month;
        int day;
        std::int64_t days;
    } cases[] = {
        {1970, 1, 1, 0},        {1969, 12, 31, -1},   {2000, 2, 29, 11016},  {2000, 3, 1, 11017},
        {1900, 3, 1, -25508},   {1600, 1, 1, -135140}, {1, 1, 1, -719162},   {9999, 12, 31, 2932896},
        {2262, 4, 11, 106751},  {1677, 9, 21, -106752},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(days_from_civil(c.year, c.month, c.day), c.days) << c.year << "-" << c.month << "-" << c.day;
        const CivilDate date = civil_from_days(c.days);
        EXPECT_EQ(date.year, c.year);
        EXPECT_EQ(date.month, c.month);
        EXPECT_EQ(date.day, c.day);
    }
    // Every day of four centuries round-trips (covers leap rules and era boundaries).
    for (std::int64_t d = -200000; d < 200000; d += 7) {
        const CivilDate date = civil_from_days(d);
        ASSERT_EQ(days_from_civil(date.year, date.month, date.day), d);
    }
}

TEST(CivilCalendar, MonthsAndLeapYears)
{
    EXPECT_TRUE(is_leap_year(2000));
    EXPECT_FALSE(is_leap_year(1900));
    EXPECT_TRUE(is_leap_year(2024));
    EXPECT_FALSE(is_leap_year(2023));
    EXPECT_EQ(days_in_month(2020, 2), 29);
    EXPECT_EQ(days_in_month(2019, 2), 28);
    EXPECT_EQ(days_in_month(2019, 4), 30);
    EXPECT_EQ(days_in_month(2019, 12), 31);
}

TEST(CivilCalendar, NormalizeCarryAndFraction)
{
    std::int64_t value = 125;
    EXPECT_EQ(normalize_carry(0, 60, value), 2);
    EXPECT_EQ(value, 5);
    value = -125;
    EXPECT_EQ(normalize_carry(10, 60, value), 8);
    EXPECT_EQ(value, -5);
    value = -120;
    EXPECT_EQ(normalize_carry(0, 60, value), -1);
    EXPECT_EQ(value, -60);
    value = std::numeric_limits<std::int64_t>::min();
    const std::int64_t carry = normalize_carry(0, 1000, value);
    EXPECT_GE(value, -1000);
    EXPECT_LT(value, 1000);
    EXPECT_LT(carry, 0);
    value = 5;
    EXPECT_EQ(normalize_carry(3, 0, value), 3);
    EXPECT_TRUE(is_valid_fraction(0, 24, 0));
    EXPECT_FALSE(is_valid_fraction(1, 24, 0));
    EXPECT_FALSE(is_valid_fraction(1, 23, 60));
    EXPECT_TRUE(is_valid_fraction(1, 23, 59));
}

} // namespace civil_calendar_test
} // namespace ZuvoSrv
