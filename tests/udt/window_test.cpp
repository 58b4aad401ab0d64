/*
 * Pins down how the transport's measurement windows turn recorded times into round trips, filtered
 * sums and packet rates. Tests that depend on time build a window on a stopped clock and advance
 * it between events, so the expected microseconds are exact. The nonzero receive speeds expected
 * here are 1000000 divided by the typical gap in microseconds, rounded up. The filter and
 * send-interval tests pass their values in directly.
 */
#include "tests/udt/udt_test_support.h"
#include "udt/ack_window.h"
#include "udt/interval_window.h"
#include "udt/packet_time_window.h"
#include "udt/ticker.h"

#include <gtest/gtest.h>

#include <vector>

using Udt::UdtAckWindow;
using Udt::UdtIntervalWindow;
using Udt::UdtPacketTimeWindow;

namespace {

// Every window reads the transport clock; these tests move it by hand.
class WindowTest : public ::testing::Test {
protected:
    UdtTest::StoppedClock clock_;
};

// Pushes gaps into a time window by letting the clock run between arrivals.
void ArriveAfter(UdtTest::StoppedClock& clock, UdtPacketTimeWindow& window, const std::vector<int>& gapsUs)
{
    for (int gap : gapsUs) {
        // The clock moves before the arrival, so each listed gap is the one that ends at this
        // packet.
        clock.AdvanceMicroseconds(gap);
        window.OnPacketArrival();
    }
}

std::vector<int> Repeat(int count, int value)
{
    // Parentheses pick the count-and-value constructor: Repeat(3, 12) is 12, 12, 12. A negative
    // count would convert to a huge size.
    return std::vector<int>(static_cast<std::size_t>(count), value);
}

std::vector<int> Join(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

using UdtAckWindowTest = WindowTest;

TEST_F(UdtAckWindowTest, AnAckOfAckYieldsTheRoundTripAndTheAcknowledgedSequence)
{
    UdtAckWindow window(1024);
    window.Store(1, 100);
    clock_.AdvanceMicroseconds(40);
    window.Store(2, 200);
    clock_.AdvanceMicroseconds(250);

    std::int32_t data = -7;
    // The second ACK left at 40 us and its answer comes at 290 us, giving 250; measuring from the
    // first would give 290.
    EXPECT_EQ(window.Acknowledge(2, data), 250);
    EXPECT_EQ(data, 200);
    // Matching the newest record empties the window: the older one is gone.
    EXPECT_EQ(window.Acknowledge(1, data), -1);
    EXPECT_EQ(data, 0);
}

TEST_F(UdtAckWindowTest, TheRoundTripEndsWhenTheAckOfAckArrivedNotWhenItIsHandled)
{
    UdtAckWindow window(1024);
    window.Store(1, 100);
    const std::int64_t sent = Udt::Ticker::GetTime();
    clock_.AdvanceMicroseconds(120000);
    const std::int64_t arrived = Udt::Ticker::GetTime();
    // A receive worker that reaches the packet 400 ms after the kernel had it.
    clock_.AdvanceMicroseconds(400000);
    std::int32_t data = 0;
    // The passed stamp ends the measurement after 120000 us; reading the clock here instead would
    // give 520000.
    EXPECT_EQ(window.Acknowledge(1, data, arrived), arrived - sent);
    EXPECT_EQ(data, 100);
}

// An answer stamped within the microsecond its ACK left in, or by the
// kernel's stamp a little before the clock was read for the ACK, is still
// a round trip: the shortest, 1 us.
TEST_F(UdtAckWindowTest, AnAnswerStampedNoLaterThanItsAckIsARoundTripOfOneMicrosecond)
{
    UdtAckWindow window(1024);
    std::int32_t data = 0;
    for (const std::int64_t early : {0, 1, 250}) {
        // Each match empties the window, so number 7 is stored afresh for each case. The raw
        // differences are 0, -1 and -250, all raised to 1.
        window.Store(7, 700);
        const std::int64_t sent = Udt::Ticker::GetTime();
        EXPECT_EQ(window.Acknowledge(7, data, sent - early), 1) << early << " us before";
        EXPECT_EQ(data, 700);
    }
}

TEST_F(UdtAckWindowTest, MatchingAnOlderRecordKeepsTheNewerOnes)
{
    UdtAckWindow window(1024);
    window.Store(1, 100);
    window.Store(2, 200);
    window.Store(3, 300);
    clock_.AdvanceMicroseconds(10);

    std::int32_t data = 0;
    // Record 2 sits in slot 1, so the tail moves to slot 2: record 1 falls outside the search and
    // record 3 stays live.
    EXPECT_EQ(window.Acknowledge(2, data), 10);
    EXPECT_EQ(data, 200);
    EXPECT_EQ(window.Acknowledge(1, data), -1);
    EXPECT_EQ(window.Acknowledge(3, data), 10);
    EXPECT_EQ(data, 300);
}

TEST_F(UdtAckWindowTest, UnknownNumbersAndAnEmptyWindowGiveMinusOne)
{
    UdtAckWindow window(16);
    std::int32_t data = 5;
    // Entry 0 starts as -1 but holds no record.
    EXPECT_EQ(window.Acknowledge(-1, data), -1);
    EXPECT_EQ(data, 0);
    window.Store(4, 40);
    // A miss drops nothing, so record 4 can still be matched afterwards.
    EXPECT_EQ(window.Acknowledge(5, data), -1);
    EXPECT_GE(window.Acknowledge(4, data), 0);
}

TEST_F(UdtAckWindowTest, AFullWindowGivesUpItsOldestRecord)
{
    UdtAckWindow window(1024);
    // One slot stays free to tell full from empty, so 1024 slots hold 1023 records. The last store
    // wraps the head to slot 0, where it meets the tail and pushes it to slot 1, dropping record
    // 1.
    for (std::int32_t n = 1; n <= 1024; ++n)
        window.Store(n, n * 10);
    std::int32_t data = 0;
    EXPECT_EQ(window.Acknowledge(1, data), -1);
    EXPECT_GE(window.Acknowledge(2, data), 0);
    EXPECT_EQ(data, 20);
}

TEST_F(UdtAckWindowTest, RecordsThatWrapAroundTheArrayAreFound)
{
    UdtAckWindow window(4);
    window.Store(1, 10);
    window.Store(2, 20);
    window.Store(3, 30);
    std::int32_t data = 0;
    ASSERT_GE(window.Acknowledge(2, data), 0); // tail moves past 1 and 2
    window.Store(4, 40);                       // the last slot
    clock_.AdvanceMicroseconds(7);
    window.Store(5, 50);                       // wraps to slot 0
    clock_.AdvanceMicroseconds(3);

    // Head is now 1 and tail 2, so the search runs over slots 2, 3 and 0. The match in slot 0
    // moves the tail to 1, level with the head, which empties the window.
    EXPECT_EQ(window.Acknowledge(5, data), 3);
    EXPECT_EQ(data, 50);
    EXPECT_EQ(window.Acknowledge(4, data), -1);
    EXPECT_EQ(window.Acknowledge(3, data), -1);
}

TEST(UdtIntervalWindowTest, TheFilterKeepsValuesStrictlyWithinAFactorOfEightOfTheMedian)
{
    struct Case {
        const char* name;
        std::vector<std::int32_t> values;
        std::int64_t sum;
        std::int32_t count;
    };
    // For a median of 800 the open range is 100 to 6400, so 101 and 6399 pass; for 600 it is 75 to
    // 4800. The last sum, 6000000000, needs 64 bits.
    const Case cases[] = {
        {"all equal", {800, 800, 800, 800}, 3200, 4},
        {"the limits themselves are left out", {100, 800, 800, 6400, 800}, 2400, 3},
        {"just inside the limits", {101, 800, 800, 6399, 800}, 8900, 5},
        {"outliers on both sides", {1, 500, 600, 700, 1000000}, 1800, 3},
        {"a zero median keeps nothing", {0, 0, 0, 5}, 0, 0},
        {"negative intervals never pass", {-10, -10, -10}, 0, 0},
        {"large values do not overflow", {2000000000, 2000000000, 2000000000}, 6000000000, 3},
    };
    for (const auto& c : cases) {
        // The window is exactly as long as the case, so every starting 0 is overwritten and cannot
        // shift the median.
        UdtIntervalWindow window(static_cast<std::int32_t>(c.values.size()), 0);
        for (auto v : c.values)
            window.Push(v);
        std::int64_t sum = -1;
        std::int32_t count = -1;
        window.FilterAroundMedian(sum, count);
        EXPECT_EQ(sum, c.sum) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
    }
}

TEST(UdtIntervalWindowTest, PushOverwritesTheOldestEntry)
{
    UdtIntervalWindow window(3, 1000);
    EXPECT_EQ(window.Size(), 3);
    for (std::int32_t v : {10, 10, 10, 2000})
        window.Push(v); // the fourth replaces the first
    std::int64_t sum = 0;
    std::int32_t count = 0;
    // The window holds 10, 10 and 2000; with a median of 10 the upper limit is 80, so 2000 is left
    // out.
    window.FilterAroundMedian(sum, count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(sum, 20);
}

using UdtPacketTimeWindowTest = WindowTest;

TEST_F(UdtPacketTimeWindowTest, ANewWindowReportsItsStartingEstimates)
{
    UdtPacketTimeWindow window(16, 64);
    // The arrival window's start values measured nothing: no speed, rather
    // than one packet a second.
    EXPECT_EQ(window.GetPacketReceiveSpeed(), 0);
    EXPECT_EQ(window.GetBandwidth(), 1000);
    EXPECT_EQ(window.GetMinPacketSendInterval(), 1000000);
}

TEST_F(UdtPacketTimeWindowTest, ReceiveSpeedComesFromTheArrivalGaps)
{
    struct Case {
        const char* name;
        std::vector<int> gaps;
        std::int32_t speed;
    };
    // An estimate needs more than 8 of the 16 entries near the median. The 270000 us pause is
    // filtered out: among 9 gaps it leaves 8 and no speed, among 10 it leaves 9 and 1000000 / 12,
    // rounded up to 83334.
    const Case cases[] = {
        {"steady 100 us", Repeat(16, 100), 10000},
        {"steady 3 us rounds up", Repeat(16, 3), 333334},
        {"9 of 16 agree", Join(Repeat(9, 100), Repeat(7, 10000)), 10000},
        {"only 8 of 16 agree", Join(Repeat(8, 100), Repeat(8, 10000)), 0},
        {"a zero median is no estimate", Join(Repeat(15, 0), Repeat(1, 1)), 0},
        // Entries no arrival wrote are no measurement, whatever they hold.
        {"3 measured gaps", Repeat(3, 12), 0},
        {"8 measured gaps", Repeat(8, 100), 0},
        {"9 measured gaps", Repeat(9, 100), 10000},
        {"9 slow gaps beside the start values", Repeat(9, 200000), 5},
        {"a pause among 9 measured gaps", Join(Repeat(3, 12), Join(Repeat(1, 270000), Repeat(5, 12))), 0},
        {"a pause among 10 measured gaps", Join(Repeat(3, 12), Join(Repeat(1, 270000), Repeat(6, 12))), 83334},
    };
    for (const auto& c : cases) {
        // The clock runs on across cases, but a new window starts its first gap from this moment.
        UdtPacketTimeWindow window(16, 64);
        ArriveAfter(clock_, window, c.gaps);
        EXPECT_EQ(window.GetPacketReceiveSpeed(), c.speed) << c.name;
    }
}

TEST_F(UdtPacketTimeWindowTest, TheFirstGapCountsFromConstruction)
{
    UdtPacketTimeWindow window(16, 64);
    clock_.AdvanceMicroseconds(250);
    window.OnPacketArrival();
    ArriveAfter(clock_, window, Repeat(15, 250));
    EXPECT_EQ(window.GetPacketReceiveSpeed(), 4000);
}

TEST_F(UdtPacketTimeWindowTest, BandwidthComesFromTheProbePairGaps)
{
    struct Case {
        const char* name;
        int pairs;
        int gapUs;
        std::int32_t bandwidth;
    };
    // One 50 us pair leaves the starting 1000 unchanged, as the other 63 entries still decide the
    // median.
    const Case cases[] = {
        {"a full window of 50 us pairs", 64, 50, 20000},
        {"one pair among the starting values", 1, 50, 1000},
        {"gaps of 0 give no estimate", 64, 0, 0},
    };
    for (const auto& c : cases) {
        UdtPacketTimeWindow window(16, 64);
        for (int i = 0; i < c.pairs; ++i) {
            // The pause before the first probe must not count: 20000 is 1000000 / 50, from the gap
            // inside the pair alone.
            clock_.AdvanceMicroseconds(1000);
            window.OnProbe1Arrival();
            clock_.AdvanceMicroseconds(c.gapUs);
            window.OnProbe2Arrival();
        }
        EXPECT_EQ(window.GetBandwidth(), c.bandwidth) << c.name;
    }
}

TEST(UdtPacketTimeWindowSendTest, KeepsTheSmallestPositiveSendInterval)
{
    UdtPacketTimeWindow window;
    // The differences are 500, 200, 0, -100 and 900; the repeated and the backward time are passed
    // over, leaving 200.
    for (std::int64_t t : {1000, 1500, 1700, 1700, 1600, 2500})
        window.OnPacketSent(t);
    EXPECT_EQ(window.GetMinPacketSendInterval(), 200);
}
