/*
 * Checks the short text that records which source a part file was begun for. The text holds a
 * leading "1", the size and the last write time in seconds, separated by single spaces. Encoding
 * and decoding must be exact inverses, so decoding refuses other spellings of the same numbers.
 */
#include "core/types/io/part_file_source.h"

#include "support/utc_at.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Veltrane::Core::Types::IO::PartFileSource;

using TestSupport::At;

TEST(PartFileSource, TakesTheTimeInWholeSecondsAndEncodesBothNumbers)
{
    EXPECT_EQ(PartFileSource::AttributeName(), "user.veltrane.source");
    // The time is 1000000000.7 seconds in microseconds, and the fraction is dropped. The LL suffix
    // is needed because the product does not fit in 32 bits.
    const PartFileSource source(209715200, At(1000000000LL * 1000000 + 700000));
    EXPECT_EQ(source.size, 209715200);
    EXPECT_EQ(source.lastWriteSeconds, 1000000000);
    EXPECT_EQ(source.Encode(), "1 209715200 1000000000");
    // Times are compared as peers keep them: the same second is the same time.
    EXPECT_EQ(source, PartFileSource(209715200, At(1000000000LL * 1000000)));
    EXPECT_NE(source, PartFileSource(209715201, At(1000000000LL * 1000000)));
    EXPECT_NE(source, PartFileSource(209715200, At(1000000001LL * 1000000)));
    EXPECT_EQ(PartFileSource().Encode(), "1 0 0");
}

TEST(PartFileSource, DecodesOnlyWhatItEncodes)
{
    struct Case {
        std::string text;
        bool decodes;
        std::int64_t size;
        std::int64_t seconds;
    };
    // The largest size and the earliest time must pass, while 9223372036854775808 is one too many
    // for 64 bits and is refused. The last case gives its length of 6 so that the string keeps the
    // zero byte after "1 5 6"; built from the literal alone it would end before it and decode.
    const std::vector<Case> cases = {
        {"1 209715200 1000000000", true, 209715200, 1000000000},
        {"1 0 0", true, 0, 0},
        // Times before 1970 are times.
        {"1 5 -86400", true, 5, -86400},
        {"1 9223372036854775807 -9223372036854775808", true, INT64_MAX, INT64_MIN},
        {"", false, 0, 0},
        {"1", false, 0, 0},
        {"1 5", false, 0, 0},
        {"1 5 ", false, 0, 0},
        {"2 5 6", false, 0, 0},
        {"01 5 6", false, 0, 0},
        {"1 -5 6", false, 0, 0},
        {"1 +5 6", false, 0, 0},
        {"1 5 +6", false, 0, 0},
        {"1 5 6 7", false, 0, 0},
        {"1  5 6", false, 0, 0},
        {"1 5x 6", false, 0, 0},
        {"1 5 6\n", false, 0, 0},
        {"1 9223372036854775808 6", false, 0, 0},
        // Numbers only as Encode writes them: no leading zero, no "-0".
        {"1 05 6", false, 0, 0},
        {"1 00 6", false, 0, 0},
        {"1 5 06", false, 0, 0},
        {"1 5 -06", false, 0, 0},
        {"1 5 -0", false, 0, 0},
        {std::string("1 5 6\0", 6), false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto decoded = PartFileSource::Decode(c.text);
        ASSERT_EQ(decoded.has_value(), c.decodes) << '"' << c.text << '"';
        if (decoded) {
            EXPECT_EQ(decoded->size, c.size) << c.text;
            EXPECT_EQ(decoded->lastWriteSeconds, c.seconds) << c.text;
            // Whatever decodes must encode to the very same text, so a source has a single
            // spelling.
            EXPECT_EQ(decoded->Encode(), c.text);
        }
    }
}

} // namespace
