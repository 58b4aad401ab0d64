/*
 * Checks a count of milliseconds since the epoch that refuses negative values, reads the system
 * clock and subtracts to a signed number.
 */
#include "pal/time/system_time_since_epoch.h"

#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Pal::Time::SystemTimeSinceEpoch;

TEST(SystemTimeSinceEpoch, RefusesNegativeCounts)
{
    EXPECT_EQ(TestSupport::FailureOf([] { SystemTimeSinceEpoch(-1); }),
              "Values since the epoch must by definition be non-negative.");
    // Zero is the smallest accepted count and also the default.
    EXPECT_EQ(SystemTimeSinceEpoch(0).Milliseconds(), 0);
    EXPECT_EQ(SystemTimeSinceEpoch().Milliseconds(), 0);
}

TEST(SystemTimeSinceEpoch, NowIsTheSystemClockInWholeMilliseconds)
{
    using namespace std::chrono;
    // Cuts to milliseconds as the tested value does; a finer reading could lie after it.
    const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const auto now = SystemTimeSinceEpoch::Now();
    const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_GE(now.Milliseconds(), before);
    EXPECT_LE(now.Milliseconds(), after);
}

TEST(SystemTimeSinceEpoch, DifferenceIsInMilliseconds)
{
    EXPECT_EQ(SystemTimeSinceEpoch(5250) - SystemTimeSinceEpoch(1000), 4250);
    // The difference may be negative, although neither operand can be.
    EXPECT_EQ(SystemTimeSinceEpoch(1000) - SystemTimeSinceEpoch(5250), -4250);
}

} // namespace
