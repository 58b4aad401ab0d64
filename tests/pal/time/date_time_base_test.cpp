/*
 * Checks the date-time type through UtcDateTime: its range, parsing, printing, arithmetic and
 * clock. Most expected values are built from Boost parts through FromPtime, so Parse is compared
 * with a separate route. Results out of range fail with "Invalid state.", text without the
 * expected form has its own message, and impossible dates surface as Boost exceptions. PrintTo
 * stands in Pal::Time because GoogleTest finds it by argument-dependent lookup.
 */
#include "pal/time/date_time_base.h"

#include "pal/time/ptime_conversion.h"

#include "support/failure_text.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/time_formatters.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace Pal::Time {

// Failure output with the fraction, which ToString drops.
template <typename Clock>
void PrintTo(const DateTimeBase<Clock>& value, std::ostream* out)
{
    *out << boost::posix_time::to_iso_extended_string(ToPtime(value));
}

} // namespace Pal::Time

namespace {

using boost::gregorian::date;
using boost::posix_time::hours;
using boost::posix_time::microseconds;
using boost::posix_time::minutes;
using boost::posix_time::ptime;
using boost::posix_time::seconds;
using Pal::Time::UtcDateTime;
using TestSupport::FailureOf;

// Fields left out are zero, so At(2015, 6, 30) is midnight. The time parts are added up as
// durations, while an impossible date throws from Boost's date constructor.
UtcDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int micro = 0)
{
    return Pal::Time::FromPtime(
        ptime(date(year, month, day), hours(hour) + minutes(minute) + seconds(second) + microseconds(micro)));
}

TEST(DateTimeBase, RangeIsFrom1970UpToTheFirstInstantOf9999_12_31)
{
    EXPECT_EQ(UtcDateTime(), UtcDateTime::MinValue());
    EXPECT_EQ(UtcDateTime::MinValue().ToString(), "1970-01-01T00:00:00");
    // The maximum is the midnight that begins the last day, not the end of that day.
    EXPECT_EQ(UtcDateTime::MaxValue(), At(9999, 12, 31));

    // The first two values lie one microsecond outside each end of the range. The others are
    // Boost's special values, which name no instant and must be refused as well.
    const ptime outside[] = {
        ptime(date(1969, 12, 31), hours(23) + minutes(59) + seconds(59) + microseconds(999999)),
        ptime(date(9999, 12, 31), microseconds(1)),
        ptime(boost::posix_time::not_a_date_time),
        ptime(boost::posix_time::pos_infin),
        ptime(boost::posix_time::neg_infin),
    };
    for (const auto& value : outside)
        EXPECT_EQ(FailureOf([&] { Pal::Time::FromPtime(value); }), "Invalid state.")
            << boost::posix_time::to_simple_string(value);
}

TEST(DateTimeBase, ParseAndPrintRoundTrip)
{
    // The year 2040 lies past January 2038, where a signed 32-bit count of seconds ends.
    for (const char* text : {"2015-06-30T23:05:09", "1970-01-01T00:00:00", "2040-02-01T12:00:00", "2999-01-01T00:00:00"})
        EXPECT_EQ(UtcDateTime::Parse(text).ToString(), text);
    EXPECT_EQ(UtcDateTime::Parse("1970-01-01T00:00:00"), UtcDateTime::MinValue());
    EXPECT_EQ(UtcDateTime::Parse("9999-12-31T00:00:00"), UtcDateTime::MaxValue());
}

