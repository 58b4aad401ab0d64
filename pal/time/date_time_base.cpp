#include "pal/time/date_time_base.h"

#include "pal/diagnostics/exception.h"
#include "pal/time/calendar.h"
#include "pal/time/format_unix_seconds.h"
#include "pal/time/iso8601.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>

namespace Pal::Time::DateTimeDetail {

namespace {

using boost::posix_time::ptime;

std::int64_t MicrosecondsSinceMin(const ptime& value)
{
    return (value - MinValue()).total_microseconds();
}

ptime FromMicrosecondsSinceMin(std::int64_t microseconds)
{
    return MinValue() + boost::posix_time::microseconds(microseconds);
}

// Boost's own range errors, raised before its unsigned short fields could
// wrap a large number into a valid one.
boost::gregorian::date GregorianDate(std::int32_t year, std::int32_t month, std::int32_t day)
{
    if (year < 1400 || year > 9999)
        throw boost::gregorian::bad_year();
    if (month < 1 || month > 12)
        throw boost::gregorian::bad_month();
    if (day < 1 || day > 31)
        throw boost::gregorian::bad_day_of_month();
    return boost::gregorian::date(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                                  static_cast<unsigned short>(day));
}

} // namespace

const ptime& MinValue()
{
    static const ptime value(boost::gregorian::date(1970, 1, 1));
    return value;
}

const ptime& MaxValue()
{
    static const ptime value(boost::gregorian::date(9999, 12, 31));
    return value;
}

bool IsInRange(const ptime& value)
{
    return !value.is_special() && value >= MinValue() && value <= MaxValue();
}

void ThrowInvalidState()
{
    auto message = Pal::MessageStream();
    message << "Invalid state.";
    Pal::ThrowRuntimeException(message);
}

ptime Moved(const ptime& value, std::int64_t unitMicroseconds, std::int32_t count)
{
    if (!IsInRange(value))
        ThrowInvalidState();
    std::int64_t delta = 0;
    std::int64_t moved = 0;
    if (__builtin_mul_overflow(unitMicroseconds, static_cast<std::int64_t>(count), &delta)
        || __builtin_add_overflow(MicrosecondsSinceMin(value), delta, &moved) || moved < 0
        || moved > MicrosecondsSinceMin(MaxValue()))
        ThrowInvalidState();
    return FromMicrosecondsSinceMin(moved);
}

std::int64_t WholeSeconds(const ptime& value)
{
    const auto microseconds = MicrosecondsSinceMin(value);
    const auto seconds = microseconds / 1000000;
    return microseconds % 1000000 < 0 ? seconds - 1 : seconds;
}

ptime FromWholeSeconds(std::int64_t seconds)
{
    if (seconds < 0 || seconds > WholeSeconds(MaxValue()))
        ThrowInvalidState();
    return FromMicrosecondsSinceMin(seconds * 1000000);
}

bool TryParse(const std::string& text, ptime& value)
{
    Iso8601::Fields fields;
    if (!Iso8601::Split(text, false, fields))
        return false;
    const auto date = GregorianDate(fields.year, fields.month, fields.day);
    value = ptime(date, boost::posix_time::seconds(static_cast<long>(fields.hour) * 3600 + fields.minute * 60
                                                   + fields.second));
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

ptime Midnight(std::uint32_t year, std::uint32_t month, std::uint32_t day)
{
    if (!Calendar::IsValidDate(year, static_cast<std::int32_t>(month), static_cast<std::int32_t>(day))) {
        auto message = Pal::MessageStream();
        message << "Incorrect Date." << year << "-" << month << "-" << day;
        Pal::ThrowRuntimeException(message);
    }
    return ptime(boost::gregorian::date(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                                        static_cast<unsigned short>(day)));
}

std::string ToString(const ptime& value)
{
    return FormatUnixSeconds(WholeSeconds(value), Iso8601Format);
}

} // namespace Pal::Time::DateTimeDetail
