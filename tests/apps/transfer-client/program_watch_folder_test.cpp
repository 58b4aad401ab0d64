// DornavellCopy --watchFolder as a process: it keeps running and uploads
// what is in the folder and what appears in it later.
#include "core/common/channel/pattern_file.h"
#include "core/common/channel/transfer_tree.h"
#include "program_with_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using ChannelTest::WritePatternFile;
using TransferClientTest::ChildProcess;

class ProgramWatchFolder : public TransferClientTest::ProgramWithServer {
protected:
    // Waits until the server holds a copy of the local file.
    bool WaitForCopy(const fs::path& local, const std::string& onServer)
    {
        const auto deadline = std::chrono::steady_clock::now() + TransferClientTest::Patience;
        while (!(fs::exists(onServer) && ChannelTest::SameContents(local, onServer))) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
};

TEST_F(ProgramWatchFolder, UploadsWhatIsThereAndWhatAppearsAfterTheStart)
{
    const fs::path watched = local_ / "watched";
    WritePatternFile(watched / "before.bin", 5000, 1);
    fs::create_directories(OnServer("inbox"));
    ChildProcess program(DORNAVELL_COPY_PATH, WithPassword({"--watchFolder", watched.string(), Remote("/Files/inbox")}),
                         local_.Path());
    EXPECT_TRUE(WaitForCopy(watched / "before.bin", OnServer("inbox/before.bin"))) << program.Output();

    WritePatternFile(watched / "after.bin", 70000, 2);
    EXPECT_TRUE(WaitForCopy(watched / "after.bin", OnServer("inbox/after.bin"))) << program.Output();
    // The files stay where they are, and the program goes on watching.
    EXPECT_TRUE(fs::exists(watched / "before.bin"));
    EXPECT_TRUE(fs::exists(watched / "after.bin"));
    EXPECT_FALSE(program.HasEnded());
}

// Files made after the start in a sub-folder that was there, in one that
// appeared, and in one below that, arrive in the same folders on the server.
TEST_F(ProgramWatchFolder, UploadsWhatAppearsInSubFoldersAfterTheStart)
{
    const fs::path watched = local_ / "watched";
    WritePatternFile(watched / "existing" / "before.bin", 3000, 1);
    fs::create_directories(OnServer("inbox"));
    ChildProcess program(DORNAVELL_COPY_PATH, WithPassword({"--watchFolder", watched.string(), Remote("/Files/inbox")}),
                         local_.Path());
    EXPECT_TRUE(WaitForCopy(watched / "existing" / "before.bin", OnServer("inbox/existing/before.bin")))
        << program.Output();

    WritePatternFile(watched / "existing" / "after.bin", 4000, 2);
    WritePatternFile(watched / "newsub" / "new.bin", 5000, 3);
    WritePatternFile(watched / "newsub" / "deeper" / "deep.bin", 6000, 4);
    EXPECT_TRUE(WaitForCopy(watched / "existing" / "after.bin", OnServer("inbox/existing/after.bin")))
        << program.Output();
    EXPECT_TRUE(WaitForCopy(watched / "newsub" / "new.bin", OnServer("inbox/newsub/new.bin"))) << program.Output();
    EXPECT_TRUE(WaitForCopy(watched / "newsub" / "deeper" / "deep.bin", OnServer("inbox/newsub/deeper/deep.bin")))
        << program.Output();
    EXPECT_FALSE(program.HasEnded());
}

// Hidden files and folders, there at the start or made later, at the top
// and in a sub-folder, stay on this side: editors' swap and lock files
// never reach the server. Visible files beside them do.
TEST_F(ProgramWatchFolder, LeavesHiddenFilesAndFoldersOutAtEveryDepth)
{
    const fs::path watched = local_ / "watched";
    for (const char* name : {".before.txt", "sub/.before_sub.txt", ".old/inside.bin", "sub/.old/inside.bin"})
        WritePatternFile(watched / name, 1000, 1);
    WritePatternFile(watched / "sub" / "first.bin", 2000, 2);
    fs::create_directories(OnServer("inbox"));
    ChildProcess program(DORNAVELL_COPY_PATH, WithPassword({"--watchFolder", watched.string(), Remote("/Files/inbox")}),
                         local_.Path());
    ASSERT_TRUE(WaitForCopy(watched / "sub" / "first.bin", OnServer("inbox/sub/first.bin"))) << program.Output();

    // Made first, and looked at in the same polls as the visible ones after
    // them: by the time those arrive, these would have too.
    for (const char* name : {".after.txt", "sub/.after_sub.txt", ".doc.swp", "sub/.~lock.report.odt#",
                             ".made/inside.bin", "sub/.made/inside.bin", "sub/.made/deeper/inside.bin"})
        WritePatternFile(watched / name, 1000, 3);
    WritePatternFile(watched / "after.bin", 3000, 4);
    WritePatternFile(watched / "sub" / "after.bin", 4000, 5);
    EXPECT_TRUE(WaitForCopy(watched / "after.bin", OnServer("inbox/after.bin"))) << program.Output();
    EXPECT_TRUE(WaitForCopy(watched / "sub" / "after.bin", OnServer("inbox/sub/after.bin"))) << program.Output();

    std::set<std::string> onServer;
    for (const auto& entry : fs::recursive_directory_iterator(OnServer("inbox")))
        onServer.insert(fs::relative(entry.path(), OnServer("inbox")).string());
    EXPECT_EQ(onServer, (std::set<std::string>{"after.bin", "sub", "sub/after.bin", "sub/first.bin"}));
    EXPECT_FALSE(program.HasEnded());
}

TEST_F(ProgramWatchFolder, ADestinationOutsideTheSharesFailsBeforeTheTaskStarts)
{
    fs::create_directories(local_ / "watched");
    const auto run = Run({"--nobanner", "--watchFolder", local_ / "watched", Remote("/Nowhere/inbox")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, "Cannot determine share from supplied path.\n");
}

} // namespace
