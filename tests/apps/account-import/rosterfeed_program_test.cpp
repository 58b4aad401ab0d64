// rosterfeed as a child process: its exit codes and messages, and what it
// leaves in its argument list, without a server to import into.

#include "pal/io/file_system.h"
#include "rosterfeed_run.h"
#include "support/child_process.h"
#include "support/command_line_words.h"
#include "support/private_network.h"
#include "support/scoped_environment.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using RosterfeedTest::RosterfeedPath;
using RosterfeedTest::RunRosterfeed;
using TestSupport::Words;

// The text ends in a newline of its own and Outcome puts another before "err:", which is why the
// expected results show an empty line between them.
const std::string Usage = "Usage: source_file --username name --password password [--replace] \n";

class RosterfeedProgram : public testing::Test {
protected:
    // The path lies below the folder that XDG_DATA_HOME names for the child, so a guard file of
    // the person running the tests is neither read nor changed.
    std::string GuardFile() const { return dataHome_ / "Qov/Veltrane/rosterfeed.temp"; }

    // First: the program always connects to port 30303, so no other test's
    // server may answer it.
    const bool privateNetwork_ = TestSupport::EnterPrivateNetwork();
    // The folder has to exist before the variable and the account path that are built from it.
    // Members are destroyed in reverse, so the folder goes after both.
    TestSupport::TempDir dataHome_;
    TestSupport::ScopedEnvironment userData_{"XDG_DATA_HOME", dataHome_.Path()};
    const std::string accounts_ = dataHome_ / "accounts.csv";
};

TEST_F(RosterfeedProgram, ExitCodesAndMessages)
{
    TestSupport::WriteFile(accounts_, "alice,4102444800,false,true,false,false,,,/Files/alice,pw\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string expected;
    };
    // These runs all end before an import could start: by help, by a missing value, by a bad
    // option or by an account file that cannot be opened. Usage goes to standard output even when
    // the exit code is 1, while exceptions go to standard error. Help wins over the unknown option
    // that follows it, and an empty password counts as none.
    const std::vector<Case> cases = {
        {{}, "exit 1\nout: " + Usage + "\nerr: "},
        {{"-h"}, "exit 0\nout: " + Usage + "\nerr: "},
        {{"--Help", "--bogus"}, "exit 0\nout: " + Usage + "\nerr: "},
        {{"/?"}, "exit 0\nout: " + Usage + "\nerr: "},
        // Something needed is missing: a failure, not a success.
        {{accounts_, "--username", "admin"}, "exit 1\nout: " + Usage + "\nerr: "},
        {{accounts_, "--username", "admin", "--password", ""}, "exit 1\nout: " + Usage + "\nerr: "},
        {{"--x", accounts_}, "exit 1\nout: \nerr: Exception: Unknown option: --x\n"},
        {{accounts_, "--username", "admin", "--PASSWORD"},
         "exit 1\nout: \nerr: Exception: Not enough arguments supplied for --PASSWORD\n"},
        {{"missing.csv", "--username", "admin", "--password", "pw"},
         "exit 1\nout: \nerr: Exception: Cannot open file: '\"missing.csv\"'\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunRosterfeed(c.arguments), c.expected) << Words(c.arguments);
    // None of the runs above may leave a guard file, or a later correct run could be skipped.
    EXPECT_FALSE(Pal::IO::FileSystem::IsFile(GuardFile()));
}

TEST_F(RosterfeedProgram, AServerThatIsDownFailsTheRunAndArmsNoGuard)
{
    TestSupport::WriteFile(accounts_, "alice,4102444800,false,true,false,false,,,/Files/alice,pw\n");
    const std::string end = RunRosterfeed({accounts_, "--username", "admin", "--password", "pw"});
    // Searching backwards from position 0 can match only at the start, so this compares the
    // beginning of the text and leaves the rest of the connection error open.
    EXPECT_EQ(end.rfind("exit 1\nout: \nerr: Exception: Connect to ", 0), 0u) << end;
    EXPECT_FALSE(Pal::IO::FileSystem::IsFile(GuardFile()));
    // The identifier of the tool is kept for the next run.
    EXPECT_TRUE(Pal::IO::FileSystem::IsFile(dataHome_ / "Qov/Veltrane/rosterfeed.applicationID"));
}

TEST_F(RosterfeedProgram, ThePasswordIsGoneFromTheArgumentListWhileItRuns)
{
    TestSupport::WriteFile(accounts_, "alice,4102444800,false,true,false,false,,,/Files/alice,pw\n");
    // The test accepts the connection and sends nothing on it, which gives a moment to look at the
    // program while it is running.
    TestSupport::SilentServer server;
    ASSERT_TRUE(server.IsListening());
    const std::string password = "the-password-in-argv";
    // The program is started without waiting for its end, unlike RunRosterfeed, since the argument
    // list can be read only while the process lives.
    TestSupport::ChildProcess program(RosterfeedPath(), {accounts_, "--username", "admin", "--password", password});
    ASSERT_GT(program.Pid(), 0);
    // It has read its arguments once it connects.
    ASSERT_TRUE(server.Accept(std::chrono::seconds(30)));
    const std::string commandLine = TestSupport::CommandLineOf(program.Pid());
    EXPECT_EQ(commandLine.find(password), std::string::npos);
    // The first four letters are looked for as well, to catch a wipe that clears only the later
    // part of the password.
    EXPECT_EQ(commandLine.find(password.substr(0, 4)), std::string::npos);
    // Arguments are separated by zero bytes in this text. Finding the option and its value next to
    // each other shows that the wipe left the other arguments alone.
    EXPECT_NE(commandLine.find(std::string("--username") + '\0' + "admin"), std::string::npos) << commandLine;
    EXPECT_NE(commandLine.find(accounts_), std::string::npos);
}

} // namespace
