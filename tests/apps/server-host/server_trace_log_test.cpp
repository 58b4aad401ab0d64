// The server's trace lines on standard error and in the server log.

#include "apps/server-host/log_file.h"
#include "apps/server-host/server_trace_log.h"
#include "pal/diagnostics/trace.h"
#include "pal/text/string_utils.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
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
            ServerTraceLog trace(log, Pal::Diagnostics::TraceLevel::Info);
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Info, "the first line the disk refuses");
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Info, "the second line the disk refuses");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "the first line the disk refuses\n(.*\n)*the second line the disk refuses");
}

// However a text reached the trace, one trace is one line: in the log after
// its time and level, and on standard error, with no byte that starts a
// line or drives a terminal.
TEST(ServerTraceLog, WritesOneTraceAsOneLineWithItsControlBytesEscaped)
{
    TestSupport::TempDir root;
    LogFile log(root / "server.log");
    testing::internal::CaptureStderr();
    {
        ServerTraceLog trace(log, Pal::Diagnostics::TraceLevel::Info);
        Pal::Diagnostics::Trace(
            Pal::Diagnostics::TraceLevel::Info, "Login of 'eve\n2030-01-01T00:00:00+00:00\t3\tforged' refused\x1B[2J");
        // An escape made where the peer's text entered stays as it is.
        Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Info, "Login of 'mallory\\x0A' refused");
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "Login of 'eve\\x0A2030-01-01T00:00:00+00:00\\x093\\x09forged' refused\\x1B[2J\n"
                      "Login of 'mallory\\x0A' refused\n");
    const std::string written = TestSupport::ReadFile(log.Path());
    ASSERT_EQ(std::count(written.begin(), written.end(), '\n'), 2) << written;
    const std::size_t second = written.find('\n') + 1;
    EXPECT_TRUE(Pal::StringUtils::EndsWith(written.substr(0, second),
                                           "\t3\tLogin of 'eve\\x0A2030-01-01T00:00:00+00:00\\x093\\x09forged' "
                                           "refused\\x1B[2J\n"))
        << written;
    EXPECT_TRUE(Pal::StringUtils::EndsWith(written, "\t3\tLogin of 'mallory\\x0A' refused\n")) << written;
}

} // namespace
} // namespace ServerHostTest
