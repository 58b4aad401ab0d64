#include "udt/cudtcc.h"

#include "tests/udt/udt_test_support.h"
#include "udt/ccc_factory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using Udt::CCC;
using Udt::CCCFactory;
using Udt::CUDTCC;
using Udt::IVirtualFactory;

namespace {

// The connection's inputs at set-up.
struct Inputs {
    std::int32_t mss = 1500;
    std::int32_t maxWindow = 25600;
    std::int32_t sendSequence = 1000;
    std::int32_t receiveRate = 0;
    std::int64_t rtt = 0;
    std::int32_t bandwidth = 0;
};

// Drives one CUDTCC on a clock that moves only when the test says so.
class CudtccTest : public ::testing::Test {
protected:
    void Start(const Inputs& setup, std::uint32_t seed = 1)
    {
        cc_ = std::make_unique<CUDTCC>(seed);
        cc_->SetSocketId(5);
        cc_->SetMss(setup.mss);
        cc_->SetMaxCongestionWindow(setup.maxWindow);
        cc_->SetSendCurrentSequence(setup.sendSequence);
        cc_->SetReceiveRate(setup.receiveRate);
        cc_->SetRtt(setup.rtt);
        cc_->SetBandwidth(setup.bandwidth);
        cc_->Init();
    }

    // One rate-control step later.
    void AckAfterStep(std::int32_t ack)
    {
        clock_.AdvanceMicroseconds(10000);
        cc_->OnAck(ack);
    }

    void Loss(std::int32_t first)
    {
        const std::int32_t list[] = {first};
        cc_->OnLoss(list, 1);
    }

    double Period() const { return cc_->GetPacketSendPeriod(); }
    double Window() const { return cc_->GetCongestionWindow(); }

    UdtTest::StoppedClock clock_;
    std::unique_ptr<CUDTCC> cc_;
};

// The period after one increase step from period p with the given increase.
double Increased(double p, double inc)
{
    return p * 10000.0 / (p * inc + 10000.0);
}

} // namespace

TEST_F(CudtccTest, InitStartsAtOnePacketPerMicrosecondWithSixteenInFlight)
{
    Start(Inputs{});
    EXPECT_EQ(Period(), 1.0);
    EXPECT_EQ(Window(), 16.0);
    EXPECT_EQ(cc_->GetAckPeriod(), 10000);
    EXPECT_EQ(cc_->GetAckInterval(), 0);
    EXPECT_FALSE(cc_->IsUserDefinedRto());
    EXPECT_EQ(cc_->GetRto(), -1);
}

TEST_F(CudtccTest, AtMostOneStepRunsPerRateControlInterval)
{
    Start(Inputs{});
    cc_->OnAck(1100); // at the same instant as Init
    EXPECT_EQ(Window(), 16.0);
    clock_.AdvanceMicroseconds(9999);
    cc_->OnAck(1100);
    EXPECT_EQ(Window(), 16.0);
    clock_.AdvanceMicroseconds(1);
    cc_->OnAck(1100);
    EXPECT_EQ(Window(), 16.0 + 101);
    clock_.AdvanceMicroseconds(5000);
    cc_->OnAck(1200);
    EXPECT_EQ(Window(), 16.0 + 101);
}

TEST_F(CudtccTest, SlowStartGrowsTheWindowByThePacketsAcknowledged)
{
    Start(Inputs{});
    AckAfterStep(1100);
    EXPECT_EQ(Window(), 117.0); // the length is inclusive
    AckAfterStep(1150);
    EXPECT_EQ(Window(), 117.0 + 51);
    EXPECT_EQ(Period(), 1.0);
    // An ACK that arrives out of order adds nothing.
    AckAfterStep(1120);
    EXPECT_EQ(Window(), 168.0);
    AckAfterStep(1160);
    EXPECT_EQ(Window(), 168.0 + 11);
}

