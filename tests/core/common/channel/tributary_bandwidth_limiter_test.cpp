#include "core/common/channel/tributary_bandwidth_limiter.h"

#include <gtest/gtest.h>

#include <vector>

namespace Veltrane::Core::Common::Channel {
namespace {

using Pal::Time::SystemTimeSinceEpoch;

// A limiter on a clock that only the pauses move.
struct Limiter {
    Limiter()
        : limiter([this] { return SystemTimeSinceEpoch(now); },
                  [this](std::int64_t milliseconds) {
                      pauses.push_back(milliseconds);
                      now += milliseconds;
                  })
    {
    }

    std::int64_t now = 1000000;
    std::vector<std::int64_t> pauses;
    TributaryBandwidthLimiter limiter;
};

TEST(TributaryBandwidthLimiter, OffersWhatTheLimitAllowsIn100Milliseconds)
{
    Limiter t;
    t.limiter.BeginChunk(33554432);
    EXPECT_EQ(t.limiter.GetWriteSize(100000000, SystemTimeSinceEpoch(t.now), 33554432), 1253376);
    // Within five seconds a new chunk offers itself whole ...
    t.limiter.BeginChunk(33554432);
    EXPECT_EQ(t.limiter.GetWriteSize(100000000, SystemTimeSinceEpoch(t.now + 4999), 33554432), 33554432);
    // ... and after them the size is recomputed.
    EXPECT_EQ(t.limiter.GetWriteSize(8000000, SystemTimeSinceEpoch(t.now + 5000), 33554432), 102400);
    EXPECT_EQ(t.limiter.GetWriteSize(8000000, SystemTimeSinceEpoch(t.now + 5000), 1000), 1000);
    EXPECT_EQ(t.limiter.GetWriteSize(0, SystemTimeSinceEpoch(t.now), 777), 777);
}

TEST(TributaryBandwidthLimiter, LimitsBelow1000BitsStillMakeProgress)
{
    for (const std::int64_t limit : {1, 999, 1000}) {
        Limiter t;
        t.limiter.BeginChunk(65536);
        EXPECT_EQ(t.limiter.GetWriteSize(limit, SystemTimeSinceEpoch(t.now), 65536), 4096) << limit;
        t.limiter.ThrottleAfterWrite(limit, true, 4096, SystemTimeSinceEpoch(t.now), 0);
        ASSERT_EQ(t.pauses.size(), 1u);
        EXPECT_EQ(t.pauses[0], 2000) << limit;
    }
}

TEST(TributaryBandwidthLimiter, PausesUntilTheBytesFitTheLimit)
{
    struct Case {
        std::int64_t took;
        std::vector<std::int64_t> pauses;
    };
    for (const Case& c : {Case{100, {900}}, Case{999, {1}}, Case{1000, {}}, Case{1500, {}}}) {
        Limiter t;
        const SystemTimeSinceEpoch t0(t.now);
        t.now += c.took;
        t.limiter.ThrottleAfterWrite(8000000, true, 1000000, t0, c.took);
        EXPECT_EQ(t.pauses, c.pauses) << c.took;
    }
}

TEST(TributaryBandwidthLimiter, NeverPausesLongerThanTwoSeconds)
{
    Limiter t;
    t.limiter.ThrottleAfterWrite(8000, true, 1000000, SystemTimeSinceEpoch(t.now), 0);
    EXPECT_EQ(t.pauses, std::vector<std::int64_t>{2000});
    // The schedule it is behind stays in the credit, within 200 ms.
    EXPECT_EQ(t.limiter.GetCredit(), -200);
}

TEST(TributaryBandwidthLimiter, CreditCarriesOverrunsIntoLaterPauses)
{
    Limiter t;
    const SystemTimeSinceEpoch t0(t.now);
    t.now += 1150; // 150 ms late for 1000 expected
    t.limiter.ThrottleAfterWrite(8000000, true, 1000000, t0, 1150);
    EXPECT_EQ(t.limiter.GetCredit(), 150);
    const SystemTimeSinceEpoch t1(t.now);
    t.now += 100;
    t.limiter.ThrottleAfterWrite(8000000, true, 1000000, t1, 100);
    EXPECT_EQ(t.pauses, std::vector<std::int64_t>{750});
}

TEST(TributaryBandwidthLimiter, DoesNothingWithoutALimitOrOnceStopped)
{
    Limiter t;
    t.limiter.ThrottleAfterWrite(0, true, 1000000, SystemTimeSinceEpoch(t.now), 0);
    t.limiter.ThrottleAfterWrite(8000000, false, 1000000, SystemTimeSinceEpoch(t.now), 0);
    EXPECT_TRUE(t.pauses.empty());
    EXPECT_EQ(t.limiter.GetCredit(), 0);
}

} // namespace
} // namespace Veltrane::Core::Common::Channel
