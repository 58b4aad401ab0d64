#include "tests/udt/udt_test_support.h"
#include "udt/clock.h"
#include "udt/ticker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace {

using Udt::Ticker;
using Udt::UdtClock;
using Udt::UdtClockOverride;
using Udt::UdtManualClock;

TEST(UdtClock, TransportReadsTheSteadyClockByDefault)
{
    const std::int64_t before = UdtClock::Steady().GetTicks();
    const std::int64_t ticks = Ticker::GetTicks();
    const std::int64_t after = UdtClock::Steady().GetTicks();
    EXPECT_LE(before, ticks);
    EXPECT_LE(ticks, after);
    const std::int64_t microseconds = Ticker::GetTime();
    EXPECT_LE(microseconds, UdtClock::Steady().GetTicks() / 1000);
}

// Every clock a test puts in force lives as long as the process and may be
// read from any thread: the transport threads of earlier tests (the
// collector, the workers of ports it has not released yet) read whatever
// clock is in force, and may still hold it when the test ends.
UdtManualClock& LastingManualClock(int which, std::int64_t startNanoseconds)
{
    static UdtManualClock* const clocks[] = {new UdtManualClock, new UdtManualClock};
    clocks[which]->SetTicks(startNanoseconds);
    return *clocks[which];
}

