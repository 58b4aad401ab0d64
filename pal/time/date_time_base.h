#pragma once

#include "pal/time/clocks.h"

#include <cstdint>
#include <string>

namespace Pal::Time {

// What both instantiations of DateTimeBase share. Values are microseconds
// since 1970-01-01T00:00:00; the calendar work stays in the .cpp files, so
// that the many records that carry a time need no date library.
namespace DateTimeDetail {

// 9999-12-31T00:00:00, the first instant of the last day.
constexpr std::int64_t MaxMicroseconds = 253402214400LL * 1000000;
constexpr std::int64_t MicrosecondsPerSecond = 1000000;
constexpr std::int64_t MicrosecondsPerDay = 86400 * MicrosecondsPerSecond;

constexpr bool IsInRange(std::int64_t microseconds) { return microseconds >= 0 && microseconds <= MaxMicroseconds; }
[[noreturn]] void ThrowInvalidState();
// The value moved by count units; "Invalid state." when that leaves the range.
std::int64_t Moved(std::int64_t microseconds, std::int64_t unitMicroseconds, std::int32_t count);
// False when the text does not split; calendar and range failures throw.
bool TryParse(const std::string& text, std::int64_t& microseconds);
[[noreturn]] void ThrowNullTryParseResult();
[[noreturn]] void ThrowUnparsable();
// Midnight of the date; "Incorrect Date." followed by y-m-d when it is none.
std::int64_t Midnight(std::uint32_t year, std::uint32_t month, std::uint32_t day);
std::string ToString(std::int64_t microseconds);

} // namespace DateTimeDetail

// A date and time of day without zone, in microseconds, from 1970-01-01T00:00:00
// up to and including 9999-12-31T00:00:00. No value outside that range exists:
// every constructor and every operation that makes a value fails with
// "Invalid state." instead. Clock is what Now reads (UtcClock or LocalClock).
// pal/time/ptime_conversion.h converts to and from Boost's time points.
template <typename Clock>
class DateTimeBase {
public:
    DateTimeBase() = default;

    static DateTimeBase MinValue() { return DateTimeBase(); }
    static DateTimeBase MaxValue() { return FromMicroseconds(DateTimeDetail::MaxMicroseconds); }
    // The clock's time in whole seconds.
    static DateTimeBase Now() { return FromWholeSeconds(Clock::Now()); }
    // "Invalid state." outside the range.
    static DateTimeBase FromMicroseconds(std::int64_t microseconds)
    {
        DateTimeBase value;
        value.microseconds_ = microseconds;
        value.CheckInvariant();
        return value;
    }
    static DateTimeBase FromWholeSeconds(std::int64_t seconds)
    {
        if (seconds < 0 || seconds > DateTimeDetail::MaxMicroseconds / DateTimeDetail::MicrosecondsPerSecond)
            DateTimeDetail::ThrowInvalidState();
        return FromMicroseconds(seconds * DateTimeDetail::MicrosecondsPerSecond);
    }

    // The form of ToString. Blanks around the fields are allowed, and each
    // field may carry trailing text ("00Z", "00.75"), which is dropped.
    // Returns false, leaving MinValue in the result, when the text has not
    // the form; fails when the date does not exist (Boost.DateTime's
    // out_of_range errors) or is out of range ("Invalid state.").
    static bool TryParse(const std::string& text, DateTimeBase* result)
    {
        if (result == nullptr)
            DateTimeDetail::ThrowNullTryParseResult();
        *result = DateTimeBase();
        std::int64_t microseconds = 0;
        if (!DateTimeDetail::TryParse(text, microseconds))
            return false;
        *result = FromMicroseconds(microseconds);
        return true;
    }
    // As TryParse, failing with "Could not recover value from ISO 8601 string.".
    static DateTimeBase Parse(const std::string& text)
    {
        DateTimeBase result;
        if (!TryParse(text, &result))
            DateTimeDetail::ThrowUnparsable();
        return result;
    }

    // 2015-06-30T23:05:09: the value's own fields, no fraction, no zone.
    // Values from 3000-12-31T23:59:59 on show as that time.
    std::string ToString() const { return DateTimeDetail::ToString(microseconds_); }

