#include "core/common/channel/throughput_meter.h"

#include <gtest/gtest.h>

#include <chrono>

using Veltrane::Core::Common::Channel::ThroughputMeter;

namespace {

// The meter's clock, moved by hand.
std::chrono::steady_clock::time_point scriptedNow{};

std::chrono::steady_clock::time_point ReadScriptedClock()
{
    return scriptedNow;
}

void Advance(std::chrono::milliseconds step)
{
    scriptedNow += step;
}

class ThroughputMeterTest : public ::testing::Test {
protected:
    static bool ResetClock()
    {
        scriptedNow = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        return true;
    }

    // The weights as the meter applies them.
    static double Smooth(double previous, double windowRate)
    {
        return windowRate * static_cast<double>(0.1f) + previous * static_cast<double>(0.9f);
    }

    bool clockReset_ = ResetClock(); // before the meter reads the clock
    ThroughputMeter meter{&ReadScriptedClock};
};

} // namespace

TEST_F(ThroughputMeterTest, SteadyFlowApproachesItsRateByOneTenthPerWindow)
{
    // 10,000,000 bytes per second, added every 500 ms.
    meter.AddBytes(5000000);
    const double expectedAfterWindow[] = {1000000.0, 1900000.0, 2710000.0};
    for (double expected : expectedAfterWindow) {
        Advance(std::chrono::milliseconds(500));
        meter.AddBytes(5000000);
        EXPECT_NEAR(meter.GetBytesPerSecond(), expected, 1.0);
    }
    for (int window = 0; window < 200; ++window) {
        Advance(std::chrono::milliseconds(500));
        meter.AddBytes(5000000);
    }
    EXPECT_NEAR(meter.GetBytesPerSecond(), 10000000.0, 1000.0);
}

TEST_F(ThroughputMeterTest, WindowShorterThanHalfASecondDoesNotClose)
{
    meter.AddBytes(1000);
    Advance(std::chrono::milliseconds(499));
    meter.AddBytes(1000);
    meter.Update();
    EXPECT_EQ(meter.GetBytesPerSecond(), 0.0);
    Advance(std::chrono::milliseconds(1));
    meter.Update();
    // 2000 bytes in 500 ms, weighted by one tenth.
    EXPECT_NEAR(meter.GetBytesPerSecond(), Smooth(0.0, 4000.0), 1e-6);
}

TEST_F(ThroughputMeterTest, IdleTimeKeepsTheRateUntilBytesCloseTheWindow)
{
    meter.AddBytes(5000000);
    Advance(std::chrono::milliseconds(500));
    meter.AddBytes(5000000);
    const double flowing = meter.GetBytesPerSecond();

    Advance(std::chrono::minutes(1));
    EXPECT_EQ(meter.GetBytesPerSecond(), flowing);
    meter.AddBytes(1);
    // The window's 5,000,000 bytes are spread over the whole minute.
    EXPECT_NEAR(meter.GetBytesPerSecond(), Smooth(flowing, 5000000.0 / 60.0), 1e-6);
}

TEST_F(ThroughputMeterTest, ResetClearsTheRateAndKeepsTheMeasuredTime)
{
    meter.AddBytes(5000000);
    Advance(std::chrono::milliseconds(500));
    meter.AddBytes(1000); // closes a window, so the rate is not 0
    ASSERT_GT(meter.GetBytesPerSecond(), 0.0);
    Advance(std::chrono::milliseconds(200));
    meter.Reset();
    EXPECT_EQ(meter.GetBytesPerSecond(), 0.0);

    // Time while reset does not count; the 200 ms before it do.
    Advance(std::chrono::seconds(30));
    meter.AddBytes(1000);
    Advance(std::chrono::milliseconds(299));
    meter.AddBytes(0);
    EXPECT_EQ(meter.GetBytesPerSecond(), 0.0);
    Advance(std::chrono::milliseconds(1));
    meter.AddBytes(0);
    // Only the bytes after the reset: 1000 in 500 ms.
    EXPECT_NEAR(meter.GetBytesPerSecond(), Smooth(0.0, 2000.0), 1e-6);
}
