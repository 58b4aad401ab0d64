/*
 * Pairs a wall-clock reading with its UTC offset in minutes and converts the pair to and from Unix
 * seconds and ISO 8601 text. The stored reading is local, so comparisons and differences first
 * subtract the offset through ToUnixTime, while the field getters and the Add methods work on the
 * reading itself. The constructors here all end in the one that takes a reading and an offset,
 * where the invariant is checked.
 */
#include "pal/time/date_time_offset.h"

#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/time/calendar.h"
#include "pal/time/iso8601.h"
#include "pal/time/ptime_conversion.h"

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/c_time.hpp>
#include <boost/date_time/gregorian/formatters.hpp>
#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/date_time/posix_time/time_formatters.hpp>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <sstream>

namespace Pal::Time {

namespace {

using boost::posix_time::ptime;

// The width holds for one output only, so it is set again for each number; 5 becomes "05".
void AppendTwoDigits(std::ostringstream& text, int value)
{
    text << std::setw(2) << std::setfill('0') << value;
}

std::string OffsetText(std::int32_t offsetMinutes)
{
    std::ostringstream text;
    // The sign is taken from the whole offset, because the hours alone would lose it: -30 must
    // give "-00:30". For -210 the seconds are 12600, which gives 3 and 30, so "-03:30".
    text << (offsetMinutes < 0 ? '-' : '+');
    const auto seconds = std::abs(offsetMinutes) * 60;
    AppendTwoDigits(text, seconds / 3600);
    text << ':';
    AppendTwoDigits(text, seconds % 3600 / 60);
    return text.str();
}

} // namespace

// The offset is the one the machine's zone has at the moment of the call, whatever the date of the
// value. It is 0 when LocalFromUnixTime falls back to UTC.
DateTimeOffset::DateTimeOffset(const LocalDateTime& value)
    : DateTimeOffset(value, Now().GetOffsetMinutes())
{
}

DateTimeOffset::DateTimeOffset(const LocalDateTime& value, std::int16_t offsetMinutes)
    : value_(value)
    , offsetMinutes_(offsetMinutes)
{
    CheckInvariant();
}

// A bad date fails in DateFromComponents with "Incorrect Date.", before the offset is looked at;
// the constructor with a time of day words it "Invalid Date: ".
DateTimeOffset::DateTimeOffset(std::uint32_t year, std::uint32_t month, std::uint32_t day,
                               std::int16_t offsetMinutes)
    : DateTimeOffset(DateFromComponents<LocalClock>(year, month, day), offsetMinutes)
{
}

DateTimeOffset::DateTimeOffset(std::uint32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                               std::uint32_t minute, std::uint32_t second, std::int16_t offsetMinutes)
    : DateTimeOffset(FromComponents(year, month, day, hour, minute, second), offsetMinutes)
{
}

LocalDateTime DateTimeOffset::FromComponents(std::uint32_t year, std::uint32_t month, std::uint32_t day,
                                             std::uint32_t hour, std::uint32_t minute, std::uint32_t second)
{
    // Date before time, so when both are wrong the date is the one reported.
    if (!Calendar::IsValidDate(year, static_cast<std::int32_t>(month), static_cast<std::int32_t>(day))) {
        auto message = Pal::MessageStream();
        message << "Invalid Date: " << year << "-" << month << "-" << day;
        Pal::ThrowRuntimeException(message);
    }
    if (!Calendar::IsValidTime(hour, minute, second)) {
        auto message = Pal::MessageStream();
        message << "Invalid Time: " << hour << "-" << minute << "-" << second;
        Pal::ThrowRuntimeException(message);
    }
    const auto midnight = DateTimeDetail::Midnight(year, month, day);
    // 01:02:03 adds 3600 + 120 + 3 = 3723 seconds. On 9999-12-31 only 00:00:00 is in range; a
    // later time passes the field checks and then fails here with "Invalid state.".
    return LocalDateTime::FromMicroseconds(
        midnight + (static_cast<std::int64_t>(hour) * 3600 + minute * 60 + second) * DateTimeDetail::MicrosecondsPerSecond);
}

DateTimeOffset DateTimeOffset::Now()
{
    return LocalFromUnixTime(std::time(nullptr));
}

DateTimeOffset DateTimeOffset::LocalFromUnixTime(std::int64_t secondsSince1970)
{
    const auto seconds = static_cast<std::time_t>(secondsSince1970);
    std::tm fields{};
    // Boost's gmtime fills the fields passed in and throws when the conversion fails, so the
    // pointer can be dereferenced.
    const ptime utc = boost::posix_time::ptime_from_tm(*boost::date_time::c_time::gmtime(&seconds, &fields));
    const ptime local = boost::date_time::c_local_adjustor<ptime>::utc_to_local(utc);
    // The local reading must be in range too: second 0 in a zone west of Greenwich falls in 1969
    // and fails, although the instant itself is representable in UTC.
    const auto value = FromPtime<LocalClock>(local);

    // The difference of the two readings includes summer time: 14:00 local against 12:00 UTC is
    // 7200 seconds, so 120 minutes.
    const auto offsetMinutes = static_cast<std::int32_t>((local - utc).total_seconds() / 60);
    if (!Calendar::IsValidOffset(static_cast<std::int64_t>(offsetMinutes) * 60)) {
        // Such a zone cannot be written in the protocol's offset form; the
        // same instant in UTC can.
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning,
                "Local zone offset " + OffsetText(offsetMinutes)
                    + " is not in 30-minute steps within 14 hours; using UTC");
        return FromUtcTime(FromPtime(utc));
    }
    // The offset is now known to lie within 840 minutes either way, so the narrowing keeps its
    // value.
    return DateTimeOffset(value, static_cast<std::int16_t>(offsetMinutes));
}

