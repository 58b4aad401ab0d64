// DornavellCopy as a process moving files to and from a server: trees byte
// for byte both ways over both channel types, recursive or not, the
// progress lines, trees with links, names the server could not store, a
// download whose source shrinks on the server, resuming after the program
// was killed, and a transfer that the reconnected session no longer knows.
#include "core/common/channel/transfer_tree.h"
#include "core/types/io/part_file.h"
#include "program_with_server.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ChannelTest::ExpectSameTree;
using ChannelTest::MiB;
using ChannelTest::WritePatternFile;
using TransferClientTest::ChildProcess;
using TransferClientTest::Lines;
using TransferClientTest::ProcessEnd;

const std::regex PreparingLine("Preparing transfer\\.\\.\\.");
const std::regex RunningLine("[ 0-9]{2}[0-9]% complete, average speed: [ 0-9.]{5,7} [KMGTP]?B/second");
const std::regex FinalizingLine("Finalizing transfer\\.\\.\\.");
const std::regex CompletedLine(
    "100% complete(, Transfer completed in [0-9]+ seconds, average speed: [ 0-9.]{5,7} [KMGTP]?B/second)?");

// Every line after the banner is a progress line, the last one the
// completion; returns how many lines showed a running transfer. The trace
// of the first login's certificate pinning may come in between.
int ExpectProgressLines(const std::string& out)
{
    const std::vector<std::string> lines = Lines(TransferClientTest::WithoutPinning(out));
    EXPECT_GE(lines.size(), 2u) << out;
    if (lines.size() < 2)
        return 0;
    EXPECT_EQ(lines.front().rfind("DornavellCopy 7.7.0, ", 0), 0u) << out;
    EXPECT_TRUE(std::regex_match(lines.back(), CompletedLine)) << lines.back();
    int running = 0;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        running += std::regex_match(line, RunningLine) ? 1 : 0;
        EXPECT_TRUE(std::regex_match(line, PreparingLine) || std::regex_match(line, RunningLine) ||
                    std::regex_match(line, FinalizingLine))
            << line;
    }
    return running;
}

// A few large files, many small ones and a nested empty folder, below
// root/tree.
fs::path MakeSampleTree(const fs::path& root)
{
    const fs::path tree = root / "tree";
    std::uint64_t seed = 11;
    WritePatternFile(tree / "large one.bin", MiB + 123, seed++);
    WritePatternFile(tree / "sub" / "large two.bin", MiB / 2 + 4097, seed++);
    for (int i = 0; i < 24; ++i)
        WritePatternFile(tree / "small" / ("file " + std::to_string(i) + ".txt"), 100 + 37 * i, seed++);
    fs::create_directories(tree / "nested" / "empty");
    return tree;
}

class ProgramTransfers : public TransferClientTest::ProgramWithServer,
                         public testing::WithParamInterface<std::string> {};

TEST_P(ProgramTransfers, UploadsAndDownloadsATreeByteForByte)
{
    const fs::path tree = MakeSampleTree(local_.Path());
    const std::string channel = GetParam();

    const ProcessEnd upload = Run({channel, "-r", "tree", Remote("/files/in")});
    ASSERT_EQ(upload.exitCode, 0) << upload.output << upload.errors;
    EXPECT_EQ(upload.errors, "");
    ExpectProgressLines(upload.output);
    ExpectSameTree(tree, OnServer("in/tree"));

    const ProcessEnd download = Run({channel, "--recursive", Remote("/Files/in/tree"), "back"});
    ASSERT_EQ(download.exitCode, 0) << download.output << download.errors;
    EXPECT_EQ(download.errors, "");
    ExpectProgressLines(download.output);
    ExpectSameTree(tree, local_ / "back/tree");
}

