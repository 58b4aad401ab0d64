#include "tests/udt/udt_test_support.h"
#include "udt/packet_time_window.h"

#include <gtest/gtest.h>

using Udt::UdtPacketTimeWindow;

namespace {

class PacketTimeWindowBatchTest : public ::testing::Test {
protected:
    void ArriveAfterNanoseconds(UdtPacketTimeWindow& window, int count, std::int64_t gap)
    {
        for (int i = 0; i < count; ++i) {
            manual_.AdvanceNanoseconds(gap);
            window.OnPacketArrival();
        }
    }

    UdtTest::StoppedClock manual_;
};

} // namespace

// Packets read from the socket in one batch are handled a fraction of a
// microsecond apart: their gaps still give an arrival speed, where gaps
// rounded down to whole microseconds would all be zero and give none (and
// the sender's congestion window would stay at its floor).
TEST_F(PacketTimeWindowBatchTest, ArrivalsLessThanAMicrosecondApartGiveASpeed)
{
    UdtPacketTimeWindow window(16, 64);
    ArriveAfterNanoseconds(window, 16, 250);
    EXPECT_EQ(window.GetPacketReceiveSpeed(), 4'000'000);

    // A batch of 15 close arrivals after a pause of 100 us: the pause is
    // the one outlier the median filter drops.
    ArriveAfterNanoseconds(window, 1, 100'000);
    ArriveAfterNanoseconds(window, 15, 500);
    EXPECT_EQ(window.GetPacketReceiveSpeed(), 2'000'000);
}

TEST_F(PacketTimeWindowBatchTest, ProbePairsLessThanAMicrosecondApartGiveABandwidth)
{
    UdtPacketTimeWindow window(16, 64);
    for (int i = 0; i < 64; ++i) {
        manual_.AdvanceMicroseconds(1000);
        window.OnProbe1Arrival();
        manual_.AdvanceNanoseconds(400);
        window.OnProbe2Arrival();
    }
    EXPECT_EQ(window.GetBandwidth(), 2'500'000);
}

// A pause longer than the 32-bit nanosecond range is kept as the longest
// gap, not wrapped round into a short one that the filter would believe.
TEST_F(PacketTimeWindowBatchTest, APauseOfSecondsNeverPassesForAShortGap)
{
    UdtPacketTimeWindow window(16, 64);
    ArriveAfterNanoseconds(window, 8, 100'000);
    // 4.295 s wraps to 1 us in 32 bits.
    for (int i = 0; i < 8; ++i) {
        manual_.AdvanceNanoseconds((std::int64_t{1} << 32) + 1000);
        window.OnPacketArrival();
    }
    EXPECT_EQ(window.GetPacketReceiveSpeed(), 0); // 8 of 16 agree: no estimate
}
