#pragma once

#include "pal/time/date_time_base.h"

#include <cstdint>
#include <string>

namespace Pal::Time {

// A date and time as read on a clock of some zone, in whole seconds or finer,
// with that zone's offset from UTC in minutes (local minus UTC). The instant
// it names is value minus offset; comparisons are by instant.
//
// Every object keeps its value within DateTimeBase's range and its offset
// within 14 hours either way in 30-minute steps; anything else fails with
// "Invalid state.".
class DateTimeOffset {
public:
    // 1970-01-01T00:00:00+00:00.
    DateTimeOffset() = default;
    // The value with the offset the machine's zone has now (that of Now).
    explicit DateTimeOffset(const LocalDateTime& value);
    DateTimeOffset(const LocalDateTime& value, std::int16_t offsetMinutes);
    // Midnight of the date ("Incorrect Date." when there is none).
    DateTimeOffset(std::uint32_t year, std::uint32_t month, std::uint32_t day, std::int16_t offsetMinutes);
    DateTimeOffset(std::uint32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                   std::uint32_t minute, std::uint32_t second, std::int16_t offsetMinutes);

    // "Invalid Date: y-m-d" or "Invalid Time: h-m-s" for impossible fields.
    static LocalDateTime FromComponents(std::uint32_t year, std::uint32_t month, std::uint32_t day,
                                        std::uint32_t hour, std::uint32_t minute, std::uint32_t second);

    // The local time now in whole seconds with the zone's offset. In a zone
    // whose offset the rule above refuses, the same instant in UTC.
    static DateTimeOffset Now();
    // As Now, for an instant given as seconds since 1970-01-01T00:00:00 UTC.
    static DateTimeOffset LocalFromUnixTime(std::int64_t secondsSince1970);
    // The UTC time now in whole seconds, offset 0.
    static DateTimeOffset UtcNow();
    // The UTC time to the whole second, offset 0.
    static DateTimeOffset FromUtcTime(const UtcDateTime& utc);
    // Seconds since 1970-01-01T00:00:00 UTC, offset 0.
    static DateTimeOffset FromUnixTime(std::int64_t secondsSince1970);
    // 9999-12-31T00:00:00+00:00.
    static DateTimeOffset MaxValue();

    // Three ":" in the text: ParseWithOffset. Two: a date and time without
    // offset read as UTC ("Could not recover value from ISO 8601 string.").
    // Any other count: "Bad date string format.".
    static DateTimeOffset Parse(const std::string& text);
    // The form of ToString; "Could not parse ISO string." otherwise.
    static DateTimeOffset ParseWithOffset(const std::string& text);
    // False, leaving the default object in the result, when the text has not
    // the form; impossible fields and values out of range still fail.
    static bool TryParse(const std::string& text, DateTimeOffset* result);

    const LocalDateTime& GetValue() const { return value_; }
    std::int16_t GetOffsetMinutes() const { return offsetMinutes_; }

    // Fields of the local reading, not of UTC.
    std::uint16_t GetYear() const;
    std::uint16_t GetMonth() const;
    std::uint16_t GetDay() const;
    std::int32_t GetHour() const;
    std::int32_t GetMinute() const;
    std::int32_t GetSecond() const;
    // 2015-Jun-30, Jun, 10:00:00 (with a fraction when there is one), Tue.
    std::string GetDateText() const;
    std::string GetMonthText() const;
    std::string GetTimeOfDayText() const;
    std::string GetDayOfWeekText() const;

    bool IsEmpty() const;
    bool IsValid() const;
    void CheckInvariant() const;

    // 2015-06-30T10:00:00+02:00.
    std::string ToString() const;
    // The instant as seconds since 1970-01-01T00:00:00 UTC.
    std::int64_t ToUnixTime() const;

    // -1, 0 or 1 as this instant lies before, at or after the other's.
    std::int32_t Compare(const DateTimeOffset& other) const;

    // New objects with the same offset; out of range fails with "Invalid state.".
    DateTimeOffset AddDays(std::int32_t n) const;
    DateTimeOffset AddHours(std::int32_t n) const;
    DateTimeOffset AddMinutes(std::int32_t n) const;
    DateTimeOffset AddSeconds(std::int32_t n) const;
    // The results fall on a whole second.
    static DateTimeOffset AddWholeSeconds(const DateTimeOffset& value, std::int32_t seconds);
    static DateTimeOffset AddWholeSeconds(std::int32_t seconds, const DateTimeOffset& value);
    static DateTimeOffset SubtractSeconds(const DateTimeOffset& value, std::int32_t seconds);
    // Seconds from b's instant to a's.
    static std::int64_t SecondsBetween(const DateTimeOffset& a, const DateTimeOffset& b);

private:
    LocalDateTime value_;
    std::int16_t offsetMinutes_ = 0;
};

inline bool operator==(const DateTimeOffset& a, const DateTimeOffset& b) { return a.Compare(b) == 0; }
inline bool operator!=(const DateTimeOffset& a, const DateTimeOffset& b) { return a.Compare(b) != 0; }
inline bool operator<(const DateTimeOffset& a, const DateTimeOffset& b) { return a.Compare(b) < 0; }
inline bool operator>(const DateTimeOffset& a, const DateTimeOffset& b) { return a.Compare(b) > 0; }
inline bool operator<=(const DateTimeOffset& a, const DateTimeOffset& b) { return a.Compare(b) <= 0; }
inline bool operator>=(const DateTimeOffset& a, const DateTimeOffset& b) { return a.Compare(b) >= 0; }

} // namespace Pal::Time
