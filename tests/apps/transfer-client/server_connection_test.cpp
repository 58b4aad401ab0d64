/*
 * Checks what is settled before and just after a login: which user name and password are used, and
 * which server versions are accepted. The password tests pass GetPassword a reader backed by
 * FakeTerminal, which records the prompts, so they can tell both what was returned and how often
 * the user was asked. The version test feeds CheckServerSoftwareVersion a table of versions around
 * the lowest accepted one.
 */
#include "apps/transfer-client/server_connection.h"

#include "apps/transfer-client/dornavell_copy_exception.h"
#include "core/types/exceptions/user_exception.h"
#include "pal/system/system_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Veltrane::Applications::DornavellCopy;
using Veltrane::Core::Common::Rpc::MajorMinorVersion;

// A terminal that answers with `answer`, or with nothing when it is empty,
// and keeps the prompts it was shown.
struct FakeTerminal {
    bool Read(const std::string& prompt, std::string* password)
    {
        // The prompt is recorded before the answer is judged, so a refused or empty entry still
        // counts as having asked.
        prompts.push_back(prompt);
        *password = answer;
        // False stands for nothing typed, which GetPassword has to turn into an error.
        return !answer.empty();
    }
    PasswordReader Reader()
    {
        // The reader holds a pointer to this terminal, not a copy, so the terminal must outlive it
        // and the prompts end up where the test looks for them.
        return [this](const std::string& prompt, std::string* password) { return Read(prompt, password); };
    }

    std::string answer;
    std::vector<std::string> prompts;
};

// The host name is fixed to "server", which is why the expected prompts end in "@server: ".
CommandLineOptions Options(const std::string& userName, const std::string& password)
{
    CommandLineOptions options;
    options.credentials.userName = userName;
    options.credentials.hostName = "server";
    options.credentials.password = password;
    return options;
}

TEST(ServerConnection, TheUserIsTheCommandLinesElseTheLoginName)
{
    EXPECT_EQ(GetUserName(Options("alice", "")), "alice");
    // The expected name comes from the platform, since the login name differs between machines.
    EXPECT_EQ(GetUserName(Options("", "")), Pal::System::User::CurrentUserName());
}

TEST(ServerConnection, APasswordGivenIsUsedWithoutAsking)
{
    FakeTerminal terminal;
    // Not const, because GetPassword writes a typed password back into the options.
    CommandLineOptions options = Options("alice", "given");
    EXPECT_EQ(GetPassword(options, terminal.Reader()), "given");
    EXPECT_TRUE(terminal.prompts.empty());
}

TEST(ServerConnection, APasswordAskedForIsKeptSoNobodyIsAskedTwice)
{
    FakeTerminal terminal;
    terminal.answer = "typed";
    CommandLineOptions options = Options("", "");
    EXPECT_EQ(GetPassword(options, terminal.Reader()), "typed");
    // The second call finds the password stored by the first. Comparing with a list of exactly one
    // prompt then proves that the terminal was not asked again.
    EXPECT_EQ(GetPassword(options, terminal.Reader()), "typed");
    EXPECT_EQ(terminal.prompts,
              std::vector<std::string>{"Password for " + Pal::System::User::CurrentUserName() + "@server: "});
    EXPECT_EQ(options.credentials.password, "typed");
}

TEST(ServerConnection, NoPasswordTypedIsAnError)
{
    FakeTerminal terminal;
    CommandLineOptions options = Options("bob", "");
    try {
        GetPassword(options, terminal.Reader());
        // FAIL leaves the test at once, so the prompt check below runs only after the expected
        // exception.
        FAIL() << "no error";
    } catch (const DornavellCopyException& e) {
        EXPECT_STREQ(e.what(), "Must specify a password.");
    }
    EXPECT_EQ(terminal.prompts, std::vector<std::string>{"Password for bob@server: "});
}

TEST(ServerConnection, ServersOlderThanSixOrWithoutVersionAreRefused)
{
    // The major number decides: 5.99 is refused although its minor number is high, while 6.0 is
    // accepted. A server that reports no version is refused like an old one.
    const std::vector<std::pair<boost::optional<MajorMinorVersion>, bool>> cases = {
        {boost::none, false},
        {MajorMinorVersion(5, 9), false},
        {MajorMinorVersion(5, 99), false},
        {MajorMinorVersion(6, 0), true},
        {MajorMinorVersion(7, 7), true},
    };
    for (const auto& [version, accepted] : cases) {
        const std::string name = version ? version->ToString() : "none";
        if (accepted) {
            EXPECT_NO_THROW(CheckServerSoftwareVersion(version)) << name;
            // Accepted versions stop here, as the code below expects an exception.
            continue;
        }
        try {
            CheckServerSoftwareVersion(version);
            // Unlike FAIL, this records the failure and lets the remaining versions be checked.
            ADD_FAILURE() << name << " accepted";
        } catch (const Veltrane::Core::Types::Exceptions::UserException& e) {
            EXPECT_EQ(e.GetCode(), 21) << name;
            EXPECT_STREQ(e.what(),
                         "The Veltrane server is running an old version of software that is no longer compatible.");
        }
    }
}

} // namespace