TEST(UdtClock, OverrideReplacesTheClockAndNests)
{
    UdtManualClock& outer = LastingManualClock(0, 5'000'999);
    UdtManualClock& inner = LastingManualClock(1, 77'000);
    {
        UdtClockOverride outerScope(outer);
        EXPECT_EQ(Ticker::GetTicks(), 5'000'999);
        EXPECT_EQ(Ticker::GetTime(), 5'000); // truncated microseconds
        {
            UdtClockOverride innerScope(inner);
            EXPECT_EQ(Ticker::GetTicks(), 77'000);
        }
        outer.AdvanceMilliseconds(2);
        EXPECT_EQ(Ticker::GetTicks(), 7'000'999);
    }
    EXPECT_EQ(&UdtClock::Current(), &UdtClock::Steady());
}

TEST(UdtManualClock, AdvancesOnlyWhenTold)
{
    UdtManualClock clock(0);
    EXPECT_EQ(clock.GetTicks(), 0);
    clock.AdvanceMicroseconds(3);
    clock.AdvanceNanoseconds(4);
    EXPECT_EQ(clock.GetTicks(), 3004);
    clock.SetTicks(42);
    EXPECT_EQ(clock.GetTicks(), 42);
}

TEST(Ticker, SleepToAPastTargetReturnsAtOnce)
{
    UdtTest::StoppedClock clock;
    Ticker ticker;
    ticker.SleepTo(Ticker::GetTicks() - 1);
    ticker.SleepTo(Ticker::GetTicks());
    SUCCEED();
}

TEST(Ticker, SleepToEndsWhenTheClockReachesTheTarget)
{
    UdtTest::StoppedClock clock;
    Ticker ticker;
    const std::int64_t target = Ticker::GetTicks() + 1'000'000'000;
    auto sleeper = std::async(std::launch::async, [&] { ticker.SleepTo(target); });
    EXPECT_EQ(sleeper.wait_for(std::chrono::milliseconds(5)), std::future_status::timeout);
    clock.AdvanceMilliseconds(1000);
    ticker.Tick();
    EXPECT_EQ(sleeper.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(Ticker, InterruptEndsASleep)
{
    UdtTest::StoppedClock clock;
    Ticker ticker;
    const std::int64_t target = Ticker::GetTicks() + 1'000'000'000;
    auto sleeper = std::async(std::launch::async, [&] { ticker.SleepTo(target); });
    // The interrupt may come before the sleeper has stored its target; repeat until it lands.
    for (int i = 0; i < 10'000 && sleeper.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready; ++i)
        ticker.Interrupt();
    EXPECT_EQ(sleeper.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

// A clock whose time passes only while the test's thread waits on it: each
// wait is recorded and takes exactly as long as it asked for; the hook, run
// during the wait, plays what other threads do meanwhile. Every other
// thread (transport threads of earlier tests among them) reads and waits
// on the steady clock, untouched by the script.
class ScriptedClock final : public UdtClock {
public:
    // The one scripted clock, made afresh for the calling thread.
    static ScriptedClock& ForThisThread()
    {
        static ScriptedClock* const clock = new ScriptedClock;
        clock->now_ = 5'000'000'000;
        clock->waits_.clear();
        clock->duringWait_ = nullptr;
        clock->owner_.store(std::this_thread::get_id());
        return *clock;
    }

    std::int64_t GetTicks() const override { return Scripted() ? now_ : Steady().GetTicks(); }
    // The script runs without the caller's lock, as others do while a real
    // wait has given it up; the analysis cannot follow a lock handed in.
    void WaitFor(std::condition_variable& condition, Pal::Threading::UniqueLock& lock,
        std::int64_t nanoseconds) const override NO_THREAD_SAFETY_ANALYSIS
    {
        if (!Scripted()) {
            Steady().WaitFor(condition, lock, nanoseconds);
            return;
        }
        waits_.push_back(nanoseconds);
        now_ += nanoseconds;
        if (duringWait_) {
            lock.unlock();
            duringWait_(waits_.size());
            lock.lock();
        }
    }

    // The script; the owner's alone.
    mutable std::int64_t now_ = 0;
    mutable std::vector<std::int64_t> waits_;
    std::function<void(std::size_t)> duringWait_;

private:
    bool Scripted() const { return std::this_thread::get_id() == owner_.load(); }

    std::atomic<std::thread::id> owner_{std::thread::id()};
};

TEST(Ticker, SleepToWaitsUntilTheTargetOrTheSliceWhicheverIsSooner)
{
    struct Case {
        const char* name;
        std::int64_t ahead;
        std::vector<std::int64_t> waits;
    };
    const Case cases[] = {
        {"10 us away", 10'000, {10'000}},
        {"exactly one slice", 1'000'000, {1'000'000}},
        {"two and a half slices", 2'500'000, {1'000'000, 1'000'000, 500'000}},
        {"in the past", -5, {}},
    };
    for (const auto& c : cases) {
        ScriptedClock& clock = ScriptedClock::ForThisThread();
        UdtClockOverride scope(clock);
        Ticker ticker;
        const std::int64_t target = clock.now_ + c.ahead;
        ticker.SleepTo(target);
        EXPECT_EQ(clock.waits_, c.waits) << c.name;
        EXPECT_GE(clock.now_, target) << c.name;
    }
}

TEST(Ticker, InterruptDuringAWaitEndsTheSleep)
{
    ScriptedClock& clock = ScriptedClock::ForThisThread();
    UdtClockOverride scope(clock);
    Ticker ticker;
    clock.duringWait_ = [&](std::size_t wait) {
        if (wait == 2)
            ticker.Interrupt();
    };
    ticker.SleepTo(clock.now_ + 10'000'000);
    EXPECT_EQ(clock.waits_.size(), 2u);
}

TEST(Ticker, AnInterruptBetweenTheLookAndTheSleepIsNotLost)
{
    ScriptedClock& clock = ScriptedClock::ForThisThread();
    UdtClockOverride scope(clock);
    Ticker ticker;
    // The sleeper reads the count, then looks at its schedule; meanwhile an
    // earlier time comes in and interrupts before the sleep has begun.
    const std::uint64_t seen = ticker.GetInterruptCount();
    ticker.Interrupt();
    ticker.SleepTo(clock.now_ + 10'000'000, seen);
    EXPECT_TRUE(clock.waits_.empty());
    // A count read after the interrupt sleeps the whole way.
    ticker.SleepTo(clock.now_ + 2'000'000, ticker.GetInterruptCount());
    EXPECT_EQ(clock.waits_.size(), 2u);
}

TEST(Ticker, EventWaitIsBounded)
{
    Ticker::TriggerEvent(); // no waiter: nothing to wake
    const auto start = std::chrono::steady_clock::now();
    Ticker::WaitForEvent();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

} // namespace
