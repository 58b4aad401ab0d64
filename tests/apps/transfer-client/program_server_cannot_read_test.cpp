// DornavellCopy against a server run as an ordinary user, with a folder and
// a file in its share that belong to another user and that it may not
// read: a listing of the folder and a download that holds either are
// refused before anything is sent, naming the entry and the cause, never
// listed as empty or sent without them; the folder above still lists.
#include "core/common/channel/pattern_file.h"
#include "program_with_server.h"
#include "support/command_line_words.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TestSupport::Words;
using TransferClientTest::ProcessEnd;

class ProgramServerCannotRead : public TransferClientTest::ProgramWithServer {
protected:
    // Whether the server runs as an ordinary user now; else why not.
    std::string RestartAsNobody()
    {
        server_.Stop();
        std::string cannot = server_.RunAsNobody();
        server_.Start();
        return cannot;
    }

    // A file or folder of root's that others may not read.
    static void Lock(const std::string& path, mode_t mode)
    {
        ASSERT_EQ(::chown(path.c_str(), 0, 0), 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }
};

TEST_F(ProgramServerCannotRead, AFolderOrAFileItCannotReadIsNamedNeverLeftOut)
{
    const std::string cannot = RestartAsNobody();
    if (!cannot.empty())
        GTEST_SKIP() << "The server is not run as an ordinary user: " << cannot;
    ChannelTest::WritePatternFile(OnServer("tree/ok/a.txt"), 1000, 1);
    ChannelTest::WritePatternFile(OnServer("tree/locked/b.txt"), 1000, 2);
    ChannelTest::WritePatternFile(OnServer("files/ok.txt"), 1000, 3);
    ChannelTest::WritePatternFile(OnServer("files/secret.txt"), 1000, 4);
    Lock(OnServer("tree/locked"), 0700);
    Lock(OnServer("files/secret.txt"), 0600);

    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const std::string denied = " on the server: Permission denied\n";
    const std::vector<Case> cases = {
        {{"--list", Remote("/Files/tree/locked")}, "List remote files: Cannot read folder \"Files/tree/locked\"" + denied},
        {{"-r", Remote("/Files/tree"), "back"}, "Transfer: Cannot read folder \"tree/locked\"" + denied},
        {{"-r", Remote("/Files/tree/locked"), "back"}, "Transfer: Cannot read folder \"locked\"" + denied},
        {{"-r", Remote("/Files/files"), "back"}, "Transfer: Cannot read file \"files/secret.txt\"" + denied},
        {{"-r", Remote("/Files/files/secret.txt"), "back"}, "Transfer: Cannot read file \"secret.txt\"" + denied},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"--nobanner"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProcessEnd run = Run(arguments);
        EXPECT_EQ(run.exitCode, 1) << Words(c.arguments) << run.output;
        EXPECT_EQ(run.errors, c.err) << Words(c.arguments);
        EXPECT_EQ(run.output.find("complete"), std::string::npos) << Words(c.arguments) << run.output;
        EXPECT_FALSE(fs::exists(local_ / "back")) << Words(c.arguments);
        fs::remove_all(local_ / "back");
    }

    // The folder that holds it lists it as ever.
    const ProcessEnd list = Run({"--nobanner", "--list", Remote("/Files/tree")});
    EXPECT_EQ(list.exitCode, 0) << list.errors;
    const std::string out = TransferClientTest::WithoutPinning(list.output);
    EXPECT_NE(out.find(" locked\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" ok\n"), std::string::npos) << out;
    // What it may read goes as ever.
    const ProcessEnd ok = Run({"--nobanner", "-r", Remote("/Files/tree/ok"), "back"});
    EXPECT_EQ(ok.exitCode, 0) << ok.output << ok.errors;
    EXPECT_EQ(TestSupport::ReadFile(local_ / "back/ok/a.txt"), TestSupport::ReadFile(OnServer("tree/ok/a.txt")));
}

} // namespace