TEST_F(CudtccTest, LeavingSlowStartSetsThePeriodFromTheReceiveRateOrTheRoundTrip)
{
    struct Case {
        const char* name;
        std::int32_t receiveRate;
        std::int64_t rtt;
        double periodBeforeIncrease;
    };
    const Case cases[] = {
        {"from the receive rate", 10000, 0, 100.0},
        {"from rtt and window", 0, 40000, (40000.0 + 10000.0) / 217.0},
        {"a negative rtt counts as zero", 0, -60000, 10000.0 / 217.0},
    };
    for (const auto& c : cases) {
        Inputs setup;
        setup.maxWindow = 200;
        setup.receiveRate = c.receiveRate;
        setup.rtt = c.rtt;
        Start(setup);
        AckAfterStep(1200); // 16 + 201 > 200
        EXPECT_EQ(Window(), 217.0) << c.name;
        // No bandwidth estimate: the same step adds the minimum increase.
        EXPECT_DOUBLE_EQ(Period(), Increased(c.periodBeforeIncrease, 0.01)) << c.name;
    }
}

TEST_F(CudtccTest, TheIncreaseFollowsTheSpareCapacity)
{
    Inputs setup;
    setup.maxWindow = 100;
    setup.receiveRate = 10000;
    setup.bandwidth = 90000;
    Start(setup);
    AckAfterStep(1200); // leaves slow start at 100 us, then steps:
    // spare 80000, capped at 90000 / 9 = 10000 because 100 > 1.0;
    // 10^ceil(log10(10000 * 1500 * 8)) * 1.5e-6 / 1500 = 1.0
    EXPECT_NEAR(Period(), 99.0099, 0.0001);
    const double afterFirst = Period();

    AckAfterStep(1300);
    EXPECT_DOUBLE_EQ(Window(), 10000 / 1000000.0 * 10000 + 16);
    EXPECT_DOUBLE_EQ(Period(), Increased(afterFirst, 1.0));
}

TEST_F(CudtccTest, IncreaseStepsCoverTheirCases)
{
    struct Case {
        const char* name;
        std::int32_t bandwidth;
        std::int32_t mss;
        double increase;
    };
    // After leaving slow start at 100 us (10000 packets/s), with the last
    // decrease period still 1.0, so the spare capacity is capped at a ninth.
    const Case cases[] = {
        {"no spare capacity", 10000, 1500, 0.01},
        {"a small spare gives the minimum", 10090, 1500, 0.01},   // spare 90: 90 * 1500 * 8 -> 10^7 * 1.5e-6 / 1500
        {"a ninth of 900000", 900000, 1500, 10.0},               // 100000 * 12000 = 1.2e9 -> 10^10
        {"an unknown segment size gives the minimum", 90000, 0, 0.01},
    };
    for (const auto& c : cases) {
        Inputs setup;
        setup.maxWindow = 100;
        setup.receiveRate = 10000;
        setup.bandwidth = c.bandwidth;
        setup.mss = c.mss;
        Start(setup);
        AckAfterStep(1200);
        EXPECT_DOUBLE_EQ(Period(), Increased(100.0, c.increase)) << c.name;
    }
}

TEST_F(CudtccTest, TheFirstStepAfterALossNeverRaisesTheRate)
{
    Inputs setup;
    setup.maxWindow = 100;
    setup.receiveRate = 10000;
    setup.bandwidth = 90000;
    Start(setup);
    AckAfterStep(1200);
    cc_->SetSendCurrentSequence(1300);
    Loss(1250);
    const double afterLoss = Period();
    EXPECT_DOUBLE_EQ(afterLoss, std::ceil(Increased(100.0, 1.0) * 1.125));

    AckAfterStep(1300);
    EXPECT_EQ(Period(), afterLoss);
    AckAfterStep(1300);
    EXPECT_LT(Period(), afterLoss);
}

