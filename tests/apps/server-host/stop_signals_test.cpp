// SIGINT and SIGTERM as the run command takes them: the first asks for a
// clean stop, a second while it stops ends the process at once.

#include "apps/server-host/stop_signals.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace ServerHostTest {
namespace {

using Veltrane::Applications::ServerHost::StopSignals;

TEST(StopSignals, WaitAnswersTheSignalThatCame)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        StopSignals signals;
        // Sent to this thread, where it is blocked: it waits for Wait.
        ::raise(signal);
        EXPECT_EQ(signal, signals.Wait());
    }
}

TEST(StopSignals, RunsTheStopToItsEndAndPassesItsFailureOn)
{
    StopSignals signals;
    bool ran = false;
    signals.RunUnlessSignalled([&ran] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_THROW(signals.RunUnlessSignalled([] { throw std::runtime_error("UDP::Listen failed"); }),
                 std::runtime_error);
}

TEST(StopSignalsDeathTest, ASecondSignalWhileTheServerStopsEndsTheProcessAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            StopSignals signals;
            signals.RunUnlessSignalled([] {
                ::kill(::getpid(), SIGTERM);
                std::this_thread::sleep_for(std::chrono::seconds(30));
            });
        },
        testing::ExitedWithCode(1), "veltrane-server: stopped at once by a second signal");
}

} // namespace
} // namespace ServerHostTest