    // Since 1970-01-01T00:00:00.
    std::int64_t Microseconds() const { return microseconds_; }
    // Whole seconds since 1970-01-01T00:00:00, fraction dropped.
    std::int64_t WholeSeconds() const { return microseconds_ / DateTimeDetail::MicrosecondsPerSecond; }

    // 00:00:00 of the same day.
    DateTimeBase Date() const
    {
        return FromMicroseconds(microseconds_ - microseconds_ % DateTimeDetail::MicrosecondsPerDay);
    }

    // New values moved by n units (n may be negative); fractions are kept.
    DateTimeBase AddDays(std::int32_t n) const { return Moved(DateTimeDetail::MicrosecondsPerDay, n); }
    DateTimeBase AddHours(std::int32_t n) const { return Moved(3600 * DateTimeDetail::MicrosecondsPerSecond, n); }
    DateTimeBase AddMinutes(std::int32_t n) const { return Moved(60 * DateTimeDetail::MicrosecondsPerSecond, n); }
    DateTimeBase AddSeconds(std::int32_t n) const { return Moved(DateTimeDetail::MicrosecondsPerSecond, n); }

    // The value's whole seconds moved by the seconds; the result falls on a
    // whole second.
    static DateTimeBase AddWholeSeconds(const DateTimeBase& value, std::int32_t seconds)
    {
        return FromWholeSeconds(value.WholeSeconds() + seconds);
    }
    static DateTimeBase AddWholeSeconds(std::int32_t seconds, const DateTimeBase& value)
    {
        return AddWholeSeconds(value, seconds);
    }
    static DateTimeBase SubtractSeconds(const DateTimeBase& value, std::int32_t seconds)
    {
        return FromWholeSeconds(value.WholeSeconds() - seconds);
    }
    // Whole seconds of a minus whole seconds of b.
    static std::int64_t SecondsBetween(const DateTimeBase& a, const DateTimeBase& b)
    {
        return a.WholeSeconds() - b.WholeSeconds();
    }

    void CheckInvariant() const
    {
        if (!DateTimeDetail::IsInRange(microseconds_))
            DateTimeDetail::ThrowInvalidState();
    }

    friend bool operator==(const DateTimeBase& a, const DateTimeBase& b) { return a.microseconds_ == b.microseconds_; }
    friend bool operator!=(const DateTimeBase& a, const DateTimeBase& b) { return a.microseconds_ != b.microseconds_; }
    friend bool operator<(const DateTimeBase& a, const DateTimeBase& b) { return a.microseconds_ < b.microseconds_; }
    friend bool operator>(const DateTimeBase& a, const DateTimeBase& b) { return a.microseconds_ > b.microseconds_; }
    friend bool operator<=(const DateTimeBase& a, const DateTimeBase& b) { return a.microseconds_ <= b.microseconds_; }
    friend bool operator>=(const DateTimeBase& a, const DateTimeBase& b) { return a.microseconds_ >= b.microseconds_; }

private:
    DateTimeBase Moved(std::int64_t unitMicroseconds, std::int32_t count) const
    {
        return FromMicroseconds(DateTimeDetail::Moved(microseconds_, unitMicroseconds, count));
    }

    std::int64_t microseconds_ = 0;
};

// File times, file records, the folder watcher and account data.
using UtcDateTime = DateTimeBase<UtcClock>;
// Report-log dates and the reading of a DateTimeOffset.
using LocalDateTime = DateTimeBase<LocalClock>;

// Midnight of the date; fails with "Incorrect Date." followed by y-m-d
// (for example "Incorrect Date.2015-2-30") when it does not exist or lies
// outside 1970 to 9999.
template <typename Clock = UtcClock>
DateTimeBase<Clock> DateFromComponents(std::uint32_t year, std::uint32_t month, std::uint32_t day)
{
    return DateTimeBase<Clock>::FromMicroseconds(DateTimeDetail::Midnight(year, month, day));
}

} // namespace Pal::Time
