#pragma once

#include "pal/time/clocks.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <string>

namespace Pal::Time {

// What both instantiations of DateTimeBase share.
namespace DateTimeDetail {

const boost::posix_time::ptime& MinValue(); // 1970-01-01T00:00:00
const boost::posix_time::ptime& MaxValue(); // 9999-12-31T00:00:00, the first instant of the last day
bool IsInRange(const boost::posix_time::ptime& value);
[[noreturn]] void ThrowInvalidState();
// The value moved by count units; "Invalid state." when that leaves the range.
boost::posix_time::ptime Moved(const boost::posix_time::ptime& value, std::int64_t unitMicroseconds,
                               std::int32_t count);
std::int64_t WholeSeconds(const boost::posix_time::ptime& value);
boost::posix_time::ptime FromWholeSeconds(std::int64_t seconds);
// False when the text does not split; calendar and range failures throw.
bool TryParse(const std::string& text, boost::posix_time::ptime& value);
[[noreturn]] void ThrowNullTryParseResult();
[[noreturn]] void ThrowUnparsable();
// Midnight of the date; "Incorrect Date." followed by y-m-d when it is none.
boost::posix_time::ptime Midnight(std::uint32_t year, std::uint32_t month, std::uint32_t day);
std::string ToString(const boost::posix_time::ptime& value);

} // namespace DateTimeDetail

// A date and time of day without zone, in microseconds, from 1970-01-01T00:00:00
// up to and including 9999-12-31T00:00:00. No value outside that range exists:
// every constructor and every operation that makes a value fails with
// "Invalid state." instead. Clock is what Now reads (UtcClock or LocalClock).
template <typename Clock>
class DateTimeBase {
public:
    DateTimeBase() : value_(DateTimeDetail::MinValue()) {}
    explicit DateTimeBase(const boost::posix_time::ptime& value) : value_(value) { CheckInvariant(); }

    static DateTimeBase MinValue() { return DateTimeBase(); }
    static DateTimeBase MaxValue() { return DateTimeBase(DateTimeDetail::MaxValue()); }
    // The clock's time in whole seconds.
    static DateTimeBase Now() { return DateTimeBase(Clock::Now()); }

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
        boost::posix_time::ptime value;
        if (!DateTimeDetail::TryParse(text, value))
            return false;
        *result = DateTimeBase(value);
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
    std::string ToString() const { return DateTimeDetail::ToString(value_); }

    const boost::posix_time::ptime& GetValue() const { return value_; }
    // Whole seconds since 1970-01-01T00:00:00, fraction dropped.
    std::int64_t WholeSeconds() const { return DateTimeDetail::WholeSeconds(value_); }

    // 00:00:00 of the same day.
    DateTimeBase Date() const { return DateTimeBase(boost::posix_time::ptime(value_.date())); }

    // New values moved by n units (n may be negative); fractions are kept.
    DateTimeBase AddDays(std::int32_t n) const { return Moved(86400000000LL, n); }
    DateTimeBase AddHours(std::int32_t n) const { return Moved(3600000000LL, n); }
    DateTimeBase AddMinutes(std::int32_t n) const { return Moved(60000000LL, n); }
    DateTimeBase AddSeconds(std::int32_t n) const { return Moved(1000000LL, n); }

    // The value's whole seconds moved by the seconds; the result falls on a
    // whole second.
    static DateTimeBase AddWholeSeconds(const DateTimeBase& value, std::int32_t seconds)
    {
        return DateTimeBase(DateTimeDetail::FromWholeSeconds(value.WholeSeconds() + seconds));
    }
    static DateTimeBase AddWholeSeconds(std::int32_t seconds, const DateTimeBase& value)
    {
        return AddWholeSeconds(value, seconds);
    }
    static DateTimeBase SubtractSeconds(const DateTimeBase& value, std::int32_t seconds)
    {
        return DateTimeBase(DateTimeDetail::FromWholeSeconds(value.WholeSeconds() - seconds));
    }
    // Whole seconds of a minus whole seconds of b.
    static std::int64_t SecondsBetween(const DateTimeBase& a, const DateTimeBase& b)
    {
        return a.WholeSeconds() - b.WholeSeconds();
    }

    void CheckInvariant() const
    {
        if (!DateTimeDetail::IsInRange(value_))
            DateTimeDetail::ThrowInvalidState();
    }

    friend bool operator==(const DateTimeBase& a, const DateTimeBase& b) { return a.value_ == b.value_; }
    friend bool operator!=(const DateTimeBase& a, const DateTimeBase& b) { return a.value_ != b.value_; }
    friend bool operator<(const DateTimeBase& a, const DateTimeBase& b) { return a.value_ < b.value_; }
    friend bool operator>(const DateTimeBase& a, const DateTimeBase& b) { return a.value_ > b.value_; }
    friend bool operator<=(const DateTimeBase& a, const DateTimeBase& b) { return a.value_ <= b.value_; }
    friend bool operator>=(const DateTimeBase& a, const DateTimeBase& b) { return a.value_ >= b.value_; }

private:
    DateTimeBase Moved(std::int64_t unitMicroseconds, std::int32_t count) const
    {
        return DateTimeBase(DateTimeDetail::Moved(value_, unitMicroseconds, count));
    }

    boost::posix_time::ptime value_;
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
    return DateTimeBase<Clock>(DateTimeDetail::Midnight(year, month, day));
}

} // namespace Pal::Time
