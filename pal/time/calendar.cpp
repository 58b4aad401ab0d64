/*
 * Answers yes or no on calendar fields and zone offsets and leaves the error to the caller. The
 * date check picks a month table by the leap year rule; the two-argument offset check adds a
 * condition to the single-argument one.
 */
#include "pal/time/calendar.h"

namespace Pal::Time::Calendar {

namespace {

// Entry 0 is a filler, so a month number from 1 to 12 is the index.
constexpr std::int32_t CommonYearMonthLengths[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::int32_t LeapYearMonthLengths[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr std::int64_t MaxOffsetSeconds = 14 * 3600;
constexpr std::int64_t OffsetStepSeconds = 30 * 60;

} // namespace

bool IsLeapYear(std::int32_t year)
{
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

bool IsValidDate(std::uint32_t year, std::int32_t month, std::int32_t day)
{
    // The month must be proven in range before it indexes a table below.
    if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    const auto& lengths = IsLeapYear(static_cast<std::int32_t>(year)) ? LeapYearMonthLengths : CommonYearMonthLengths;
    return day <= lengths[month];
}

bool IsValidTime(std::uint32_t hour, std::uint32_t minute, std::uint32_t second)
{
    return hour < 24 && minute < 60 && second < 60;
}

bool IsValidOffset(std::int64_t offsetSeconds)
{
    // The remainder test works for both signs: -12600 (-03:30) leaves 0 and passes, 20700 (+05:45)
    // leaves 900 and fails.
    return offsetSeconds >= -MaxOffsetSeconds && offsetSeconds <= MaxOffsetSeconds
        && offsetSeconds % OffsetStepSeconds == 0;
}

bool IsValidOffset(std::int64_t offsetSeconds, std::int32_t offsetMinutes)
{
    return offsetMinutes % 30 == 0 && IsValidOffset(offsetSeconds);
}

} // namespace Pal::Time::Calendar
