/*
 * Reads the system clocks and does the calendar work behind the microsecond counts of
 * DateTimeBase. Dates go through Boost's ptime: fields are checked, built into a ptime and
 * converted to a count. Moves by a unit stay in integer arithmetic and need no calendar.
 */
#include "pal/time/date_time_base.h"

#include "pal/diagnostics/exception.h"
#include "pal/time/calendar.h"
#include "pal/time/format_unix_seconds.h"
#include "pal/time/iso8601.h"
#include "pal/time/ptime_conversion.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>

namespace Pal::Time {

std::int64_t UtcClock::Now()
{
    return FromPtime(boost::posix_time::second_clock::universal_time()).WholeSeconds();
}

std::int64_t LocalClock::Now()
{
    // The local reading is counted as it stands, without its offset: at 12:00 UTC in a zone at
    // +02:00 this is 7200 more than UtcClock gives.
    return FromPtime(boost::posix_time::second_clock::local_time()).WholeSeconds();
}

} // namespace Pal::Time

namespace Pal::Time::DateTimeDetail {

namespace {

using boost::posix_time::ptime;

// Boost's own range errors, raised before its unsigned short fields could
// wrap a large number into a valid one.
boost::gregorian::date GregorianDate(std::int32_t year, std::int32_t month, std::int32_t day)
{
    // As an unsigned short, 67551 would become 2015, hence the test on the full-width value.
    if (year < 1400 || year > 9999)
        throw boost::gregorian::bad_year();
    if (month < 1 || month > 12)
        throw boost::gregorian::bad_month();
    // Only the longest month is covered here; 30 February gets past and is refused by the date
    // constructor.
    if (day < 1 || day > 31)
        throw boost::gregorian::bad_day_of_month();
    return boost::gregorian::date(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                                  static_cast<unsigned short>(day));
}

} // namespace

void ThrowInvalidState()
{
    auto message = Pal::MessageStream();
    message << "Invalid state.";
    Pal::ThrowRuntimeException(message);
}

std::int64_t Moved(std::int64_t microseconds, std::int64_t unitMicroseconds, std::int32_t count)
{
    if (!IsInRange(microseconds))
        ThrowInvalidState();
    std::int64_t delta = 0;
    std::int64_t moved = 0;
    // Both steps need the overflow check: a day of 86400000000 microseconds times a count of
    // 2147483647 is about 1.9e20, while 64 bits end near 9.2e18.
    if (__builtin_mul_overflow(unitMicroseconds, static_cast<std::int64_t>(count), &delta)
        || __builtin_add_overflow(microseconds, delta, &moved) || !IsInRange(moved))
        ThrowInvalidState();
    return moved;
}

bool TryParse(const std::string& text, std::int64_t& microseconds)
{
    Iso8601::Fields fields;
    if (!Iso8601::Split(text, false, fields))
        return false;
    // Years from 1400 on get through here, but one before 1970 gives a negative count, which no
    // DateTimeBase can hold.
    const auto date = GregorianDate(fields.year, fields.month, fields.day);
    // The time of day is added as one number of seconds: 23:05:09 becomes 82800 + 300 + 9 = 83109.
    const ptime value(date, boost::posix_time::seconds(static_cast<long>(fields.hour) * 3600 + fields.minute * 60
                                                        + fields.second));
    microseconds = FromPtime(value).Microseconds();
    return true;
}

void ThrowNullTryParseResult()
{
    auto message = Pal::MessageStream();
    message << "Null pointer passed to DateTimeBase::TryParse.";
    Pal::ThrowRuntimeException(message);
}

void ThrowUnparsable()
{
    auto message = Pal::MessageStream();
    message << "Could not recover value from ISO 8601 string.";
    Pal::ThrowRuntimeException(message);
}

std::int64_t Midnight(std::uint32_t year, std::uint32_t month, std::uint32_t day)
{
    // A month or day too large for a signed number turns negative in the cast and is refused as
    // below 1; the message still shows the unsigned original.
    if (!Calendar::IsValidDate(year, static_cast<std::int32_t>(month), static_cast<std::int32_t>(day))) {
        auto message = Pal::MessageStream();
        message << "Incorrect Date." << year << "-" << month << "-" << day;
        Pal::ThrowRuntimeException(message);
    }
    // After the check each part fits an unsigned short, so these casts lose nothing.
    const ptime value(boost::gregorian::date(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                                             static_cast<unsigned short>(day)));
    return FromPtime(value).Microseconds();
}

std::string ToString(std::int64_t microseconds)
{
    // The division drops the fraction, so 1.9 seconds shows as second 1.
    return FormatUnixSeconds(microseconds / MicrosecondsPerSecond, Iso8601Format);
}

} // namespace Pal::Time::DateTimeDetail