// The server's file shrinks while it is downloaded: the server cannot read
// the rest and ends its side, and the program prints its abort line and
// exits 1 soon after, instead of showing its last percentage for ever. The
// whole segments that arrived stay in the part file for a resume.
TEST_P(ProgramTransfers, ADownloadWhoseSourceShrinksOnTheServerEndsAborted)
{
    constexpr std::int64_t Segment = 32 * MiB;
    WritePatternFile(OnServer("shrinking.bin"), 2 * Segment + 4 * MiB, 21);
    fs::create_directories(local_ / "down");
    // 64 Mbit/s: the first segment takes over four seconds, and the server
    // reads the third one from its disk only once the first has gone.
    ChildProcess program(DORNAVELL_COPY_PATH,
                         WithPassword({"--nobanner", GetParam(), "--bwlimit", "64000", Remote("/Files/shrinking.bin"),
                                       "down"}),
                         local_.Path());
    ASSERT_TRUE(program.WaitForOutput("% complete", TransferClientTest::Patience)) << program.Output();
    fs::resize_file(OnServer("shrinking.bin"), 0);

    const ProcessEnd run = program.Wait(TransferClientTest::Patience);
    EXPECT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
    EXPECT_EQ(Lines(run.output).back(), "Transfer aborted or canceled...") << run.output;
    const fs::path copy = fs::path(local_.Path()) / "down" / "shrinking.bin";
    EXPECT_FALSE(fs::exists(copy));
    const std::string part = Veltrane::Core::Types::IO::PartFile::AddSuffix(copy.string());
    ASSERT_TRUE(fs::exists(part));
    const std::uintmax_t kept = fs::file_size(part);
    EXPECT_TRUE(kept == static_cast<std::uintmax_t>(Segment) || kept == static_cast<std::uintmax_t>(2 * Segment))
        << kept;
}

INSTANTIATE_TEST_SUITE_P(Channels, ProgramTransfers, testing::Values("--tcp", "--udp"),
                         [](const auto& info) { return info.param.substr(2); });

class ProgramTransfer : public TransferClientTest::ProgramWithServer {};

TEST_F(ProgramTransfer, WithoutRecursiveMovesOnlyTheNamedFiles)
{
    const fs::path tree = MakeSampleTree(local_.Path());
    const ProcessEnd upload = Run({"tree/small/file 1.txt", "tree", Remote("/Files/flat")});
    ASSERT_EQ(upload.exitCode, 0) << upload.output << upload.errors;
    EXPECT_EQ(ChannelTest::ListTree(OnServer("flat")).size(), 1u);
    EXPECT_TRUE(ChannelTest::SameContents(tree / "small/file 1.txt", OnServer("flat/file 1.txt")));

    // A folder alone, not recursive, is nothing to transfer: the client's
    // own error.
    const ProcessEnd folderOnly = Run({"tree", Remote("/Files/flat")});
    EXPECT_EQ(folderOnly.exitCode, 1);
    EXPECT_EQ(folderOnly.errors, "Must specify at least one file or directory to transfer.\n");
}

TEST_F(ProgramTransfer, ShowsTheRunningTransferOnceASecond)
{
    WritePatternFile(local_ / "limited.bin", 2 * MiB, 5);
    // 4 Mbit/s: the transfer runs for about four seconds.
    const ProcessEnd run = Run({"--bwlimit", "4000", "limited.bin", Remote("/Files")});
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_GE(ExpectProgressLines(run.output), 1) << run.output;
    EXPECT_TRUE(std::regex_search(run.output, std::regex("\n100% complete, Transfer completed in [0-9]+ seconds")))
        << run.output;
    EXPECT_TRUE(ChannelTest::SameContents(local_ / "limited.bin", OnServer("limited.bin")));
}

TEST_F(ProgramTransfer, RefusesRemotePathsOutsideTheSharesAndADestinationFile)
{
    WritePatternFile(local_ / "a.bin", 10, 1);
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"a.bin", Remote("/Elsewhere/x")}, "Cannot determine share from supplied path.\n"},
        {{"a.bin", Remote("/Files/../x")}, "Remote paths should never contain '..'.\n"},
        {{"a.bin", Remote("/Files/x/.")}, "Trailing part of path is invalid.\n"},
        {{Remote("/Files/a"), Remote("/Media/b"), "."},
         "Transfer: Remote sources must share a common mount point path and name.\n"},
        {{Remote("/Files/a"), "a.bin"},
         "Destination path is an existing regular file. Please specify a directory instead.\n"},
    };
    for (const auto& c : cases) {
        const ProcessEnd run = Run(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.arguments.back();
        EXPECT_EQ(run.errors, c.err) << c.arguments.back();
    }
}