DateTimeOffset DateTimeOffset::UtcNow()
{
    return FromUtcTime(UtcDateTime::Now());
}

// Goes through whole seconds, so a fraction in the UTC value is dropped.
DateTimeOffset DateTimeOffset::FromUtcTime(const UtcDateTime& utc)
{
    return FromUnixTime(utc.WholeSeconds());
}

DateTimeOffset DateTimeOffset::FromUnixTime(std::int64_t secondsSince1970)
{
    // At offset 0 the local reading equals UTC, so the seconds are used unchanged. Negative
    // seconds fail with "Invalid state.".
    return DateTimeOffset(LocalDateTime::FromWholeSeconds(secondsSince1970), 0);
}

DateTimeOffset DateTimeOffset::MaxValue()
{
    // This is the largest reading, not the latest instant: the same reading at -01:00 lies 3600
    // seconds later and compares greater.
    return DateTimeOffset(LocalDateTime::MaxValue(), 0);
}

DateTimeOffset DateTimeOffset::Parse(const std::string& text)
{
    // The number of colons tells the forms apart: "2015-06-30T23:05:09" has two and is taken as
    // UTC, "2015-06-30T23:05:09+02:00" has three.
    switch (std::count(text.begin(), text.end(), ':')) {
    case 3:
        return ParseWithOffset(text);
    case 2:
        return FromUtcTime(UtcDateTime::Parse(text));
    default: {
        auto message = Pal::MessageStream();
        message << "Bad date string format.";
        Pal::ThrowRuntimeException(message);
    }
    }
}

DateTimeOffset DateTimeOffset::ParseWithOffset(const std::string& text)
{
    DateTimeOffset result;
    // Only text that does not split gets the message below; a date or time that does not exist
    // throws from inside TryParse with its own message.
    if (!TryParse(text, &result)) {
        auto message = Pal::MessageStream();
        message << "Could not parse ISO string.";
        Pal::ThrowRuntimeException(message);
    }
    return result;
}

bool DateTimeOffset::TryParse(const std::string& text, DateTimeOffset* result)
{
    Pal::ThrowIfNull(result, "result");
    *result = DateTimeOffset();
    // The result was reset above, so it holds the default value if the split returns false or a
    // later step throws.
    Iso8601::Fields fields;
    if (!Iso8601::Split(text, true, fields))
        return false;
    // A negative field becomes a huge unsigned number or turns negative again in the checks, and
    // is refused either way.
    const auto value = FromComponents(
        static_cast<std::uint32_t>(fields.year), static_cast<std::uint32_t>(fields.month),
        static_cast<std::uint32_t>(fields.day), static_cast<std::uint32_t>(fields.hour),
        static_cast<std::uint32_t>(fields.minute), static_cast<std::uint32_t>(fields.second));
    // The sign applies to hours and minutes together: -03:30 is -1 * (3 * 60 + 30) = -210.
    const auto offsetMinutes = fields.offsetSign * (fields.offsetHours * 60 + fields.offsetMinutes);
    *result = DateTimeOffset(value, static_cast<std::int16_t>(offsetMinutes));
    return true;
}

// This getter and those after it convert the local reading on each call and leave the offset out,
// so 23:05+02:00 has hour 23, not 21.
std::uint16_t DateTimeOffset::GetYear() const
{
    return ToPtime(value_).date().year();
}

std::uint16_t DateTimeOffset::GetMonth() const
{
    return ToPtime(value_).date().month();
}

std::uint16_t DateTimeOffset::GetDay() const
{
    return ToPtime(value_).date().day();
}

std::int32_t DateTimeOffset::GetHour() const
{
    return static_cast<std::int32_t>(ToPtime(value_).time_of_day().hours());
}

