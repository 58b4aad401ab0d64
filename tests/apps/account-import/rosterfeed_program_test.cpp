// rosterfeed as a child process: its exit codes and messages, and what it
// leaves in its argument list, without a server to import into.

#include "pal/io/file_system.h"
#include "rosterfeed_run.h"
#include "support/child_process.h"
#include "support/command_line_words.h"
#include "support/private_network.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using RosterfeedTest::RosterfeedPath;
using RosterfeedTest::RunRosterfeed;
using TestSupport::Words;

const std::string Usage = "Usage: source_file --username name --password password [--replace] \n";

class RosterfeedProgram : public testing::Test {
protected:
    std::string GuardFile() const { return dataHome_ / "Qov/Veltrane/rosterfeed.temp"; }

    // First: the program always connects to port 30303, so no other test's
    // server may answer it.
    const bool privateNetwork_ = TestSupport::EnterPrivateNetwork();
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
    EXPECT_FALSE(Pal::IO::FileSystem::IsFile(GuardFile()));
}

TEST_F(RosterfeedProgram, AServerThatIsDownFailsTheRunAndArmsNoGuard)
{
    TestSupport::WriteFile(accounts_, "alice,4102444800,false,true,false,false,,,/Files/alice,pw\n");
    const std::string end = RunRosterfeed({accounts_, "--username", "admin", "--password", "pw"});
    EXPECT_EQ(end.rfind("exit 1\nout: \nerr: Exception: Connect to ", 0), 0u) << end;
    EXPECT_FALSE(Pal::IO::FileSystem::IsFile(GuardFile()));
    // The identifier of the tool is kept for the next run.
    EXPECT_TRUE(Pal::IO::FileSystem::IsFile(dataHome_ / "Qov/Veltrane/rosterfeed.applicationID"));
}

// A listener on the control port that takes the connection and never
// answers, so the program waits in its login while the test looks at it.
class SilentServer {
public:
    SilentServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(30303);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listening_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                     ::listen(listener_, 4) == 0;
    }
    ~SilentServer()
    {
        if (accepted_ >= 0)
            ::close(accepted_);
        ::close(listener_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    bool IsListening() const { return listening_; }
    bool Accept(std::chrono::milliseconds patience)
    {
        pollfd ready{listener_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(patience.count())) != 1)
            return false;
        accepted_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return accepted_ >= 0;
    }

private:
    int listener_ = -1;
    int accepted_ = -1;
    bool listening_ = false;
};

std::string CommandLineOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(RosterfeedProgram, ThePasswordIsGoneFromTheArgumentListWhileItRuns)
{
    TestSupport::WriteFile(accounts_, "alice,4102444800,false,true,false,false,,,/Files/alice,pw\n");
    SilentServer server;
    ASSERT_TRUE(server.IsListening());
    const std::string password = "the-password-in-argv";
    TestSupport::ChildProcess program(RosterfeedPath(), {accounts_, "--username", "admin", "--password", password});
    ASSERT_GT(program.Pid(), 0);
    // It has read its arguments once it connects.
    ASSERT_TRUE(server.Accept(std::chrono::seconds(30)));
    const std::string commandLine = CommandLineOf(program.Pid());
    EXPECT_EQ(commandLine.find(password), std::string::npos);
    EXPECT_EQ(commandLine.find(password.substr(0, 4)), std::string::npos);
    EXPECT_NE(commandLine.find(std::string("--username") + '\0' + "admin"), std::string::npos) << commandLine;
    EXPECT_NE(commandLine.find(accounts_), std::string::npos);
}

} // namespace