TEST_F(CudtccTest, AFirstLossInSlowStartWithoutAReceiveRateLeavesThePacingToTheWindow)
{
    struct Case {
        const char* name;
        std::int64_t rtt;
        double windowBeforeLoss;
    };
    // The period becomes window / (rtt + 10000), a fraction of a
    // microsecond, which the new congestion period's decrease by 1.125
    // rounds up to 1 us. A window per round trip instead would pace a
    // sender one round trip old at 16 packets per 110 ms.
    const Case cases[] = {
        {"the first window", 0, 16.0},
        {"a grown window over a long round trip", 100000, 16.0 + 101},
    };
    for (const auto& c : cases) {
        Inputs setup; // receive rate 0
        setup.rtt = c.rtt;
        Start(setup);
        if (c.windowBeforeLoss > 16.0)
            AckAfterStep(1100);
        ASSERT_EQ(Window(), c.windowBeforeLoss) << c.name;
        Loss(1000);
        EXPECT_EQ(Period(), 1.0) << c.name;
        EXPECT_EQ(Window(), c.windowBeforeLoss) << c.name;
        // The first rate step after the loss sets the window from the
        // measured arrival rate.
        cc_->SetReceiveRate(8000);
        AckAfterStep(1200);
        EXPECT_DOUBLE_EQ(Window(), 8000 / 1000000.0 * (c.rtt + 10000) + 16) << c.name;
    }
}

TEST_F(CudtccTest, AFirstLossInSlowStartWithAReceiveRateOnlySetsThePeriod)
{
    Inputs setup;
    setup.receiveRate = 4000;
    setup.bandwidth = 90000;
    Start(setup);
    Loss(1000);
    EXPECT_EQ(Period(), 250.0);
    // No loss is noted, so the next step raises the rate.
    AckAfterStep(1100);
    EXPECT_LT(Period(), 250.0);
}

TEST_F(CudtccTest, ATimeOutEndsSlowStartOnlyOnce)
{
    struct Case {
        const char* name;
        std::int32_t receiveRate;
        std::int64_t rtt;
        double period;
    };
    const Case cases[] = {
        {"with a receive rate", 20000, 0, 50.0},
        {"without one: the window over rtt plus interval", 0, 30000, 16.0 / 40000.0},
    };
    for (const auto& c : cases) {
        Inputs setup;
        setup.receiveRate = c.receiveRate;
        setup.rtt = c.rtt;
        Start(setup);
        cc_->OnTimeout();
        EXPECT_DOUBLE_EQ(Period(), c.period) << c.name;
        cc_->SetReceiveRate(1000);
        cc_->OnTimeout();
        EXPECT_DOUBLE_EQ(Period(), c.period) << c.name;
        // Out of slow start the window no longer grows by the ACKs.
        AckAfterStep(1100);
        EXPECT_DOUBLE_EQ(Window(), 1000 / 1000000.0 * (c.rtt + 10000) + 16) << c.name;
    }
}

TEST_F(CudtccTest, LossesWithinOneCongestionPeriodDecreaseAtMostFiveTimes)
{
    Inputs setup;
    setup.receiveRate = 1000;
    Start(setup);
    cc_->OnTimeout(); // out of slow start at 1000 us
    cc_->SetSendCurrentSequence(2000);

    std::vector<double> periods;
    Loss(1500); // beyond the last decrease sequence: a new period
    periods.push_back(Period());
    for (int i = 0; i < 6; ++i) {
        Loss(1600); // not beyond the last decrease (now 2000)
        periods.push_back(Period());
    }
    // The first period's decrease spacing is 1: each of the next four
    // reports decreases, the sixth and seventh do not.
    const std::vector<double> expected = {1125, 1266, 1425, 1604, 1805, 1805, 1805};
    EXPECT_EQ(periods, expected);
}

TEST_F(CudtccTest, TheSpacingOfDecreasesIsRandomAndReplayableFromTheSeed)
{
    // Each congestion period sees six loss reports. The average count of
    // reports per period rises 0, 1, 2, 3, 4, 5, 5, and the spacing of each
    // period is a draw scaled to that average.
    const std::int32_t averages[] = {0, 1, 2, 3, 4, 5, 5};
    for (const std::uint32_t seed : {1u, 7u, 12345u, 4000000000u}) {
        Inputs setup;
        setup.receiveRate = 1000;
        Start(setup, seed);
        cc_->OnTimeout();

        std::mt19937 replay(seed);
        for (int k = 0; k < 7; ++k) {
            const double draw = static_cast<double>(replay() >> 1);
            const std::int32_t spacing = std::max(static_cast<std::int32_t>(std::ceil(averages[k] * draw / 2147483647.0)), 1);
            int expectedDecreases = 1;
            for (int nak = 2; nak <= 5; ++nak)
                expectedDecreases += nak % spacing == 0 ? 1 : 0;

            cc_->SetSendCurrentSequence(1000 * (k + 2) + 500);
            int decreases = 0;
            for (int report = 0; report < 6; ++report) {
                const double before = Period();
                Loss(1000 * (k + 2) + (report == 0 ? 0 : 1));
                decreases += Period() > before ? 1 : 0;
            }
            EXPECT_EQ(decreases, expectedDecreases) << "seed " << seed << " period " << k << " spacing " << spacing;
        }
    }
}

