#pragma once

#include <cstdint>

// Gregorian calendar checks shared by the date and time types.
namespace Pal::Time::Calendar {

bool IsLeapYear(std::int32_t year);
// 1970 <= year <= 9999 and a day the month has in that year.
bool IsValidDate(std::uint32_t year, std::int32_t month, std::int32_t day);
// Fields compared as unsigned numbers, so a negative one fails.
bool IsValidTime(std::uint32_t hour, std::uint32_t minute, std::uint32_t second);
// Within 14 hours either way and a whole number of 30-minute steps.
bool IsValidOffset(std::int64_t offsetSeconds);
// The same, and the minutes part is a multiple of 30.
bool IsValidOffset(std::int64_t offsetSeconds, std::int32_t offsetMinutes);

} // namespace Pal::Time::Calendar
