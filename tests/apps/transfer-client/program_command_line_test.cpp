// DornavellCopy as a process, where it ends before it connects: the banner,
// the usage text and the command-line errors, each on its stream, and the
// exit code.
#include "apps/transfer-client/usage.h"
#include "core/common/rpc/version.h"
#include "dornavell_copy_run.h"
#include "support/command_line_words.h"
#include "support/private_network.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TransferClientTest::ProcessEnd;
using TransferClientTest::RunDornavellCopy;
using TestSupport::Words;
using Veltrane::Applications::DornavellCopy::UsageText;

const std::string Banner = Veltrane::Core::Common::Rpc::FormatVersionBanner("DornavellCopy") + "\n";

struct StreamsCase {
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
};

TEST(DornavellCopyCommandLine, EndsBeforeConnectingWithItsTextsOnTheirStreams)
{
    TestSupport::TempDir folder;
    const std::string program = DORNAVELL_COPY_PATH;
    const std::vector<StreamsCase> cases = {
        // The banner whatever the options would have said, then the usage.
        {{}, Banner + UsageText(), ""},
        {{"-h"}, UsageText(), ""},
        {{"-r", "--help", ".", "u@h:/x"}, UsageText(), ""},
        {{"-?", "--nobanner"}, UsageText(), ""},
        // The parser's message with the program's name as it was invoked.
        {{"--bogus", ".", "u@h:/x"}, UsageText(), program + ": unrecognized option '--bogus'\n"},
        {{".", "u@h:/x", "-password"}, UsageText(), program + ": option '--password' requires an argument\n"},
        {{"-rq", ".", "u@h:/x"}, UsageText(), program + ": invalid option -- 'q'\n"},
        // Errors of the command line: their line only, no banner.
        {{"a", "b"}, "", "Cannot determine copy direction, must have remote and local arguments.\n"},
        {{"--udpMtu", "100", ".", "u@h:/x"}, "", "UDP MTU value must be in the range [1024, 9000]\n"},
        {{"--list", "."}, "", "List remote files: Must specify a remote path with a host.\n"},
        {{"--watchFolder", folder / "missing", "u@h:/x"}, "",
         "7: The specified local watch folder does not exist.\n"},
        {{".", "u@h:/x", "--", "-r"}, "",
         "Trailing file/directory list appears to contain an option argument that starts with a hyphen.  All "
         "options must precede the file/directory arguments.\n"},
        {{folder / "missing", "u@h:/x"}, "", "Transfer: Source does not exist: \"" + (folder / "missing") + "\"\n"},
        // Option values the option refuses in its own words.
        {{"--bwlimit", "0", ".", "u@h:/x"}, "", "Bandwidth limit cannot be zero.\n"},
        {{"--bwlimit", "abc", ".", "u@h:/x"}, "", "Bandwidth limit is not a number: abc\n"},
        {{"--socketBuffer", "abc", ".", "u@h:/x"}, "",
         "Socket buffer size too large. Default is 32, zero means 'unspecified'.\n"},
        // Failures that are no errors of the user show one fixed sentence;
        // with -v the cause is traced before it.
        {{"host:c:/x", "."}, "", "Unexpected error, please contact technical support.\n"},
        {{"-v", "host:c:/x", "."}, "Unexpected error: Invalid use of (Windows/Samba) drive letter in this context.\n",
         "Unexpected error, please contact technical support.\n"},
        {{"host:c:/x", ".", "--verbose"},
         "Unexpected error: Invalid use of (Windows/Samba) drive letter in this context.\n",
         "Unexpected error, please contact technical support.\n"},
    };
    for (const auto& c : cases) {
        const ProcessEnd run = RunDornavellCopy(c.arguments, folder.Path());
        EXPECT_EQ(run.exitCode, 1) << Words(c.arguments);
        EXPECT_EQ(run.output, c.out) << Words(c.arguments);
        EXPECT_EQ(run.errors, c.err) << Words(c.arguments);
    }
}

TEST(DornavellCopyCommandLine, PosixlyCorrectEndsTheOptionsAtTheFirstOperand)
{
    // Without it the run goes on to connect: to nobody, in a network of
    // the test's own.
    TestSupport::EnterPrivateNetwork();
    TestSupport::TempDir folder;
    const std::vector<std::string> arguments = {"--password", "pw", ".", "-r", "u@127.0.0.1:/x"};
    {
        TestSupport::ScopedEnvironment posixlyCorrect("POSIXLY_CORRECT", "1");
        EXPECT_EQ(RunDornavellCopy(arguments, folder.Path()).errors,
                  "Trailing file/directory list appears to contain an option argument that starts with a hyphen.  "
                  "All options must precede the file/directory arguments.\n");
    }
    TestSupport::ScopedEnvironment permuting("POSIXLY_CORRECT", nullptr);
    EXPECT_EQ(RunDornavellCopy(arguments, folder.Path()).errors,
              "Unexpected error, please contact technical support.\n");
}

} // namespace