std::int32_t DateTimeOffset::GetMinute() const
{
    return static_cast<std::int32_t>(ToPtime(value_).time_of_day().minutes());
}

std::int32_t DateTimeOffset::GetSecond() const
{
    return static_cast<std::int32_t>(ToPtime(value_).time_of_day().seconds());
}

std::string DateTimeOffset::GetDateText() const
{
    // Boost's simple form, with the month as a name: "2015-Jun-30".
    return boost::gregorian::to_simple_string(ToPtime(value_).date());
}

std::string DateTimeOffset::GetMonthText() const
{
    return ToPtime(value_).date().month().as_short_string();
}

std::string DateTimeOffset::GetTimeOfDayText() const
{
    // Gives "23:05:09"; Boost appends the fraction digits only when the fraction is not zero.
    return boost::posix_time::to_simple_string(ToPtime(value_).time_of_day());
}

std::string DateTimeOffset::GetDayOfWeekText() const
{
    return ToPtime(value_).date().day_of_week().as_short_string();
}

bool DateTimeOffset::IsEmpty() const
{
    // The start of 1970 at offset 0 doubles as the empty value, so FromUnixTime(0) is empty as
    // well. The same reading at another offset is not.
    return offsetMinutes_ == 0 && value_ == LocalDateTime::MinValue();
}

bool DateTimeOffset::IsValid() const
{
    // Minutes are widened and turned into seconds for the check: 330 gives 19800, which is 11
    // steps of 1800.
    return Calendar::IsValidOffset(static_cast<std::int64_t>(offsetMinutes_) * 60)
        && DateTimeDetail::IsInRange(value_.Microseconds());
}

void DateTimeOffset::CheckInvariant() const
{
    if (!IsValid())
        DateTimeDetail::ThrowInvalidState();
}

std::string DateTimeOffset::ToString() const
{
    // The fraction is not written, so parsing the text gives the value back to the whole second.
    return value_.ToString() + OffsetText(offsetMinutes_);
}

std::int64_t DateTimeOffset::ToUnixTime() const
{
    // Local time is UTC plus the offset, so the offset is subtracted. The result can be negative:
    // 1970-01-01T00:00:00+02:00 gives -7200.
    return value_.WholeSeconds() - static_cast<std::int64_t>(offsetMinutes_) * 60;
}

std::int32_t DateTimeOffset::Compare(const DateTimeOffset& other) const
{
    // Equal means the same second, not the same fields: 14:00+02:00 and 12:00+00:00 give 0.
    // Fractions do not count.
    const auto mine = ToUnixTime();
    const auto theirs = other.ToUnixTime();
    return mine < theirs ? -1 : (mine > theirs ? 1 : 0);
}

DateTimeOffset DateTimeOffset::AddDays(std::int32_t n) const
{
    // Moves the reading and keeps the offset, even across a summer time change. The other Add
    // methods do the same, and leaving the range throws.
    return DateTimeOffset(value_.AddDays(n), offsetMinutes_);
}

DateTimeOffset DateTimeOffset::AddHours(std::int32_t n) const
{
    return DateTimeOffset(value_.AddHours(n), offsetMinutes_);
}

DateTimeOffset DateTimeOffset::AddMinutes(std::int32_t n) const
{
    return DateTimeOffset(value_.AddMinutes(n), offsetMinutes_);
}

DateTimeOffset DateTimeOffset::AddSeconds(std::int32_t n) const
{
    return DateTimeOffset(value_.AddSeconds(n), offsetMinutes_);
}

DateTimeOffset DateTimeOffset::AddWholeSeconds(const DateTimeOffset& value, std::int32_t seconds)
{
    // Works on whole seconds, so a fraction is dropped here, whereas AddSeconds keeps it.
    return DateTimeOffset(LocalDateTime::AddWholeSeconds(value.value_, seconds), value.offsetMinutes_);
}

DateTimeOffset DateTimeOffset::AddWholeSeconds(std::int32_t seconds, const DateTimeOffset& value)
{
    return AddWholeSeconds(value, seconds);
}

DateTimeOffset DateTimeOffset::SubtractSeconds(const DateTimeOffset& value, std::int32_t seconds)
{
    return DateTimeOffset(LocalDateTime::SubtractSeconds(value.value_, seconds), value.offsetMinutes_);
}

std::int64_t DateTimeOffset::SecondsBetween(const DateTimeOffset& a, const DateTimeOffset& b)
{
    // Offsets count: 12:00+00:00 minus 12:00+02:00 is 7200. The result is negative when a is the
    // earlier instant.
    return a.ToUnixTime() - b.ToUnixTime();
}

} // namespace Pal::Time