TEST_F(ProgramTransfer, RefusesNamesTheServerCouldNotGiveBackBeforeAnythingIsSent)
{
    const std::string characters = "a name may not hold '\"', '<', '>' or '|'";
    const std::string longest = "a name may have at most 241 bytes, to hold the suffix \".veltrane_part\"";
    const std::string longName(242, 'n');
    WritePatternFile(local_ / "a|b.txt", 10, 1);
    WritePatternFile(local_ / "tree/fine.txt", 10, 2);
    WritePatternFile(local_ / ("tree/deeper/" + longName), 10, 3);
    // Deep in trees, beside names that could go.
    const std::string control = "Relative path cannot contain NUL or control characters.";
    for (const char* name : {"bar/sub/a|b.txt", "quote/say \"hi\"", "less/x<y", "more/x>y", "tab/sub/a\tb",
                             "latin/caf\xE9.txt"}) {
        const fs::path path = fs::path(local_ / "trees") / name;
        WritePatternFile(path, 10, 4);
        WritePatternFile(path.parent_path() / "fine.txt", 10, 5);
    }
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"a|b.txt", Remote("/Files/in")}, "Transfer: Cannot store \"in/a|b.txt\": " + characters + "\n"},
        {{"-r", "tree", Remote("/Files/in")},
         "Transfer: Cannot store \"" + ("in/tree/deeper/" + longName).substr(0, 256) + "... (cut from 257 bytes)\": " +
             longest + "\n"},
        {{"-r", "trees/bar", Remote("/Files/in")},
         "Transfer: Cannot store \"in/bar/sub/a|b.txt\": " + characters + "\n"},
        {{"-r", "trees/quote", Remote("/Files/in")},
         "Transfer: Cannot store \"in/quote/say &\"hi&\"\": " + characters + "\n"},
        {{"-r", "trees/less", Remote("/Files/in")}, "Transfer: Cannot store \"in/less/x<y\": " + characters + "\n"},
        {{"-r", "trees/more", Remote("/Files/in")}, "Transfer: Cannot store \"in/more/x>y\": " + characters + "\n"},
        {{"-r", "trees/tab", Remote("/Files/in")}, "Transfer: Cannot store \"in/tab/sub/a\\x09b\": " + control + "\n"},
        {{"-r", "trees/latin", Remote("/Files/in")},
         "Transfer: Cannot store \"in/latin/caf\\xE9.txt\": a name must be valid UTF-8\n"},
    };
    for (const auto& c : cases) {
        const ProcessEnd run = Run(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.arguments.front();
        EXPECT_EQ(run.errors, c.err) << c.arguments.front();
    }
    EXPECT_FALSE(fs::exists(OnServer("in")));
}

// A link to a folder goes as the folder it leads to, as a link to a file
// goes as the file. A link back to a folder above it, and one that leads
// nowhere, are left out, each named on the way; the rest arrives.
TEST_F(ProgramTransfer, AnUploadedTreeTakesWhatItsLinksLeadTo)
{
    WritePatternFile(local_ / "tree/own.bin", 3000, 1);
    WritePatternFile(local_ / "elsewhere/linked.bin", 5000, 2);
    WritePatternFile(local_ / "elsewhere/deeper/inner.bin", 7000, 3);
    fs::create_directories(local_ / "tree/sub");
    fs::create_directory_symlink(local_ / "elsewhere", local_ / "tree/folder link");
    fs::create_symlink(local_ / "elsewhere/linked.bin", local_ / "tree/file link.bin");
    fs::create_directory_symlink(local_ / "tree", local_ / "tree/sub/up");
    fs::create_symlink(local_ / "nowhere", local_ / "tree/sub/dangling");

    const ProcessEnd run = Run({"-r", "tree", Remote("/Files/in")});
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_EQ(run.errors, "");
    const auto traced = [&](const std::string& line) { return run.output.find(line + "\n") != std::string::npos; };
    // Named as the walk of the source "tree" reaches them.
    EXPECT_TRUE(traced("Left out of a transfer, a link back to a folder that holds it: tree/sub/up")) << run.output;
    EXPECT_TRUE(traced("Left out of a transfer, a symbolic link that leads nowhere: tree/sub/dangling")) << run.output;

    const auto stored = ChannelTest::ListTree(OnServer("in/tree"));
    std::vector<std::string> names;
    for (const auto& entry : stored)
        names.push_back(entry.first);
    EXPECT_EQ(names, (std::vector<std::string>{"file link.bin", "folder link", "folder link/deeper",
                                               "folder link/deeper/inner.bin", "folder link/linked.bin", "own.bin",
                                               "sub"}));
    EXPECT_TRUE(ChannelTest::SameContents(local_ / "elsewhere/deeper/inner.bin",
                                          OnServer("in/tree/folder link/deeper/inner.bin")));
    EXPECT_TRUE(ChannelTest::SameContents(local_ / "elsewhere/linked.bin", OnServer("in/tree/file link.bin")));
}

