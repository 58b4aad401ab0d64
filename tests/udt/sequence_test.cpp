#include "udt/sequence.h"

#include <gtest/gtest.h>

namespace {

namespace Seq = Udt::UdtSequence;

TEST(UdtSequence, CompareOrdersAcrossTheWrap)
{
    const struct {
        std::int32_t a, b;
        int sign;
    } cases[] = {
        {5, 5, 0},
        {6, 5, 1},
        {5, 6, -1},
        {0x7FFFFFFF, 0, -1}, // 0 follows the largest number
        {0, 0x7FFFFFFF, 1},
        {0x7FFFFFF0, 0x10, -1},
        {0x3FFFFFFE, 0, 1}, // just inside plain difference
        {0x3FFFFFFF, 0, -1}, // a quarter of the space apart: the wrap rule applies
    };
    for (const auto& c : cases) {
        const std::int32_t result = Seq::Compare(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << std::hex << c.a << " vs " << c.b;
    }
}

TEST(UdtSequence, OffsetAndLengthCountAcrossTheWrap)
{
    const struct {
        std::int32_t a, b, offset, length;
    } cases[] = {
        {10, 15, 5, 6},
        {15, 10, -5, 0x7FFFFFFC},
        {0x7FFFFFFF, 0, 1, 2},
        {0x7FFFFFFE, 1, 3, 4},
        {0, 0x7FFFFFFE, -2, 0x7FFFFFFF},
        {7, 7, 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Seq::Offset(c.a, c.b), c.offset) << std::hex << c.a << " to " << c.b;
        EXPECT_EQ(Seq::Length(c.a, c.b), c.length) << std::hex << c.a << " to " << c.b;
    }
}

// The forward distance has no threshold: numbers a quarter of the space or
// more apart get the same answer whichever raw values they have, where
// Offset's answer flips sign with the raw difference.
TEST(UdtSequence, DistanceCountsForwardStepsExactly)
{
    const struct {
        std::int32_t a, b, distance;
    } cases[] = {
        {10, 15, 5},
        {15, 10, 0x7FFFFFFB},
        {0x7FFFFFFF, 0, 1},
        {7, 7, 0},
        {0x40000000, 0x7FFFFFFF, 0x3FFFFFFF},
        {0, 0x40000000, 0x40000000},
        {0x60000000, 0x20000000, 0x40000000}, // the same distance across the wrap
        {0x20000000, 0x60000000, 0x40000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Seq::Distance(c.a, c.b), c.distance) << std::hex << c.a << " to " << c.b;
}

TEST(UdtSequence, IncrementAndDecrementWrap)
{
    EXPECT_EQ(Seq::Increment(0x7FFFFFFF), 0);
    EXPECT_EQ(Seq::Increment(41), 42);
    EXPECT_EQ(Seq::Decrement(0), 0x7FFFFFFF);
    EXPECT_EQ(Seq::Decrement(42), 41);
    EXPECT_EQ(Seq::Increment(0x7FFFFFFE, 3), 1);
    EXPECT_EQ(Seq::Increment(0x7FFFFFFE, 1), 0x7FFFFFFF);
    EXPECT_EQ(Seq::Increment(100, 28), 128);
    EXPECT_EQ(Udt::UdtAckNumber::Increment(0x7FFFFFFF), 0);
}

TEST(UdtSequence, OffsetInvertsIncrement)
{
    const std::int32_t starts[] = {0, 1, 0x7FFFFF00, 0x7FFFFFFF, 0x40000000};
    const std::int32_t steps[] = {0, 1, 255, 256, 100000};
    for (auto s : starts)
        for (auto n : steps) {
            EXPECT_EQ(Seq::Offset(s, Seq::Increment(s, n)), n) << s << "+" << n;
            EXPECT_EQ(Seq::Length(s, Seq::Increment(s, n)), n + 1) << s << "+" << n;
            EXPECT_GT(Seq::Compare(Seq::Increment(s, n + 1), s), 0);
        }
}

TEST(UdtMessageNumber, RunsFromOneBelowTheTwentyNineBitLimit)
{
    EXPECT_EQ(Udt::UdtMessageNumber::Increment(1), 2);
    EXPECT_EQ(Udt::UdtMessageNumber::Increment(0x1FFFFFFD), 0x1FFFFFFE);
    EXPECT_EQ(Udt::UdtMessageNumber::Increment(0x1FFFFFFE), 1);
}

} // namespace
