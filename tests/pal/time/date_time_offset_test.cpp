/*
 * Checks a date-and-time value that pairs a local reading with an offset in minutes: its texts,
 * parsing, construction, arithmetic, comparison and conversion to seconds since 1970. The instant
 * is the local reading minus the offset, so two values can look different and still be equal.
 * Expected failures are compared by message, which makes those texts part of what the tests hold
 * fixed. The zone tests change TZ through a scoped helper; TZ and the C library's zone data belong
 * to the whole process, so these tests must not run beside other threads that read local time.
 */
#include "pal/time/date_time_offset.h"

#include "pal/time/ptime_conversion.h"

#include "support/failure_text.h"
#include "support/scoped_environment.h"
#include "support/trace_capture.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <boost/optional.hpp>
#include <boost/optional/optional_io.hpp>
#include <vector>

#include <unistd.h>

namespace {

using boost::gregorian::date;
using boost::posix_time::hours;
using boost::posix_time::ptime;
using Pal::Time::DateTimeOffset;
using Pal::Time::FromPtime;
using Pal::Time::LocalDateTime;
using TestSupport::FailureOf;

// Sets the process's zone for one test and puts the old one back.
class ScopedTimeZone {
public:
    // variable_ has already put the new text into TZ when this body runs. The explicit ::tzset()
    // makes the C library take it up, because functions such as localtime_r are not required to
    // look at TZ again by themselves.
    explicit ScopedTimeZone(const char* zone)
        : variable_("TZ", zone)
    {
        ::tzset();
    }

private:
    // Holds no data; its destructor does the work. Members are destroyed in reverse order of
    // declaration, so variable_ goes first and this one then calls ::tzset(). A destructor body on
    // ScopedTimeZone itself would run before both members are destroyed and would read the test's
    // zone once more.
    struct ReadZoneAgain {
        ~ReadZoneAgain() { ::tzset(); }
    };
    // Must stay declared above variable_; with the two swapped, the C library would keep the
    // test's zone after the scope ends.
    ReadZoneAgain readAgain_; // destroyed last, once TZ is back
    TestSupport::ScopedEnvironment variable_;
};

// POSIX zone texts give the offset west of Greenwich: "XXX-5:45" is 5:45 ahead.
constexpr const char* FiveThirtyAhead = "XXX-5:30";
constexpr const char* FiveFortyFiveAhead = "XXX-5:45";
// CET is one hour ahead of UTC and CEST two. Summer time runs from the last Sunday in March to the
// last Sunday in October, where it ends at 03:00 local time. With the rule spelled out, no
// installed zone file is needed.
constexpr const char* CentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// 2015-06-30T08:00:00Z and 2015-01-15T12:00:00Z.
constexpr std::int64_t Summer2015 = 1435651200;
// This instant lies outside CentralEurope's summer time and Summer2015 inside it, so the pair
// shows whether the offset is looked up for the instant itself.
constexpr std::int64_t Winter2015 = 1421323200;

// The local reading is the same in each row and must appear unshifted; just the suffix changes.
// The offset counts minutes, so -330 gives 5 hours and 30 minutes behind. For -30 the hour part is
// zero, so the minus sign has to come from the whole offset and not from the hours.
TEST(DateTimeOffset, ToStringEndsInTheOffset)
{
    struct Case {
        std::int16_t offset;
        const char* text;
    };
    const Case cases[] = {
        {120, "2015-06-30T10:00:00+02:00"}, {-330, "2015-06-30T10:00:00-05:30"}, {0, "2015-06-30T10:00:00+00:00"},
        {840, "2015-06-30T10:00:00+14:00"}, {-840, "2015-06-30T10:00:00-14:00"}, {30, "2015-06-30T10:00:00+00:30"},
        {-30, "2015-06-30T10:00:00-00:30"}, {570, "2015-06-30T10:00:00+09:30"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateTimeOffset(2015, 6, 30, 10, 0, 0, c.offset).ToString(), c.text);
    EXPECT_EQ(DateTimeOffset().ToString(), "1970-01-01T00:00:00+00:00");
    // The default value is the epoch with offset 0 and counts as empty. The same date with offset
    // 30 does not, so the offset takes part in the decision.
    EXPECT_TRUE(DateTimeOffset().IsEmpty());
    EXPECT_FALSE(DateTimeOffset(1970, 1, 1, 30).IsEmpty());
}

// Compares the local reading and the offset separately, so a parser that shifted the reading to
// UTC would fail even where the instant came out right.
TEST(DateTimeOffset, ParseReadsWhatToStringWrites)
{
    struct Case {
        const char* text;
        const char* value;
        std::int16_t offset;
    };
    const Case cases[] = {
        {"2015-06-30T10:00:00+02:00", "2015-06-30T10:00:00", 120},
        {"2015-06-30T10:00:00-05:30", "2015-06-30T10:00:00", -330},
        {"2015-06-30T10:00:00-14:00", "2015-06-30T10:00:00", -840},
        {"2015-06-30T10:00:00+14:00", "2015-06-30T10:00:00", 840},
        {"1970-01-01T00:00:00+00:00", "1970-01-01T00:00:00", 0},
        {"2999-12-31T23:00:00-01:00", "2999-12-31T23:00:00", -60},
        // Two colons: no offset, read as UTC.
        {"2015-06-30T08:00:00", "2015-06-30T08:00:00", 0},
        // The offset without a colon is not seen.
        {"2015-06-30T10:00:00+0200", "2015-06-30T10:00:00", 0},
    };
    for (const auto& c : cases) {
        const auto parsed = DateTimeOffset::Parse(c.text);
        EXPECT_EQ(parsed.GetValue().ToString(), c.value) << c.text;
        EXPECT_EQ(parsed.GetOffsetMinutes(), c.offset) << c.text;
    }
    // Goes through text, value and back to text, which catches a sign or minute error that parsing
    // and printing do not share.
    EXPECT_EQ(DateTimeOffset::ParseWithOffset("2015-06-30T10:00:00+02:00").ToString(), "2015-06-30T10:00:00+02:00");
    // The upper limit applies to the local reading. One hour behind UTC, this value's instant is
    // an hour past the limit, 9999-12-31T01:00:00 in UTC, and it is still accepted.
    EXPECT_EQ(DateTimeOffset::Parse("9999-12-31T00:00:00-01:00").GetValue(), LocalDateTime::MaxValue());
    // The text shows no time after the year 3000.
    EXPECT_EQ(DateTimeOffset::MaxValue().ToString(), "3000-12-31T23:59:59+00:00");
}

// The number of colons selects the path. Two mean a text without offset, three a text with one,
// and the rows with none or four fail as a bad format before any field is read. That is why the
// row with a stray colon at its end gets the offset form's message: it has three colons but just
// two time fields.
TEST(DateTimeOffset, ParseFailures)
{
    struct Case {
        const char* text;
        const char* failure;
    };
    // The two paths report alike faults differently. A missing T gives one message with three
    // colons and another with two, and a date in 1969 is an invalid date with an offset but an
    // invalid state without one. One second past 9999-12-31T00:00:00 is an invalid state on both.
    const Case cases[] = {
        {"2015-06-30", "Bad date string format."},
        {"", "Bad date string format."},
        {"2015-06-30T10:00:00+02:00:00", "Bad date string format."},
        {"2015-06-30T10:00:00+05:45", "Could not parse ISO string."},
        {"2015-06-30T10:00:00+14:30", "Could not parse ISO string."},
        {"2015-06-30T10:00:00-15:00", "Could not parse ISO string."},
        {"2015-06-30T10:00:00 02:00", "Could not parse ISO string."}, // no sign
        {"2015-06-30 10:00:00+02:00", "Could not parse ISO string."}, // no T
        {"2015-06-30T10:00+02:00:", "Could not parse ISO string."},   // two time fields
        {"2015-06-30T24:00:00+02:00", "Could not parse ISO string."},
        {"2015-06-30 10:00:00", "Could not recover value from ISO 8601 string."},
        {"2015-02-30T00:00:00+01:00", "Invalid Date: 2015-2-30"},
        {"1969-12-31T23:00:00+01:00", "Invalid Date: 1969-12-31"},
        {"9999-12-31T00:00:01+00:00", "Invalid state."},
        {"9999-12-31T00:00:01", "Invalid state."},
        {"1969-12-31T23:59:59", "Invalid state."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FailureOf([&] { DateTimeOffset::Parse(c.text); }), c.failure) << "'" << c.text << "'";

    // Parse takes this text as UTC; ParseWithOffset insists on the offset and refuses it.
    EXPECT_EQ(FailureOf([] { DateTimeOffset::ParseWithOffset("2015-06-30T10:00:00"); }), "Could not parse ISO string.");
}

TEST(DateTimeOffset, TryParseLeavesTheDefaultOnTextsWithoutTheForm)
{
    // Starts from a value that is not empty, so the check after the failed call proves that the
    // old content was overwritten.
    DateTimeOffset result(2015, 1, 1, 60);
    EXPECT_FALSE(DateTimeOffset::TryParse("2015-06-30T10:00:00", &result));
    EXPECT_TRUE(result.IsEmpty());
    EXPECT_TRUE(DateTimeOffset::TryParse("2015-06-30T10:00:00+01:00", &result));
    EXPECT_EQ(result.ToString(), "2015-06-30T10:00:00+01:00");
    // A null result pointer raises an exception instead of returning false, even though the text
    // itself is good.
    EXPECT_EQ(FailureOf([] { DateTimeOffset::TryParse("2015-06-30T10:00:00+01:00", nullptr); }),
              "Null pointer: result");
}

// An offset must be a multiple of 30 minutes and lie within 14 hours, that is from -840 to 840. 45
// breaks the step; 870 and -870 fit the step but are 30 minutes too far. The last row has a valid
// offset and is refused because its reading is one second past the latest allowed.
TEST(DateTimeOffset, EveryConstructorChecksTheOffsetRule)
{
    const auto value = FromPtime<Pal::Time::LocalClock>(ptime(date(2015, 6, 30), hours(10)));
    const std::function<void()> refused[] = {
        [&] { DateTimeOffset(value, 45); },
        [&] { DateTimeOffset(value, 870); },
        [&] { DateTimeOffset(value, -870); },
        [] { DateTimeOffset(2015, 6, 30, 15); },
        [] { DateTimeOffset(2015, 6, 30, 10, 0, 0, 45); },
        [] { DateTimeOffset(9999, 12, 31, 0, 0, 1, 0); },
    };
    for (const auto& construct : refused)
        EXPECT_EQ(FailureOf(construct), "Invalid state.");

    // The constructor without a time of day words a bad date differently from the one with it.
    // 2015 is not a leap year, so February 29 does not exist.
    EXPECT_EQ(FailureOf([] { DateTimeOffset(2015, 2, 29, 0); }), "Incorrect Date.2015-2-29");
    EXPECT_EQ(FailureOf([] { DateTimeOffset(2015, 2, 29, 0, 0, 0, 0); }), "Invalid Date: 2015-2-29");
    // Hour 24 is refused and not carried into the next day; the same goes for minute 60 below.
    EXPECT_EQ(FailureOf([] { DateTimeOffset(2015, 2, 28, 24, 0, 0, 0); }), "Invalid Time: 24-0-0");
    EXPECT_EQ(FailureOf([] { DateTimeOffset(2015, 2, 28, 10, 60, 5, 0); }), "Invalid Time: 10-60-5");
    // The limit itself belongs to the range.
    EXPECT_TRUE(DateTimeOffset(value, 840).IsValid());
}

// The result is the local reading in seconds minus the offset times 60. Midnight at -14:00 gives 0
// + 840 * 60 = 50400, and 14:00 at +14:00 gives 50400 - 50400 = 0. At the upper end, -14:00 yields
// 253402214400 + 50400 = 253402264800, so an instant can exceed that of MaxValue. The year 3001
// row shows that the limit on printed texts does not touch the number.
TEST(DateTimeOffset, ToUnixTimeCoversTheWholeRange)
{
    struct Case {
        const char* text;
        std::int64_t unixTime;
    };
    const Case cases[] = {
        {"1970-01-01T00:00:00+00:00", 0},
        {"1970-01-01T00:00:00-14:00", 50400},
        {"1970-01-01T14:00:00+14:00", 0},
        {"2015-06-30T10:00:00+02:00", 1435651200},
        {"2015-06-30T08:00:00", 1435651200},
        {"2038-01-19T03:14:08+00:00", 2147483648},
        {"2040-01-01T00:00:00+00:00", 2208988800},
        {"3001-01-01T00:00:00+00:00", 32535216000},
        {"9999-12-31T00:00:00+00:00", 253402214400},
        {"9999-12-31T00:00:00-14:00", 253402264800},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateTimeOffset::Parse(c.text).ToUnixTime(), c.unixTime) << c.text;
    EXPECT_EQ(DateTimeOffset::MaxValue().ToUnixTime(), 253402214400);
}

TEST(DateTimeOffset, FromUnixTimeAndFromUtcTimeGiveOffsetZero)
{
    EXPECT_EQ(DateTimeOffset::FromUnixTime(0).ToString(), "1970-01-01T00:00:00+00:00");
    EXPECT_EQ(DateTimeOffset::FromUnixTime(253402214400), DateTimeOffset::MaxValue());
    EXPECT_EQ(DateTimeOffset::FromUnixTime(2208988800).ToString(), "2040-01-01T00:00:00+00:00");
    // The first two values are one second outside either end of the range. The extremes of the
    // type would expose a range check that overflows before it compares.
    for (std::int64_t outside : {std::int64_t{-1}, std::int64_t{253402214401}, INT64_MAX, INT64_MIN})
        EXPECT_EQ(FailureOf([&] { DateTimeOffset::FromUnixTime(outside); }), "Invalid state.") << outside;

    // One microsecond short of 08:00:01: the text must cut the fraction off and not round up.
    const ptime withFraction(date(2015, 6, 30), hours(8) + boost::posix_time::microseconds(999999));
    EXPECT_EQ(DateTimeOffset::FromUtcTime(FromPtime(withFraction)).ToString(), "2015-06-30T08:00:00+00:00");
    EXPECT_EQ(FailureOf([] { DateTimeOffset::FromUtcTime(FromPtime(ptime(date(1969, 12, 31)))); }), "Invalid state.");
    EXPECT_EQ(FailureOf([] { DateTimeOffset::FromUtcTime(FromPtime(ptime(boost::posix_time::not_a_date_time))); }),
              "Invalid state.");
}

// berlin, london and delhi are all 08:00:00 UTC, and newYork is 08:00:01 UTC. Equality and order
// therefore have to come from the instant, since the four local readings all differ.
TEST(DateTimeOffset, ComparesInstantsAcrossOffsets)
{
    const auto berlin = DateTimeOffset::Parse("2015-06-30T10:00:00+02:00");
    const auto london = DateTimeOffset::Parse("2015-06-30T08:00:00");
    const auto delhi = DateTimeOffset::Parse("2015-06-30T13:30:00+05:30");
    const auto newYork = DateTimeOffset::Parse("2015-06-30T04:00:01-04:00");
    EXPECT_TRUE(berlin == london && london == delhi);
    EXPECT_EQ(berlin.Compare(delhi), 0);
    EXPECT_EQ(DateTimeOffset::SecondsBetween(berlin, london), 0);
    // The result is the first argument minus the second, so the later instant in front gives a
    // positive number.
    EXPECT_EQ(DateTimeOffset::SecondsBetween(newYork, berlin), 1);
    EXPECT_EQ(DateTimeOffset::SecondsBetween(berlin, newYork), -1);

    EXPECT_EQ(berlin.Compare(newYork), -1);
    EXPECT_EQ(newYork.Compare(berlin), 1);
    EXPECT_TRUE(berlin < newYork && berlin <= newYork && newYork > berlin && newYork >= berlin && berlin != newYork);
    EXPECT_TRUE(berlin <= london && berlin >= london && !(berlin < london) && !(berlin > london));

    // A later local reading can be an earlier instant.
    const auto tokyo = DateTimeOffset::Parse("2015-06-30T16:59:59+09:00");
    // 16:59:59 at +09:00 is 07:59:59 UTC, one second before berlin.
    EXPECT_TRUE(tokyo < berlin);
    // 2040 lies beyond a signed 32-bit count of seconds, which ends in January 2038; a comparison
    // through such a count could turn the order around.
    EXPECT_GT(DateTimeOffset::Parse("2040-01-01T00:00:00+00:00"), DateTimeOffset::Parse("2030-01-01T00:00:00+00:00"));
}

// The amounts are added to the local reading, and the offset stays as it was. The start at 23:30
// on the last day of June makes one hour carry into the day and the month, and going back 31
// minutes borrows from the hour.
TEST(DateTimeOffset, ArithmeticKeepsTheOffset)
{
    const auto start = DateTimeOffset::Parse("2015-06-30T23:30:00-05:30");
    EXPECT_EQ(start.AddDays(1).ToString(), "2015-07-01T23:30:00-05:30");
    EXPECT_EQ(start.AddHours(1).ToString(), "2015-07-01T00:30:00-05:30");
    EXPECT_EQ(start.AddMinutes(-31).ToString(), "2015-06-30T22:59:00-05:30");
    EXPECT_EQ(start.AddSeconds(30).ToString(), "2015-06-30T23:30:30-05:30");
    EXPECT_EQ(DateTimeOffset::AddWholeSeconds(start, 90).ToString(), "2015-06-30T23:31:30-05:30");
    // The amount and the value may come in either order.
    EXPECT_EQ(DateTimeOffset::AddWholeSeconds(90, start), DateTimeOffset::AddWholeSeconds(start, 90));
    EXPECT_EQ(DateTimeOffset::SubtractSeconds(start, 1800).ToString(), "2015-06-30T23:00:00-05:30");
    EXPECT_EQ(start.ToString(), "2015-06-30T23:30:00-05:30") << "the object itself does not change";
}

TEST(DateTimeOffset, ArithmeticOutOfRangeFails)
{
    const auto max = DateTimeOffset::MaxValue();
    // The default value doubles as the earliest one here: taking a single second away must already
    // fail.
    const DateTimeOffset min;
    // INT32_MIN days are -185542587187200 seconds, far outside 32 bits, so the product must be
    // formed in a wider type to end in this failure and not in a wrapped value that looks valid.
    const std::function<void()> outOfRange[] = {
        [&] { max.AddDays(1); },
        [&] { max.AddSeconds(1); },
        [&] { min.AddSeconds(-1); },
        [&] { min.AddDays(INT32_MIN); },
        [&] { DateTimeOffset::SubtractSeconds(min, 1); },
        [&] { DateTimeOffset::AddWholeSeconds(max, 1); },
    };
    for (const auto& action : outOfRange)
        EXPECT_EQ(FailureOf(action), "Invalid state.");
    // The sum lands exactly on the latest local reading and is allowed. Its offset of +01:00 puts
    // the instant 3600 seconds before that of MaxValue.
    EXPECT_EQ(DateTimeOffset::Parse("9999-12-30T00:00:00+01:00").AddDays(1).ToUnixTime(), 253402214400 - 3600);
}

// With an offset of -300 the UTC time is already 03:05:09 on July 1. The fields and texts must
// ignore that and describe the local reading of June 30.
TEST(DateTimeOffset, FieldsAndTextsOfTheLocalReading)
{
    const DateTimeOffset value(FromPtime<Pal::Time::LocalClock>(ptime(date(2015, 6, 30), hours(22) + boost::posix_time::minutes(5)
                                                                         + boost::posix_time::seconds(9))),
                               -300);
    EXPECT_EQ(value.GetYear(), 2015);
    EXPECT_EQ(value.GetMonth(), 6);
    EXPECT_EQ(value.GetDay(), 30);
    EXPECT_EQ(value.GetHour(), 22);
    EXPECT_EQ(value.GetMinute(), 5);
    EXPECT_EQ(value.GetSecond(), 9);
    EXPECT_EQ(value.GetDateText(), "2015-Jun-30");
    EXPECT_EQ(value.GetMonthText(), "Jun");
    EXPECT_EQ(value.GetTimeOfDayText(), "22:05:09");
    EXPECT_EQ(value.GetDayOfWeekText(), "Tue");

    // Half a second appears as six digits of microseconds, while the whole second above has no
    // fraction at all.
    const DateTimeOffset fraction(FromPtime<Pal::Time::LocalClock>(ptime(date(2015, 6, 30), boost::posix_time::milliseconds(500))), 0);
    EXPECT_EQ(fraction.GetTimeOfDayText(), "00:00:00.500000");
}

TEST(DateTimeOffsetInZones, LocalReadingCarriesTheZonesOffsetAtThatInstant)
{
    struct Case {
        const char* zone;
        std::int64_t instant;
        const char* text;
    };
    const Case cases[] = {
        {"UTC0", Summer2015, "2015-06-30T08:00:00+00:00"},
        {FiveThirtyAhead, Summer2015, "2015-06-30T13:30:00+05:30"},
        {"XXX+5", Summer2015, "2015-06-30T03:00:00-05:00"},
        {"XXX+9:30", Summer2015, "2015-06-29T22:30:00-09:30"},
        {"XXX-14", Summer2015, "2015-06-30T22:00:00+14:00"},
        {CentralEurope, Summer2015, "2015-06-30T10:00:00+02:00"},
        {CentralEurope, Winter2015, "2015-01-15T13:00:00+01:00"},
        {"XXX-1", 0, "1970-01-01T01:00:00+01:00"},
    };
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.zone);
        // 08:00 UTC in "XXX+9:30" becomes 22:30 on the day before, so the date has to move along
        // with the time.
        const auto local = DateTimeOffset::LocalFromUnixTime(c.instant);
        EXPECT_EQ(local.ToString(), c.text) << c.zone;
        // Converting back proves that the reading was shifted by the very offset stored with it.
        EXPECT_EQ(local.ToUnixTime(), c.instant) << c.zone;
    }
}

// "XXX-5:45" and "XXX+0:15" break the 30-minute step; "XXX-14:30" fits it but exceeds 14 hours.
// The fallback replaces reading and offset together, so the instant stays right and just its
// presentation changes to UTC.
TEST(DateTimeOffsetInZones, ZoneOutsideTheOffsetRuleFallsBackToUtc)
{
    // Created before the loop, so that it records the traces of all three conversions.
    TestSupport::TraceCapture traces(Pal::Diagnostics::TraceLevel::Info);
    for (const char* zoneName : {FiveFortyFiveAhead, "XXX-14:30", "XXX+0:15"}) {
        ScopedTimeZone zone(zoneName);
        const auto local = DateTimeOffset::LocalFromUnixTime(Summer2015);
        EXPECT_EQ(local.ToString(), "2015-06-30T08:00:00+00:00") << zoneName;
    }
    // An assertion that ends the test, because the lines below index into the list.
    ASSERT_EQ(traces.Lines().size(), 3u);
    using Line = TestSupport::TraceCapture::Line;
    const std::string fallback = " is not in 30-minute steps within 14 hours; using UTC";
    EXPECT_EQ(traces.Lines()[0], Line(2, "Local zone offset +05:45" + fallback));
    // The zone is 15 minutes behind UTC; the sign has to survive an hour part of zero.
    EXPECT_EQ(traces.Lines()[2], Line(2, "Local zone offset -00:15" + fallback));
}

TEST(DateTimeOffsetInZones, KathmanduFallsBackToUtcWhenZoneDataIsInstalled)
{
    // Without its data file the C library would typically treat the zone as UTC, and the test
    // would pass without having exercised the fallback.
    if (::access("/usr/share/zoneinfo/Asia/Kathmandu", R_OK) != 0)
        GTEST_SKIP() << "no zone data for Asia/Kathmandu";
    ScopedTimeZone zone("Asia/Kathmandu");
    EXPECT_EQ(DateTimeOffset::LocalFromUnixTime(Summer2015).ToString(), "2015-06-30T08:00:00+00:00");
}

TEST(DateTimeOffsetInZones, NowIsTheCurrentInstant)
{
    struct Case {
        const char* zone;
        std::int16_t offset;
    };
    const Case cases[] = {{"UTC0", 0}, {FiveThirtyAhead, 330}, {"XXX+3", -180}, {FiveFortyFiveAhead, 0}};
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.zone);
        // The clock is read before and after the call, so the value must lie between the two
        // readings, however long the call takes.
        const auto before = std::time(nullptr);
        const auto now = DateTimeOffset::Now();
        const auto after = std::time(nullptr);
        EXPECT_EQ(now.GetOffsetMinutes(), c.offset) << c.zone;
        EXPECT_GE(now.ToUnixTime(), before) << c.zone;
        EXPECT_LE(now.ToUnixTime(), after) << c.zone;
        EXPECT_EQ(DateTimeOffset(LocalDateTime::MinValue().AddDays(1)).GetOffsetMinutes(), c.offset)
            << "a value alone takes the zone's offset now, " << c.zone;
    }
}

// Two separate clock readings can fall on either side of a full second, so the test repeats them
// up to three times and compares just a pair from the same second. The zone is 5:30 ahead, which
// would make a local reading differ visibly from UTC.
TEST(DateTimeOffsetInZones, UtcNowMatchesTheUtcClockWhateverTheZone)
{
    ScopedTimeZone zone(FiveThirtyAhead);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto base = Pal::Time::UtcDateTime::Now();
        const auto offset = DateTimeOffset::UtcNow();
        if (base.WholeSeconds() != offset.ToUnixTime())
            continue; // the second turned between the two readings
        EXPECT_EQ(offset.GetOffsetMinutes(), 0);
        EXPECT_EQ(offset.GetValue().ToString(), base.ToString());
        return;
    }
    // Reached when no attempt found both readings in the same second, which points to two clocks
    // that disagree.
    FAIL() << "the UTC clock and UtcNow never agreed";
}

} // namespace