TEST_F(ProgramTransfer, AFolderWithSymbolicLinksDownloadsWithoutThem)
{
    WritePatternFile(OnServer("linked/a.txt"), 1000, 1);
    WritePatternFile(root_ / "outside/secret.txt", 10, 2);
    fs::create_directory_symlink(root_ / "outside", OnServer("linked/out"));
    fs::create_symlink(OnServer("linked/a.txt"), OnServer("linked/again.txt"));
    const ProcessEnd run = Run({"-r", Remote("/Files/linked"), "back"});
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_EQ(ChannelTest::ListTree(local_ / "back/linked").size(), 1u);
    EXPECT_TRUE(ChannelTest::SameContents(OnServer("linked/a.txt"), local_ / "back/linked/a.txt"));
}

// The receiving side keeps only whole segments of 32 MiB: a segment cut
// short is dropped. The bandwidth limit paces the first segment; the next
// one crosses in a burst followed by a pause of up to two seconds. So the
// file spans three segments, and the program is killed once the first one
// is in the part file, before the third can follow.
TEST_F(ProgramTransfer, ResumesAfterTheProgramWasKilledMidTransfer)
{
    constexpr std::int64_t Segment = 32 * MiB;
    WritePatternFile(local_ / "resumed.bin", 2 * Segment + 8 * MiB + 5, 9);
    const std::string part = Veltrane::Core::Types::IO::PartFile::AddSuffix(OnServer("resumed.bin"));
    {
        // 64 Mbit/s: the first segment takes about four seconds.
        ChildProcess first(DORNAVELL_COPY_PATH, WithPassword({"--bwlimit", "64000", "resumed.bin", Remote("/Files")}),
                           local_.Path());
        const auto deadline = std::chrono::steady_clock::now() + TransferClientTest::Patience;
        while (!(fs::exists(part) && fs::file_size(part) >= static_cast<std::uintmax_t>(Segment)) &&
               !first.HasEnded() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        first.Signal(SIGKILL);
        EXPECT_FALSE(first.Wait(std::chrono::seconds(10)).exited) << first.Output();
    }
    // The server ends the transfer and keeps what is on disk: one or two
    // whole segments.
    ASSERT_TRUE(WaitForUserReport("\tupload\talice\t"));
    ASSERT_TRUE(fs::exists(part));
    const std::uintmax_t kept = fs::file_size(part);
    EXPECT_TRUE(kept == static_cast<std::uintmax_t>(Segment) || kept == static_cast<std::uintmax_t>(2 * Segment))
        << kept;
    EXPECT_FALSE(fs::exists(OnServer("resumed.bin")));

    const ProcessEnd second = Run({"resumed.bin", Remote("/Files")});
    ASSERT_EQ(second.exitCode, 0) << second.output << second.errors;
    ExpectProgressLines(second.output);
    EXPECT_TRUE(ChannelTest::SameContents(local_ / "resumed.bin", OnServer("resumed.bin")));
    EXPECT_FALSE(fs::exists(part));
    const auto local = ChannelTest::ListTree(local_.Path()).at("resumed.bin");
    const auto remote = ChannelTest::ListTree(server_.Storage()).at("resumed.bin");
    EXPECT_EQ(remote.modified, local.modified);
    EXPECT_EQ(remote.permissions, local.permissions);
}

TEST_F(ProgramTransfer, ATransferTheReconnectedSessionDoesNotKnowEndsAborted)
{
    WritePatternFile(local_ / "slow.bin", 2 * MiB, 3);
    ChildProcess program(DORNAVELL_COPY_PATH,
                         WithPassword({"--nobanner", "--bwlimit", "2000", "slow.bin", Remote("/Files")}), local_.Path());
    ASSERT_TRUE(program.WaitForOutput("% complete", TransferClientTest::Patience)) << program.Output();

    // The server restarts while the program is held: the program's next
    // request finds its connection gone, and the one after logs in again,
    // with its connection ID, to a session that has never heard of the
    // transfer.
    program.Signal(SIGSTOP);
    const ProcessEnd stopped = server_.Stop();
    EXPECT_EQ(stopped.exitCode, 0) << stopped.errors;
    server_.Start();
    program.Signal(SIGCONT);

    const ProcessEnd run = program.Wait(TransferClientTest::Patience);
    EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
    EXPECT_EQ(Lines(run.output).back(), "Transfer aborted or canceled...") << run.output;
    EXPECT_EQ(run.errors, "");
}

} // namespace
