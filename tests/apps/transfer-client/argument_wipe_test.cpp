/*
 * Checks that secrets given on the command line are overwritten in the argument memory itself,
 * where other programs could otherwise read them. The first test calls WipeSecretArguments on
 * argument arrays built in memory and compares each word afterwards. The second starts the real
 * program against a server that accepts but does not answer, and reads the program's command line
 * from outside while it waits.
 */
#include "apps/transfer-client/argument_wipe.h"
#include "dornavell_copy_run.h"
#include "support/private_network.h"
#include "support/scoped_environment.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using Veltrane::Applications::DornavellCopy::WipeSecretArguments;

// The argument memory after the wipe, one word at a time.
std::vector<std::string> Wiped(std::vector<std::string> words)
{
    // The pointers lead into the buffers of the strings in words, so the wipe writes there. That
    // vector must not change while argv is in use; being a copy, it leaves the caller's table
    // intact.
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    // As in main, the array ends in a null pointer that the count leaves out. The return below
    // skips it too, because a string cannot be built from a null pointer.
    argv.push_back(nullptr);
    WipeSecretArguments(static_cast<int>(words.size()), argv.data());
    return std::vector<std::string>(argv.begin(), argv.end() - 1);
}

TEST(ArgumentWipe, OverwritesEverySecretValueAndNothingElse)
{
    const std::string id = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    const std::string wipedID(id.size(), 'x');
    // A wiped value keeps its length, so "secret" becomes six x. The word after --password is its
    // value even when it starts with a hyphen, as "-s3" does, while words after "--" are operands
    // and stay. A password file's name is no secret and stays as well.
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
        {{"prog", "--password", "secret", ".", "u@h:/x"}, {"prog", "--password", "xxxxxx", ".", "u@h:/x"}},
        {{"prog", "-password", "-s3", "."}, {"prog", "-password", "xxx", "."}},
        {{"prog", "--password=secret", "-password=ab"}, {"prog", "--password=xxxxxx", "-password=xx"}},
        {{"prog", "--password"}, {"prog", "--password"}},
        {{"prog", "--passwordFile", "f", "secret"}, {"prog", "--passwordFile", "f", "secret"}},
        {{"prog", "secret", "--", "--password", "x"}, {"prog", "secret", "--", "--password", "x"}},
        {{"prog", "password", "pw"}, {"prog", "password", "pw"}},
        // The connection ID logs a user in as a password does.
        {{"prog", "--internal_connectionID", id, "u@h:/x"}, {"prog", "--internal_connectionID", wipedID, "u@h:/x"}},
        {{"prog", "-internal_connectionID=" + id}, {"prog", "-internal_connectionID=" + wipedID}},
        {{"prog", "--internal_connectionID"}, {"prog", "--internal_connectionID"}},
        {{"prog", "--internal_printIdentifiers", id}, {"prog", "--internal_printIdentifiers", id}},
        {{"prog", "--password", "pw", "--internal_connectionID", id},
         {"prog", "--password", "xx", "--internal_connectionID", wipedID}},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(Wiped(given), expected) << given[1];
}

TEST(ArgumentWipe, TheConnectionIDIsGoneFromTheArgumentListOfAWatchingProgram)
{
    // First: the program always connects to port 30303.
    ASSERT_TRUE(TestSupport::EnterPrivateNetwork());
    TestSupport::TempDir folder;
    const TestSupport::ScopedEnvironment userData("XDG_DATA_HOME", folder / "data");
    const TestSupport::ScopedEnvironment machineData("VELTRANE_MACHINE_DATA_DIR", folder / "machine");
    // It has to listen before the program starts, or the connection would be refused and the
    // program would not be left waiting.
    TestSupport::SilentServer server;
    ASSERT_TRUE(server.IsListening());
    const std::string id = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    TransferClientTest::ChildProcess program(
        DORNAVELL_COPY_PATH, {"--internal_connectionID", id, "--watchFolder", folder.Path(), "alice@127.0.0.1:/Files"},
        folder.Path());
    // It has read its arguments once it connects, and then waits for the
    // server's answer.
    ASSERT_TRUE(server.Accept(TransferClientTest::Patience)) << program.Errors();
    const std::string commandLine = TestSupport::CommandLineOf(program.Pid());
    EXPECT_EQ(commandLine.find(id), std::string::npos) << commandLine;
    // Looks for the first eight characters alone, so that an ID wiped only in part is noticed too.
    EXPECT_EQ(commandLine.find(id.substr(0, 8)), std::string::npos) << commandLine;
    // Words in the argument list are separated by NUL bytes. Finding this pair shows that the list
    // was really read, since the two checks above would also pass on an empty one, and that other
    // arguments survive the wipe.
    EXPECT_NE(commandLine.find(std::string("--watchFolder") + '\0' + folder.Path()), std::string::npos)
        << commandLine;
}

} // namespace