// A number more than a quarter of the sequence space before the last
// decrease compares as after it, so every report of one opens a new
// congestion period and decreases again. The period stops at one packet a
// minute instead of growing past any integer the pacing could hold.
TEST_F(CudtccTest, ThePeriodGrowsNoFurtherThanOnePacketAMinute)
{
    Inputs setup;
    setup.receiveRate = 1000;
    Start(setup);
    cc_->OnTimeout();
    cc_->SetSendCurrentSequence(0x50000000);
    for (int report = 0; report < 400; ++report)
        Loss(0x10000000);
    EXPECT_EQ(Period(), 60000000.0);
}

TEST_F(CudtccTest, AnEmptyLossReportChangesNothing)
{
    Start(Inputs{});
    cc_->OnLoss(nullptr, 1);
    const std::int32_t list[] = {1000};
    cc_->OnLoss(list, 0);
    AckAfterStep(1100);
    EXPECT_EQ(Window(), 117.0); // still in slow start
}

TEST_F(CudtccTest, ALossRangeStartsAtItsFirstNumber)
{
    Inputs setup;
    setup.receiveRate = 1000;
    Start(setup);
    cc_->OnTimeout();
    cc_->SetSendCurrentSequence(3000);
    // Bit 31 marks a range start; the range's first number is what counts.
    const std::int32_t range[] = {static_cast<std::int32_t>(0x80000000u | 1500u), 1600};
    cc_->OnLoss(range, 2);
    EXPECT_EQ(Period(), std::ceil(1000.0 * 1.125));
}

TEST(CccFactoryTest, MakesAndClonesTheRateControl)
{
    CCCFactory<CUDTCC> factory;
    const std::unique_ptr<CCC> made = factory.Create();
    EXPECT_NE(dynamic_cast<CUDTCC*>(made.get()), nullptr);
    const std::unique_ptr<IVirtualFactory> clone = factory.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(dynamic_cast<CCCFactory<CUDTCC>*>(clone.get()), nullptr);
    EXPECT_NE(dynamic_cast<CUDTCC*>(clone->Create().get()), nullptr);
}

namespace {

// An algorithm that sets its own acknowledgement and time-out policy.
class CustomCc : public CCC {
public:
    void Init() override
    {
        SetAckTimer(25000);
        SetAckInterval(8);
        SetRto(500000);
        const char bytes[] = {1, 2, 3};
        SetUserParameter(bytes, 3);
    }
    std::size_t ParameterSize() const { return userParameter_.size(); }
};

} // namespace

TEST(CccTest, TheBaseIgnoresEveryEventAndCustomAlgorithmsSetTheirPolicy)
{
    CCC base;
    base.Init();
    base.OnAck(5);
    base.OnTimeout();
    EXPECT_EQ(base.GetPacketSendPeriod(), 1.0);
    EXPECT_EQ(base.GetCongestionWindow(), 16.0);
    EXPECT_EQ(base.GetAckPeriod(), 0);

    CustomCc custom;
    custom.Init();
    EXPECT_EQ(custom.GetAckPeriod(), 10000); // never longer than the SYN interval
    EXPECT_EQ(custom.GetAckInterval(), 8);
    EXPECT_TRUE(custom.IsUserDefinedRto());
    EXPECT_EQ(custom.GetRto(), 500000);
    EXPECT_EQ(custom.ParameterSize(), 3u);
}
