// The server's trace lines on standard error and in the server log.

#include "apps/server-host/log_file.h"
#include "apps/server-host/server_trace_log.h"
#include "pal/diagnostics/trace.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

namespace ServerHostTest {
namespace {

using namespace Veltrane::Applications::ServerHost;

// A failed write of the log traces itself, and that trace comes back to the
// log it failed in: it must end on standard error, not wait for the lock of
// the write that raised it.
TEST(ServerTraceLogDeathTest, AFullDiskLeavesTheLineOnStandardErrorAndTracingGoesOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A hang ends as a kill by SIGALRM, not as a test that never ends.
            ::alarm(10);
            LogFile log("/dev/full");
            ServerTraceLog trace(log, 3);
            Pal::Diagnostics::Trace(3, "the first line the disk refuses");
            Pal::Diagnostics::Trace(3, "the second line the disk refuses");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "the first line the disk refuses\n(.*\n)*the second line the disk refuses");
}

} // namespace
} // namespace ServerHostTest
