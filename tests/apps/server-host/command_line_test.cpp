/*
 * Feeds argument lists, without a program name, to the server's command line parser and checks the
 * parsed command, the exact text of each refusal and the usage text. Refusals go through
 * FailureOf, which turns a CommandLineError into its message, so that a refusal and an unexpected
 * success can both be compared as plain strings. The tests share no state and can run in any
 * order.
 */
#include "apps/server-host/command_line.h"

#include <gtest/gtest.h>

namespace ServerHostTest {
namespace {

using namespace Veltrane::Applications::ServerHost;
using Command = ServerCommandLine::Command;

// Catches CommandLineError alone: an exception of another type leaves the function and fails the
// calling test.
std::string FailureOf(const std::vector<std::string>& arguments)
{
    try {
        ParseServerCommandLine(arguments);
    } catch (const CommandLineError& error) {
        return error.what();
    }
    return "<no failure>";
}

TEST(ServerCommandLine, ReadsTheThreeCommands)
{
    const ServerCommandLine init = ParseServerCommandLine(
        {"init", "/srv/state", "--admin", "root", "--password-file=/tmp/pw", "--storage", "/srv/data"});
    EXPECT_EQ(Command::Init, init.command);
    EXPECT_EQ("/srv/state", init.state);
    EXPECT_EQ("root", init.administrator);
    EXPECT_EQ("/tmp/pw", init.passwordFile);
    EXPECT_EQ("/srv/data", init.storage);
    // Without --admin the administrator's name falls back to "admin".
    EXPECT_EQ("admin", ParseServerCommandLine({"init", "s"}).administrator);

    const ServerCommandLine share = ParseServerCommandLine({"share", "s", "Media", "/srv/data/media"});
    EXPECT_EQ(Command::Share, share.command);
    EXPECT_EQ("Media", share.shareName);
    EXPECT_EQ("/srv/data/media", share.shareFolder);

    // Options may stand before or after the state folder, with the value as the next argument or
    // behind "=", and a repeated --listen keeps its order.
    const ServerCommandLine run = ParseServerCommandLine({"run", "--listen", "127.0.0.1", "s", "--listen=10.0.0.1"});
    EXPECT_EQ(Command::Run, run.command);
    EXPECT_EQ("s", run.state);
    EXPECT_EQ((std::vector<std::string>{"127.0.0.1", "10.0.0.1"}), run.listenAddresses);
}

TEST(ServerCommandLine, HelpWinsAnywhere)
{
    // Even "nonsense" followed by -h gives Help, so an unknown command must not be refused before
    // the rest of the arguments is searched.
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"-h"}, {"--help"}, {"run", "s", "--help"},
                                                                        {"nonsense", "-h"}})
        EXPECT_EQ(Command::Help, ParseServerCommandLine(arguments).command);
}

TEST(ServerCommandLine, RefusesWhatIsNotInTheUsage)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* failure;
    };
    // The counts in the messages leave out the command itself: "share", "s", "Media" is reported
    // as 2 arguments. An empty value after "=" is treated like a missing one.
    const Case cases[] = {
        {{}, "No command given"},
        {{"start", "s"}, "Unknown command: start"},
        {{"init"}, "init takes the state folder, not 0 arguments"},
        {{"init", "a", "b"}, "init takes the state folder, not 2 arguments"},
        {{"share", "s", "Media"}, "share takes the state folder, a name and a folder, not 2 arguments"},
        {{"init", "s", "--listen", "127.0.0.1"}, "Unknown option for init: --listen"},
        {{"run", "s", "--admin", "x"}, "Unknown option for run: --admin"},
        {{"run", "s", "-l"}, "Unknown option: -l"},
        {{"run", "s", "--"}, "Unknown option: --"},
        {{"init", "s", "--admin"}, "Option --admin needs a value"},
        {{"init", "s", "--admin="}, "Option --admin needs a value"},
        {{"init", "s", "--admin", "a", "--admin", "b"}, "Option --admin is given twice"},
        {{"run", "s", "--listen", "localhost"}, "Option --listen takes a dotted IPv4 address: localhost"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(test.failure, FailureOf(test.arguments)) << ::testing::PrintToString(test.arguments);
}

TEST(ServerCommandLine, UsageShowsEveryCommand)
{
    const std::string usage = ServerUsage();
    for (const char* form : {"veltrane-server init STATE [--admin NAME] [--password-file FILE] [--storage DIR]",
                             "veltrane-server share STATE NAME PATH", "veltrane-server run STATE [--listen ADDR]...",
                             "veltrane-server -h | --help"})
        EXPECT_NE(std::string::npos, usage.find(form)) << form;
}

} // namespace
} // namespace ServerHostTest