TEST(DateTimeBase, ParseIsLenientAroundTheFields)
{
    struct Case {
        const char* text;
        UtcDateTime expected;
    };
    // Spaces around fields and single digits are accepted. Whatever follows the seconds is
    // ignored, so .75 is dropped, not rounded, and Z changes nothing.
    const Case cases[] = {
        {" 2015 - 6 - 3 T 9 : 5 : 7 ", At(2015, 6, 3, 9, 5, 7)},
        {"2015-06-30T10:00:00Z", At(2015, 6, 30, 10)},
        {"2015-06-30T10:00:00.75", At(2015, 6, 30, 10)},
        {"2015-06-30T10:00:00:99", At(2015, 6, 30, 10)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UtcDateTime::Parse(c.text), c.expected) << "'" << c.text << "'";
}

TEST(DateTimeBase, ParseFailures)
{
    struct Case {
        const char* text;
        const char* failure;
    };
    // The first five texts fail on their form, which includes hour 24: it does not roll over to
    // the next day. The last two are well formed but lie one second outside the range, so the
    // range check reports them.
    const Case cases[] = {
        {"", "Could not recover value from ISO 8601 string."},
        {"2015-06-30 10:00:00", "Could not recover value from ISO 8601 string."},
        {"2015-06-30T10:00", "Could not recover value from ISO 8601 string."},
        {"2015-06-30T24:00:00", "Could not recover value from ISO 8601 string."},
        {"2015-06T10:00:00", "Could not recover value from ISO 8601 string."},
        {"1969-12-31T23:59:59", "Invalid state."},
        {"9999-12-31T00:00:01", "Invalid state."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FailureOf([&] { UtcDateTime::Parse(c.text); }), c.failure) << "'" << c.text << "'";
}

TEST(DateTimeBase, ImpossibleDatesFailWithBoostsOwnErrors)
{
    EXPECT_THROW(UtcDateTime::Parse("2015-02-29T00:00:00"), boost::gregorian::bad_day_of_month);
    EXPECT_THROW(UtcDateTime::Parse("2015-13-01T00:00:00"), boost::gregorian::bad_month);
    // Boost's calendar begins at year 1400, so this fails there before the 1970 limit is applied.
    EXPECT_THROW(UtcDateTime::Parse("1399-01-01T00:00:00"), boost::gregorian::bad_year);
    EXPECT_THROW(UtcDateTime::Parse("abcd-01-01T00:00:00"), std::invalid_argument);
    // Numbers that would wrap around Boost's 16-bit fields into valid ones.
    EXPECT_THROW(UtcDateTime::Parse("67536-01-01T00:00:00"), boost::gregorian::bad_year);
    // 65537 is 65536 + 1, so cut to 16 bits it would pass as month 1.
    EXPECT_THROW(UtcDateTime::Parse("2015-65537-01T00:00:00"), boost::gregorian::bad_month);
    EXPECT_THROW(UtcDateTime::Parse("2015-01-65537T00:00:00"), boost::gregorian::bad_day_of_month);
}

TEST(DateTimeBase, TryParseReportsTextsWithoutTheForm)
{
    // Starts away from the minimum so that the reset after a failed parse can be seen.
    UtcDateTime result = At(2015, 1, 1);
    EXPECT_FALSE(UtcDateTime::TryParse("2015-06-30", &result));
    EXPECT_EQ(result, UtcDateTime::MinValue());
    EXPECT_TRUE(UtcDateTime::TryParse("2015-06-30T01:02:03", &result));
    EXPECT_EQ(result, At(2015, 6, 30, 1, 2, 3));
    // A null result pointer is a caller's error and throws, unlike bad text, which returns false.
    EXPECT_EQ(FailureOf([] { UtcDateTime::TryParse("2015-06-30T01:02:03", nullptr); }),
              "Null pointer passed to DateTimeBase::TryParse.");
}

TEST(DateTimeBase, ToStringShowsTheLatestTimeFromTheYear3000On)
{
    EXPECT_EQ(At(3000, 12, 31, 23, 59, 58).ToString(), "3000-12-31T23:59:58");
    // Later instants all print as the last second of the year 3000, so from there on text no
    // longer tells values apart or parses back to the same value.
    EXPECT_EQ(At(3001, 6, 1).ToString(), "3000-12-31T23:59:59");
    EXPECT_EQ(UtcDateTime::MaxValue().ToString(), "3000-12-31T23:59:59");
    EXPECT_EQ(At(2015, 6, 30, 23, 5, 9, 999999).ToString(), "2015-06-30T23:05:09") << "no fraction";
}

TEST(DateTimeBase, AddKeepsFractionsAndChecksTheRange)
{
    // 23:00:00.5 plus 90 minutes crosses both midnight and the end of the month, and the half
    // second survives.
    EXPECT_EQ(At(2015, 6, 30, 23, 0, 0, 500000).AddMinutes(90), At(2015, 7, 1, 0, 30, 0, 500000));
    EXPECT_EQ(At(2015, 3, 1).AddDays(-1), At(2015, 2, 28));
    EXPECT_EQ(At(2015, 6, 30).AddHours(-24), At(2015, 6, 29));
    EXPECT_EQ(At(2015, 6, 30).AddSeconds(61), At(2015, 6, 30, 0, 1, 1));
    EXPECT_EQ(At(9999, 12, 30).AddDays(1), UtcDateTime::MaxValue());
    EXPECT_EQ(UtcDateTime::MaxValue().AddDays(-2932896), UtcDateTime::MinValue()) << "the whole range in days";

    const auto max = UtcDateTime::MaxValue();
    const auto min = UtcDateTime::MinValue();
    // INT32_MAX days are about 1.86e20 microseconds, more than a signed 64-bit count can hold, so
    // the extreme amounts must be refused and not wrap into the range.
    const std::function<void()> outOfRange[] = {
        [&] { max.AddDays(1); },
        [&] { max.AddSeconds(1); },
        [&] { min.AddSeconds(-1); },
        [&] { min.AddDays(INT32_MIN); },
        [&] { min.AddDays(INT32_MAX); },
        [&] { max.AddHours(INT32_MAX); },
        [&] { min.AddMinutes(INT32_MIN); },
    };
    for (const auto& action : outOfRange)
        EXPECT_EQ(FailureOf(action), "Invalid state.");

    const auto value = At(2015, 6, 30);
    value.AddDays(1);
    EXPECT_EQ(value, At(2015, 6, 30)) << "the object itself does not change";
}

TEST(DateTimeBase, WholeSecondArithmeticDropsFractions)
{
    // The instants are 1.8 seconds apart, and the result is 1: the fraction is cut off, not
    // rounded.
    EXPECT_EQ(UtcDateTime::SecondsBetween(At(2015, 1, 1, 0, 0, 1, 900000), At(2015, 1, 1, 0, 0, 0, 100000)), 1);
    EXPECT_EQ(UtcDateTime::SecondsBetween(At(2015, 1, 1), At(2015, 1, 2)), -86400);
    // The 0.7 is dropped from the operand as well, so the sum is exactly 10 seconds and not 10.7.
    EXPECT_EQ(UtcDateTime::AddWholeSeconds(At(2015, 1, 1, 0, 0, 0, 700000), 10), At(2015, 1, 1, 0, 0, 10));
    EXPECT_EQ(UtcDateTime::AddWholeSeconds(10, At(2015, 1, 1)), At(2015, 1, 1, 0, 0, 10));
    // Dropping the 0.7 gives midnight, and one second less falls on the last second of the
    // previous year.
    EXPECT_EQ(UtcDateTime::SubtractSeconds(At(2015, 1, 1, 0, 0, 0, 700000), 1), At(2014, 12, 31, 23, 59, 59));
    EXPECT_EQ(At(2015, 6, 30, 23, 5, 9, 1).Date(), At(2015, 6, 30));
    // Equals 2932896 days of 86400 seconds, the same span the AddDays test covers.
    EXPECT_EQ(UtcDateTime::MaxValue().WholeSeconds(), 253402214400);

    EXPECT_EQ(FailureOf([] { UtcDateTime::SubtractSeconds(UtcDateTime::MinValue(), 1); }), "Invalid state.");
    EXPECT_EQ(FailureOf([] { UtcDateTime::AddWholeSeconds(UtcDateTime::MaxValue(), 1); }), "Invalid state.");
}

TEST(DateFromComponents, MidnightOfExistingDatesOnly)
{
    EXPECT_EQ(Pal::Time::DateFromComponents(2016, 2, 29).ToString(), "2016-02-29T00:00:00");
    EXPECT_EQ(Pal::Time::DateFromComponents(9999, 12, 31), UtcDateTime::MaxValue());
    // The message appends the numbers without zero padding, hence 2015-2-30.
    EXPECT_EQ(FailureOf([] { Pal::Time::DateFromComponents(2015, 2, 30); }), "Incorrect Date.2015-2-30");
    // This date exists but lies before 1970, and it is refused with the same message.
    EXPECT_EQ(FailureOf([] { Pal::Time::DateFromComponents(1969, 12, 31); }), "Incorrect Date.1969-12-31");
    EXPECT_EQ(FailureOf([] { Pal::Time::DateFromComponents(2015, 0, 1); }), "Incorrect Date.2015-0-1");
}

// Now reads whatever clock the type is instantiated over.
struct FixedClock {
    // Seconds since 1970, static like Now. The test sets it before each reading.
    static std::int64_t value;
    static std::int64_t Now() { return value; }
};
std::int64_t FixedClock::value;

TEST(DateTimeBase, NowReadsTheInstantiationsClock)
{
    using FixedDateTime = Pal::Time::DateTimeBase<FixedClock>;
    FixedClock::value = 1435658400;
    EXPECT_EQ(FixedDateTime::Now().ToString(), "2015-06-30T10:00:00");
    // One day before 1970: a clock reading goes through the same range check as other values.
    FixedClock::value = -86400;
    EXPECT_EQ(FailureOf([] { FixedDateTime::Now(); }), "Invalid state.");
}

TEST(DateTimeBase, UtcNowIsInWholeSeconds)
{
    const auto now = UtcDateTime::Now();
    EXPECT_EQ(now.Microseconds() % 1000000, 0);
    // The real clock moves, so only a lower bound can be tested; a machine set to a date before
    // 2020 fails here.
    EXPECT_GT(now, UtcDateTime::Parse("2020-01-01T00:00:00"));
}

} // namespace
