/*
 * Checks how a run of numbered frames, given by start, count and digit width, turns into file
 * names, and when such a range counts as valid or empty. Frames outside the range fail with one
 * fixed text. A default range is empty, while a cleared one holds -1 in its numbers and is neither
 * empty nor valid.
 */
#include "core/common/filer/sequence_range.h"

#include "support/failure_text.h"

#include <gtest/gtest.h>

using Veltrane::Core::Common::Filer::SequenceRange;

namespace {
const std::string outside = "Sequence number is not within the Start/Count range.";
}

TEST(SequenceRange, NamesTheFramesOfTheRange)
{
    // Start 8 and count 5 give frames 8 to 12; GetEnd is one past the last, 13.
    const SequenceRange range(8, 5, 4, "shot_", ".dpx");
    struct Case {
        std::int32_t frame;
        std::string name;
    };
    const Case cases[] = {
        {8, "shot_0008.dpx"}, {9, "shot_0009.dpx"}, {12, "shot_0012.dpx"}, {13, outside}, {7, outside}, {-1, outside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        std::string name;
        const std::string failure = TestSupport::FailureOf([&] { name = range.MakeName(c.frame); });
        // FailureOf gives "<no failure>" when nothing was thrown, so a row holds either a name or
        // a failure text.
        EXPECT_EQ(failure == "<no failure>" ? name : failure, c.name);
    }
    EXPECT_EQ(range.ToString(), "shot_[0008..0012].dpx");
    EXPECT_EQ(range.GetEnd(), 13);
    EXPECT_FALSE(range.IsEmpty());
    // Numbers wider than the width are not cut.
    EXPECT_EQ(SequenceRange(998, 5, 2, "f", "").MakeName(1002), "f1002");
}

TEST(SequenceRange, ValidWhenTheLastFrameFitsTheWidth)
{
    struct Case {
        std::int32_t start, count, width;
        bool valid;
    };
    // Validity goes beyond the width: {-1, 3, 4} ends at 1 and {1, -1, 4} at -1, which both fit
    // four characters, yet a negative start or count is refused.
    const Case cases[] = {
        {98, 2, 2, true},  {98, 5, 2, false}, // the last frame, 102, has three digits
        {0, 0, 2, true},   {0, 0, 1, false},  // the last frame is -1: two characters
        {-1, 3, 4, false}, {1, -1, 4, false}, {0, 10, 1, true}, {0, 11, 1, false},
        {2147483000, 647, 10, true},          // the last frame is 2147483646
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "/" + std::to_string(c.count) + "/" + std::to_string(c.width));
        EXPECT_EQ(SequenceRange(c.start, c.count, c.width, "p", "s").IsValid(), c.valid);
    }
}

TEST(SequenceRange, DefaultAndClearedRanges)
{
    SequenceRange range;
    EXPECT_TRUE(range.IsEmpty());
    EXPECT_EQ(range.GetStart(), 0);
    EXPECT_EQ(range.GetWidth(), 0);
    EXPECT_EQ(TestSupport::FailureOf([&] { range.MakeName(0); }), outside);

    range = SequenceRange(1, 2, 3, "a", "b");
    range.Clear();
    EXPECT_EQ(range.GetStart(), -1);
    EXPECT_EQ(range.GetCount(), -1);
    EXPECT_EQ(range.GetWidth(), -1);
    EXPECT_EQ(range.GetPrefix(), "");
    EXPECT_EQ(range.GetSuffix(), "");
    EXPECT_FALSE(range.IsEmpty());
    EXPECT_FALSE(range.IsValid());
}
