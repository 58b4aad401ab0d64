/*
 * Checks the splitting of ISO 8601 texts into numeric fields, with or without an offset. Bad input
 * is reported in two ways: a wrong form or a value out of range returns false, while a field that
 * std::stoi cannot convert lets its exception through. A caller therefore has to be ready for
 * both.
 */
#include "pal/time/iso8601.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Pal::Time::Iso8601::Fields;
using Pal::Time::Iso8601::Split;
using Pal::Time::Iso8601::SplitTime;

TEST(Iso8601Split, ReadsEveryField)
{
    Fields fields;
    ASSERT_TRUE(Split("2015-06-30T10:20:30-05:30", true, fields));
    EXPECT_EQ(fields.year, 2015);
    EXPECT_EQ(fields.month, 6);
    EXPECT_EQ(fields.day, 30);
    EXPECT_EQ(fields.hour, 10);
    EXPECT_EQ(fields.minute, 20);
    EXPECT_EQ(fields.second, 30);
    EXPECT_EQ(fields.offsetHours, 5);
    EXPECT_EQ(fields.offsetMinutes, 30);
    // Sign and amount are kept apart: -05:30 is stored as 5, 30 and -1, so -00:30 would not lose
    // its sign.
    EXPECT_EQ(fields.offsetSign, -1);
}

TEST(Iso8601Split, AcceptsAndRefusesForms)
{
    struct Case {
        const char* text;
        bool withOffset;
        bool accepted;
    };
    // The flag decides how the text after the time is treated. Without it, a trailing Z or a
    // fourth time field is ignored; with it, a sign and exactly two offset fields are required, in
    // 30-minute steps up to 14 hours.
    const Case cases[] = {
        {"2015-06-30T10:00:00", false, true},
        {" 2015 - 6 - 3 T 9 : 5 : 7 ", false, true},
        {"2015-06-30T10:00:00Z", false, true},
        {"2015-06-30T10:00:00:99", false, true},
        {"2015-06-30T10:00:00+14:00", true, true},
        {"2015-06-30T10:00:00-14:00", true, true},
        {"2015-06-30T10:00:00+00:30", true, true},
        {"", false, false},
        {"2015-06-30 10:00:00", false, false},
        {"2015-06-30T10:00", false, false},
        {"2015-06-30T24:00:00", false, false},
        {"2015-06-30T10:60:00", false, false},
        {"2015-06-30T10:00:60", false, false},
        {"2015-06T10:00:00", false, false},
        {"2015-06-30-01T10:00:00", false, false},
        {"2015-06-30T10:00:00", true, false},          // no sign
        {"2015-06-30T10:00+02:00", true, false},       // two time fields
        {"2015-06-30T10:00:00+02", true, false},       // one offset field
        {"2015-06-30T10:00:00+02:00:00", true, false}, // three offset fields
        {"2015-06-30T10:00:00+05:45", true, false},
        {"2015-06-30T10:00:00+14:30", true, false},
        {"2015-06-30T10:00:00-15:00", true, false},
    };
    for (const auto& c : cases) {
        Fields fields;
        EXPECT_EQ(Split(c.text, c.withOffset, fields), c.accepted) << "'" << c.text << "'";
    }
}

TEST(Iso8601Split, FieldsWithoutDigitsOrTooLargeThrowFromStoi)
{
    Fields fields;
    EXPECT_THROW(Split("abcd-01-01T00:00:00", false, fields), std::invalid_argument);
    // The empty minute field has no digits, so it throws just as letters do.
    EXPECT_THROW(Split("2015-01-01T00::00", false, fields), std::invalid_argument);
    EXPECT_THROW(Split("99999999999-01-01T00:00:00", false, fields), std::out_of_range);
}

TEST(Iso8601SplitTime, FieldsCarryTrailingText)
{
    Fields fields;
    // The seconds field is read up to its first non-digit, so 30.25 gives 30.
    ASSERT_TRUE(SplitTime("9:5:30.25", fields));
    EXPECT_EQ(fields.hour, 9);
    EXPECT_EQ(fields.minute, 5);
    EXPECT_EQ(fields.second, 30);
    EXPECT_FALSE(SplitTime("-1:00:00", fields)) << "a negative field fails as unsigned";
}

} // namespace
