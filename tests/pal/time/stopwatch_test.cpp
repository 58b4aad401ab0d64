/*
 * Checks a stopwatch that adds up running periods in whole microseconds. Most tests pass it a
 * clock function reading a global time point, so they can move time exactly and without waiting;
 * the last one uses the real steady clock.
 */
#include "pal/time/stopwatch.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using Pal::Time::Stopwatch;

// A steady clock the tests move by hand.
std::chrono::steady_clock::time_point fakeNow{};
// A plain function, because the stopwatch is given its address; the current time therefore has to
// live in a global.
std::chrono::steady_clock::time_point ReadFakeClock()
{
    return fakeNow;
}

class StopwatchOnFakeClock : public ::testing::Test {
protected:
    // Resets the shared clock before each test. The start at 1000 s leaves room to move it
    // backwards.
    void SetUp() override { fakeNow = std::chrono::steady_clock::time_point{} + 1000s; }
    static void Advance(std::chrono::nanoseconds by) { fakeNow += by; }
};

TEST_F(StopwatchOnFakeClock, NewStopwatchIsStoppedAtZero)
{
    Stopwatch stopwatch(&ReadFakeClock);
    Advance(5s);
    EXPECT_FALSE(stopwatch.IsRunning());
    EXPECT_EQ(stopwatch.ElapsedMicroseconds(), 0);
    EXPECT_EQ(stopwatch.ElapsedMilliseconds(), 0);
    EXPECT_EQ(stopwatch.ElapsedSeconds(), 0);
}

TEST_F(StopwatchOnFakeClock, UnitsTruncateTheSameElapsedTime)
{
    auto stopwatch = Stopwatch::StartNew(&ReadFakeClock);
    EXPECT_TRUE(stopwatch.IsRunning());
    // One nanosecond short of two seconds: each unit must cut off, giving 1999999, 1999 and 1, and
    // not round up.
    Advance(1999999999ns);
    stopwatch.Stop();
    EXPECT_EQ(stopwatch.ElapsedMicroseconds(), 1999999);
    EXPECT_EQ(stopwatch.ElapsedMilliseconds(), 1999);
    EXPECT_EQ(stopwatch.ElapsedSeconds(), 1);
    Advance(10s);
    EXPECT_EQ(stopwatch.ElapsedMicroseconds(), 1999999) << "a stopped stopwatch does not move";
}

// Each period of 1500 ns counts as 1 microsecond, which makes 2. Adding the raw times first would
// give 3000 ns, or 3.
TEST_F(StopwatchOnFakeClock, EachRunningPeriodIsTruncatedOnItsOwn)
{
    Stopwatch stopwatch(&ReadFakeClock);
    for (int period = 0; period < 2; ++period) {
        stopwatch.Start();
        Advance(1500ns);
        stopwatch.Stop();
    }
    EXPECT_EQ(stopwatch.ElapsedMicroseconds(), 2);
}

// 3 ms and 4 ms count; the 100 ms between them do not.
TEST_F(StopwatchOnFakeClock, PausesBetweenStopAndStartAreNotCounted)
{
    Stopwatch stopwatch(&ReadFakeClock);
    stopwatch.Start();
    Advance(3ms);
    stopwatch.Stop();
    Advance(100ms);
    stopwatch.Start();
    Advance(4ms);
    EXPECT_EQ(stopwatch.ElapsedMilliseconds(), 7) << "read while running";
    EXPECT_TRUE(stopwatch.IsRunning()) << "reading does not stop it";
    stopwatch.Stop();
    EXPECT_EQ(stopwatch.ElapsedMilliseconds(), 7);
}

// A start while running changes nothing, so 2 + 3 = 5 ms. Had the start point moved, the result
// would be 3.
TEST_F(StopwatchOnFakeClock, SecondStartKeepsTheStartPoint)
{
    Stopwatch stopwatch(&ReadFakeClock);
    stopwatch.Start();
    Advance(2ms);
    stopwatch.Start();
    Advance(3ms);
    EXPECT_EQ(stopwatch.ElapsedMilliseconds(), 5);
}

TEST_F(StopwatchOnFakeClock, RestartAndResetDiscardTheElapsedTime)
{
    Stopwatch stopwatch(&ReadFakeClock);
    stopwatch.Start();
    Advance(9ms);
    stopwatch.Restart();
    EXPECT_TRUE(stopwatch.IsRunning());
    EXPECT_EQ(stopwatch.ElapsedMicroseconds(), 0);
    Advance(2ms);
    EXPECT_EQ(stopwatch.ElapsedMilliseconds(), 2);

    stopwatch.Reset();
    EXPECT_FALSE(stopwatch.IsRunning());
    Advance(2ms);
    EXPECT_EQ(stopwatch.ElapsedMicroseconds(), 0);
}

// The clock goes 5 ms backwards while the stopwatch runs, and the total must stay at zero instead
// of becoming -5000.
TEST_F(StopwatchOnFakeClock, StopNeverLeavesANegativeTotal)
{
    Stopwatch stopwatch(&ReadFakeClock);
    stopwatch.Start();
    Advance(-5ms);
    stopwatch.Stop();
    EXPECT_EQ(stopwatch.ElapsedMicroseconds(), 0);
}

TEST_F(StopwatchOnFakeClock, CopiesRunOnTheirOwn)
{
    auto original = Stopwatch::StartNew(&ReadFakeClock);
    Advance(1ms);
    // Copied while running, so the copy has the same start point and goes on counting after the
    // original stops.
    Stopwatch copy = original;
    original.Stop();
    Advance(1ms);
    EXPECT_EQ(original.ElapsedMilliseconds(), 1);
    EXPECT_EQ(copy.ElapsedMilliseconds(), 2);
}

TEST(Stopwatch, DefaultClockIsTheSteadyClock)
{
    // Read before the start, and again after the stop, to form an upper limit that holds however
    // late the sleep wakes up.
    const auto before = std::chrono::steady_clock::now();
    auto stopwatch = Stopwatch::StartNew();
    std::this_thread::sleep_for(5ms);
    stopwatch.Stop();
    const auto outer = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before);
    EXPECT_GE(stopwatch.ElapsedMicroseconds(), 5000);
    EXPECT_LE(stopwatch.ElapsedMicroseconds(), outer.count());
}

} // namespace
