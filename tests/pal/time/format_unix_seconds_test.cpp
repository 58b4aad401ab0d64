/*
 * Checks that a count of seconds since 1970 is turned into UTC text by a format the caller passes.
 * Counts past the end of the year 3000 are held at its last second, and a result that does not fit
 * comes back empty.
 */
#include "pal/time/format_unix_seconds.h"

#include <gtest/gtest.h>

namespace {

using Pal::Time::FormatUnixSeconds;
using Pal::Time::Iso8601Format;

TEST(FormatUnixSeconds, BreaksDownAsUtc)
{
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "1970-01-01T00:00:00"},
        {-86400, "1969-12-31T00:00:00"},
        {1435705509, "2015-06-30T23:05:09"},
        {2211883200, "2040-02-03T12:00:00"}, // beyond the 32-bit limit
        {32535215998, "3000-12-31T23:59:58"},
        {32535215999, "3000-12-31T23:59:59"},
        {32535216000, "3000-12-31T23:59:59"}, // the latest time shown
        {253402214400, "3000-12-31T23:59:59"},
        {INT64_MAX, "3000-12-31T23:59:59"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatUnixSeconds(c.seconds, Iso8601Format), c.text) << c.seconds;
}

TEST(FormatUnixSeconds, UsesTheCallersFormat)
{
    // The format uses strftime codes. An empty format and an overlong result both give empty text,
    // so a caller cannot tell them apart.
    EXPECT_EQ(FormatUnixSeconds(1435705509, "%d %b %Y %H:%M"), "30 Jun 2015 23:05");
    EXPECT_EQ(FormatUnixSeconds(1435705509, ""), "");
    EXPECT_EQ(FormatUnixSeconds(0, std::string(70, 'x')), "") << "text beyond the 64-byte buffer";
}

} // namespace
