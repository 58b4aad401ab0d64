/*
 * Checks the calendar rules for leap years, dates, times of day and UTC offsets against values on
 * both sides of each limit.
 */
#include "pal/time/calendar.h"

#include <gtest/gtest.h>

namespace {

namespace Calendar = Pal::Time::Calendar;

TEST(Calendar, LeapYearsAreGregorian)
{
    // 2000 and 2400 are leap years because 400 divides them; 1900 and 2100 below are divisible by
    // 100 but not by 400.
    for (int year : {2000, 2016, 1972, 2400})
        EXPECT_TRUE(Calendar::IsLeapYear(year)) << year;
    for (int year : {1900, 2100, 2015, 1970})
        EXPECT_FALSE(Calendar::IsLeapYear(year)) << year;
}

TEST(Calendar, ValidDatesLieIn1970To9999)
{
    struct Case {
        std::uint32_t year;
        std::int32_t month, day;
        bool valid;
    };
    const Case cases[] = {
        {1970, 1, 1, true},    {9999, 12, 31, true},  {1969, 12, 31, false}, {10000, 1, 1, false},
        {2016, 2, 29, true},   {2015, 2, 29, false},  {2000, 2, 29, true},   {2100, 2, 29, false},
        {2015, 4, 30, true},   {2015, 4, 31, false},  {2015, 0, 1, false},   {2015, 13, 1, false},
        {2015, 1, 0, false},   {2015, -1, 1, false},  {2015, 1, -1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Calendar::IsValidDate(c.year, c.month, c.day), c.valid) << c.year << "-" << c.month << "-" << c.day;
}

TEST(Calendar, ValidTimesCompareUnsigned)
{
    EXPECT_TRUE(Calendar::IsValidTime(0, 0, 0));
    EXPECT_TRUE(Calendar::IsValidTime(23, 59, 59));
    EXPECT_FALSE(Calendar::IsValidTime(24, 0, 0));
    EXPECT_FALSE(Calendar::IsValidTime(0, 60, 0));
    EXPECT_FALSE(Calendar::IsValidTime(0, 0, 60));
    // As unsigned, -1 becomes 4294967295, so the upper limit alone refuses it.
    EXPECT_FALSE(Calendar::IsValidTime(static_cast<std::uint32_t>(-1), 0, 0));
}

TEST(Calendar, OffsetsAreThirtyMinuteStepsWithinFourteenHours)
{
    // The limit of 50400 is 14 hours and is itself allowed; 19800 is 5:30 and -34200 is -9:30.
    for (std::int64_t seconds : {50400, -50400, 1800, -1800, 0, 19800, -34200})
        EXPECT_TRUE(Calendar::IsValidOffset(seconds)) << seconds;
    // 52200 is 14:30, a proper step but beyond the limit. 2700 and 20700 are 0:45 and 5:45, within
    // the limit but off the half-hour steps.
    for (std::int64_t seconds : {52200, -52200, 2700, 20700, 1, -60})
        EXPECT_FALSE(Calendar::IsValidOffset(seconds)) << seconds;

    // 19800 is valid by itself, so the 45 is what makes the second call fail.
    EXPECT_TRUE(Calendar::IsValidOffset(19800, 30));
    EXPECT_FALSE(Calendar::IsValidOffset(19800, 45)) << "the minutes part must be a multiple of 30 too";
}

} // namespace
