// DornavellCopy as a process moving files to and from a server: trees byte
// for byte both ways over both channel types, recursive or not, the
// progress lines, trees with links, names the server could not store, a
// download whose source shrinks on the server, resuming after the program
// was killed, a transfer that the reconnected session no longer knows, and
// a download whose server dies.
#include "core/common/channel/transfer_tree.h"
#include "core/types/io/part_file.h"
#include "pal/text/string_utils.h"
#include "program_with_server.h"
#include "support/ordinary_user.h"
#include "support/part_file_record.h"
#include "support/scoped_environment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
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

    // The server's transfer report: each of the 26 files was done when
    // received and sent when downloaded; none is unfinished.
    const auto count = [](const std::string& report, const std::string& what) {
        std::size_t lines = 0;
        for (std::size_t at = report.find(what); at != std::string::npos; at = report.find(what, at + 1))
            ++lines;
        return lines;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string report = server_.TransferReportLog();
    while (count(report, "\tfile sent\t") < 26 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        report = server_.TransferReportLog();
    }
    EXPECT_EQ(count(report, "\tfile done\t"), 26u) << report;
    EXPECT_EQ(count(report, "\tfile sent\t"), 26u) << report;
    EXPECT_EQ(count(report, "\tfile unfinished\t"), 0u) << report;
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

// The record of the source that a part file was begun for, as the
// receiving end writes it: the file's size and time in whole seconds.
Veltrane::Core::Types::IO::PartFileSource SourceOf(const fs::path& file, std::int64_t secondsLater = 0)
{
    const auto seconds = ChannelTest::ListTree(file.parent_path()).at(file.filename().string()).modified;
    return Veltrane::Core::Types::IO::PartFileSource(
        static_cast<std::int64_t>(fs::file_size(file)),
        Pal::Time::UtcDateTime::FromWholeSeconds(seconds + secondsLater));
}

// The bytes the server's transfer report counted for its latest transfer:
// what crosses, the resumed bytes left out.
std::string LatestTransferBytes(const std::string& report)
{
    const std::size_t at = report.rfind("\tbytes=");
    return at == std::string::npos ? "<none>" : report.substr(at + 7, report.find('\n', at) - at - 7);
}

// A part file left by an interrupted transfer of another file of the same
// name (or of an older version, which kept no record) is started afresh:
// the stored file is the one sent, never the old part file's first bytes
// followed by the new file's rest. One begun for the very same source is
// resumed: its bytes do not cross again.
TEST_P(ProgramTransfers, APartFileIsResumedOnlyForTheSourceItWasBegunFor)
{
    enum class Record { SameSource, OtherSize, OtherTime, None };
    struct Case {
        const char* name;
        bool upload;
        Record record;
    };
    const Case cases[] = {
        {"upload, same source", true, Record::SameSource},
        {"upload, other size", true, Record::OtherSize},
        {"upload, other time", true, Record::OtherTime},
        {"upload, no record", true, Record::None},
        {"download, same source", false, Record::SameSource},
        {"download, other size", false, Record::OtherSize},
        {"download, other time", false, Record::OtherTime},
        {"download, no record", false, Record::None},
    };
    constexpr std::int64_t Size = 3 * MiB + 5;
    constexpr std::int64_t Kept = 2 * MiB;
    std::uint64_t seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "res " + std::to_string(seed);
        const fs::path source = c.upload ? fs::path(local_ / "v2/video.mov") : fs::path(OnServer(folder + "/video.mov"));
        const fs::path copy = c.upload ? fs::path(OnServer(folder + "/video.mov")) : fs::path(local_ / (folder + "/video.mov"));
        WritePatternFile(source, Size, seed++);
        // The part file an interrupted transfer of another video.mov (v1)
        // left behind, or of this one.
        const fs::path part = Veltrane::Core::Types::IO::PartFile::AddSuffix(copy.string());
        if (c.record == Record::SameSource) {
            std::ifstream in(source, std::ios::binary);
            std::string head(static_cast<std::size_t>(Kept), '\0');
            in.read(head.data(), Kept);
            TestSupport::WriteFile(part.string(), head);
        } else {
            WritePatternFile(part, Kept, seed++);
        }
        const auto sourceRecord = SourceOf(source);
        if (c.record == Record::SameSource)
            TestSupport::RecordPartFileSource(part.string(), sourceRecord);
        else if (c.record == Record::OtherSize)
            TestSupport::RecordPartFileSource(
                part.string(), Veltrane::Core::Types::IO::PartFileSource(
                                   200 * MiB, Pal::Time::UtcDateTime::FromWholeSeconds(
                                                  sourceRecord.lastWriteSeconds)));
        else if (c.record == Record::OtherTime)
            TestSupport::RecordPartFileSource(part.string(), SourceOf(source, -3600));

        const ProcessEnd run =
            c.upload ? Run({GetParam(), "v2/video.mov", Remote("/Files/" + folder)})
                     : Run({GetParam(), Remote("/Files/" + folder + "/video.mov"), folder});
        ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
        EXPECT_TRUE(ChannelTest::SameContents(source, copy));
        EXPECT_FALSE(fs::exists(part));
        EXPECT_EQ(LatestTransferBytes(server_.TransferReportLog()),
                  std::to_string(c.record == Record::SameSource ? Size - Kept : Size));
        fs::remove(source);
    }
}

// Waits until the file exists with at least the bytes given, or the
// program has ended.
bool WaitForFile(const fs::path& file, std::uintmax_t bytes, const ChildProcess& program)
{
    const auto deadline = std::chrono::steady_clock::now() + TransferClientTest::Patience;
    for (;;) {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(file, error);
        if (!error && size >= bytes)
            return true;
        if (program.HasEnded() || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A part file that a running transfer writes belongs to it: a second
// transfer of another file to the same name, up or down, fails at once with
// a message that names the file, before it sends or changes anything, and
// the first one completes with its own bytes.
TEST_P(ProgramTransfers, ASecondTransferToAFileBeingReceivedFailsAtOnceNamingIt)
{
    constexpr std::int64_t Segment = 32 * MiB;
    for (const bool upload : {true, false}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        const std::string folder = upload ? "up" : "down";
        const fs::path first = upload ? fs::path(local_ / "one/video.mov") : fs::path(OnServer(folder + "/video.mov"));
        const fs::path copy = upload ? fs::path(OnServer(folder + "/video.mov")) : fs::path(local_ / (folder + "/video.mov"));
        WritePatternFile(first, Segment + 8 * MiB + 3, upload ? 61 : 62);
        WritePatternFile(local_ / "two/video.mov", 2 * MiB + 7, 63);
        const fs::path part = Veltrane::Core::Types::IO::PartFile::AddSuffix(copy.string());
        // 64 Mbit/s: the first segment takes about four seconds, the rest
        // one more.
        const std::vector<std::string> firstArguments =
            upload ? std::vector<std::string>{GetParam(), "--bwlimit", "64000", "one/video.mov", Remote("/Files/up")}
                   : std::vector<std::string>{GetParam(), "--bwlimit", "64000", Remote("/Files/down/video.mov"),
                                              "down"};
        ChildProcess running(DORNAVELL_COPY_PATH, WithPassword(firstArguments), local_.Path());
        ASSERT_TRUE(WaitForFile(part, 1, running)) << running.Output() << running.Errors();

        const ProcessEnd second =
            upload ? Run({GetParam(), "two/video.mov", Remote("/Files/up")})
                   : Run({GetParam(), Remote("/Files/down/video.mov"), "down"});
        EXPECT_EQ(second.exitCode, 1) << second.output << second.errors;
        EXPECT_EQ(second.errors, "Transfer: \"" + folder + "/video.mov\" is being received by another transfer\n");

        const ProcessEnd end = running.Wait(TransferClientTest::Patience);
        ASSERT_EQ(end.exitCode, 0) << end.output << end.errors;
        EXPECT_TRUE(ChannelTest::SameContents(first, copy));
        EXPECT_FALSE(fs::exists(part));
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, ProgramTransfers, testing::Values("--tcp", "--udp"),
                         [](const auto& info) { return info.param.substr(2); });

class ProgramTransfer : public TransferClientTest::ProgramWithServer {};

// Without -r a folder is not copied: each one is named, and the copy is
// refused before anything is sent, also when files come with it. With only
// folders, the client's own error follows.
TEST_F(ProgramTransfer, WithoutRecursiveAFolderIsRefusedNamingIt)
{
    const fs::path tree = MakeSampleTree(local_.Path());
    fs::create_directories(local_ / "other");
    const std::string omitted = "Transfer: Omitting folder \"tree\": -r copies folders\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"tree/small/file 1.txt", "tree", Remote("/Files/flat")}, omitted},
        {{"tree", "tree/small/file 1.txt", "other", Remote("/Files/flat")},
         omitted + "Transfer: Omitting folder \"other\": -r copies folders\n"},
        {{"tree", Remote("/Files/flat")}, omitted + "Must specify at least one file or directory to transfer.\n"},
    };
    for (const auto& c : cases) {
        const ProcessEnd run = Run(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.arguments.front();
        EXPECT_EQ(run.errors, c.err) << c.arguments.front();
    }
    EXPECT_FALSE(fs::exists(OnServer("flat")));

    // Files alone go without it.
    const ProcessEnd files = Run({"tree/small/file 1.txt", "tree/small/file 2.txt", Remote("/Files/flat")});
    ASSERT_EQ(files.exitCode, 0) << files.output << files.errors;
    EXPECT_EQ(ChannelTest::ListTree(OnServer("flat")).size(), 2u);
    EXPECT_TRUE(ChannelTest::SameContents(tree / "small/file 1.txt", OnServer("flat/file 1.txt")));
}

// Run as an ordinary user, a folder of the tree that the user may not read
// fails the upload before anything is sent, naming the folder and the
// cause, as the transfer names an unreadable file: one of mode 000, one
// whose names cannot be looked up (mode 0444), and such a folder named as
// the source itself.
TEST_F(ProgramTransfer, AFolderTheUserCannotReadFailsTheUploadNamingIt)
{
    ::chmod(local_.Path().c_str(), 0755);
    const std::string cannot = TestSupport::WhyNobodyCannotRunIn(local_.Path(), DORNAVELL_COPY_PATH);
    if (!cannot.empty())
        GTEST_SKIP() << "Not run as an ordinary user: " << cannot;
    const fs::path data = local_ / "nobody's data";
    fs::create_directories(data);
    ASSERT_EQ(::chown(data.c_str(), TestSupport::Nobody, TestSupport::Nobody), 0);
    WritePatternFile(local_ / "src/ok/a.txt", 10, 1);
    WritePatternFile(local_ / "src/locked/b.txt", 10, 2);
    WritePatternFile(local_ / "names/unsearchable/c.txt", 10, 3);
    fs::permissions(local_ / "src/locked", fs::perms::none);
    fs::permissions(local_ / "names/unsearchable",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const std::string locked = "Transfer: Cannot read folder \"src/locked\": Permission denied\n";
    const std::vector<Case> cases = {
        {{"-r", "src", Remote("/Files/in")}, locked},
        {{"-r", "src/locked", Remote("/Files/in")}, locked},
        {{"-r", "names", Remote("/Files/in")},
         "Transfer: Cannot read folder \"names/unsearchable\": Permission denied\n"},
    };
    {
        const TestSupport::ScopedEnvironment ownData("XDG_DATA_HOME", data.string());
        for (const auto& c : cases) {
            std::vector<std::string> arguments{"--nobanner"};
            const auto words = WithPassword(c.arguments);
            arguments.insert(arguments.end(), words.begin(), words.end());
            const ProcessEnd run =
                TestSupport::RunProgram(TestSupport::SetPriv(), TestSupport::AsNobody(DORNAVELL_COPY_PATH, arguments),
                                        TransferClientTest::Patience, local_.Path());
            EXPECT_EQ(run.exitCode, 1) << c.arguments[1] << run.output;
            EXPECT_EQ(run.errors, c.err) << c.arguments[1];
        }
    }
    fs::permissions(local_ / "src/locked", fs::perms::owner_all);
    fs::permissions(local_ / "names/unsearchable", fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(OnServer("in")));
}

// Dots and tildes inside names are ordinary characters, in the names of
// shares, folders and files alike, which the server stores and lists
// itself: such names are listed and downloaded like any other.
TEST_F(ProgramTransfer, ReachesNamesWithDotsAndTildes)
{
    fs::create_directories(OnServer("media 2024"));
    fs::create_directories(OnServer("backup"));
    server_.Stop();
    for (const auto& [name, folder] : {std::pair{"Media.2024", "media 2024"}, std::pair{"Backup~Old", "backup"}}) {
        const ProcessEnd share = TestSupport::RunServerProgram({"share", server_.State(), name, OnServer(folder)});
        ASSERT_EQ(share.exitCode, 0) << share.errors;
    }
    server_.Start();
    WritePatternFile(OnServer("media 2024/x..y.txt"), 100, 1);
    WritePatternFile(OnServer("media 2024/bar.."), 200, 2);
    WritePatternFile(OnServer("media 2024/..foo"), 300, 3);
    WritePatternFile(OnServer("media 2024/dir~1/inner.txt"), 400, 4);
    WritePatternFile(OnServer("backup/old~1.txt"), 500, 5);

    const auto listed = [&](const std::string& path) {
        const ProcessEnd run = Run({"--nobanner", "--list", Remote(path)});
        EXPECT_EQ(run.exitCode, 0) << path << run.errors;
        std::vector<std::string> names;
        for (const std::string& line : Lines(TransferClientTest::WithoutPinning(run.output)))
            if (line.size() > 24)
                names.push_back(line.substr(24));
        return names;
    };
    EXPECT_EQ(listed("/Media.2024"), (std::vector<std::string>{"dir~1", "bar..", "x..y.txt"}));
    EXPECT_EQ(listed("/Media.2024/dir~1"), (std::vector<std::string>{"inner.txt"}));
    EXPECT_EQ(listed("/backup~old"), (std::vector<std::string>{"old~1.txt"}));

    for (const char* path : {"/Media.2024/dir~1", "/Media.2024/x..y.txt", "/Media.2024/bar..", "/Media.2024/..foo",
                             "/Backup~Old/old~1.txt"}) {
        const ProcessEnd run = Run({"-r", Remote(path), "back"});
        EXPECT_EQ(run.exitCode, 0) << path << run.errors;
    }
    EXPECT_TRUE(ChannelTest::SameContents(OnServer("media 2024/dir~1/inner.txt"), local_ / "back/dir~1/inner.txt"));
    for (const char* name : {"x..y.txt", "bar..", "..foo"})
        EXPECT_TRUE(ChannelTest::SameContents(OnServer(std::string("media 2024/") + name),
                                              local_ / ("back/" + std::string(name))))
            << name;
    EXPECT_TRUE(ChannelTest::SameContents(OnServer("backup/old~1.txt"), local_ / "back/old~1.txt"));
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
    // Only what the part file did not hold crossed again.
    EXPECT_EQ(LatestTransferBytes(server_.TransferReportLog()),
              std::to_string(2 * Segment + 8 * MiB + 5 - static_cast<std::int64_t>(kept)));
    EXPECT_TRUE(ChannelTest::SameContents(local_ / "resumed.bin", OnServer("resumed.bin")));
    EXPECT_FALSE(fs::exists(part));
    const auto local = ChannelTest::ListTree(local_.Path()).at("resumed.bin");
    const auto remote = ChannelTest::ListTree(server_.Storage()).at("resumed.bin");
    EXPECT_EQ(remote.modified, local.modified);
    EXPECT_EQ(remote.permissions, local.permissions);
}

// Two uploads of different files to one name, started together over TCP
// and UDP: the part file belongs to whichever the server accepts first. The
// other fails at once, naming the file, and what the server stores is the
// bytes of the one that reports success, never a mixture of both.
TEST_F(ProgramTransfer, TwoUploadsToOneNameStartedTogetherStoreTheBytesOfTheOneThatSucceeds)
{
    constexpr std::int64_t Size = 40 * MiB + 11;
    WritePatternFile(local_ / "a/video.mov", Size, 71);
    WritePatternFile(local_ / "b/video.mov", Size, 72);
    ChildProcess a(DORNAVELL_COPY_PATH, WithPassword({"--tcp", "--bwlimit", "64000", "a/video.mov", Remote("/Files")}),
                   local_.Path());
    ChildProcess b(DORNAVELL_COPY_PATH, WithPassword({"--udp", "--bwlimit", "64000", "b/video.mov", Remote("/Files")}),
                   local_.Path());
    const ProcessEnd endA = a.Wait(TransferClientTest::Patience);
    const ProcessEnd endB = b.Wait(TransferClientTest::Patience);
    ASSERT_TRUE(endA.exited && endB.exited) << endA.output << endB.output;
    EXPECT_EQ(endA.exitCode + endB.exitCode, 1) << endA.output << endA.errors << endB.output << endB.errors;
    // The server takes one upload request after the other: the later one
    // hears at once which file the earlier one is receiving.
    EXPECT_EQ((endA.exitCode == 0 ? endB : endA).errors,
              "Transfer: \"video.mov\" is being received by another transfer\n");
    const fs::path winner = local_ / (endA.exitCode == 0 ? "a/video.mov" : "b/video.mov");
    EXPECT_TRUE(ChannelTest::SameContents(winner, OnServer("video.mov")));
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

// The server dies in the middle of a download: the program logs in again
// at most once a second, one line each, and once its own end of the
// transfer has aborted and two logins have failed, it ends with the abort
// line. Every other line is a progress line or a trace of this end's data
// channel failing.
TEST_F(ProgramTransfer, ADownloadWhoseServerDiesEndsAbortedWithoutHammeringIt)
{
    WritePatternFile(OnServer("far.bin"), 40 * MiB, 23);
    fs::create_directories(local_ / "down");
    // 64 Mbit/s: the first segment takes over four seconds.
    ChildProcess program(DORNAVELL_COPY_PATH,
                         WithPassword({"--nobanner", "--tcp", "--bwlimit", "64000", Remote("/Files/far.bin"), "down"}),
                         local_.Path());
    ASSERT_TRUE(program.WaitForOutput("% complete", TransferClientTest::Patience)) << program.Output();
    server_.Process().Signal(SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    server_.Stop();

    const ProcessEnd run = program.Wait(TransferClientTest::Patience);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - killed).count();
    EXPECT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
    EXPECT_EQ(run.errors, "");
    const std::vector<std::string> lines = Lines(TransferClientTest::WithoutPinning(run.output));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Transfer aborted or canceled...") << run.output;
    const std::regex failedLogin("Reconnecting the control channel failed: .*");
    const std::regex dataChannelEnd("(Retrieval of currentStripe for tributary failed:|DataChannel RunNetworkIOTask "
                                    "failure for ).*");
    std::int64_t attempts = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const bool attempt = std::regex_match(lines[i], failedLogin);
        attempts += attempt ? 1 : 0;
        EXPECT_TRUE(attempt || std::regex_match(lines[i], dataChannelEnd) ||
                    std::regex_match(lines[i], PreparingLine) || std::regex_match(lines[i], RunningLine))
            << lines[i];
    }
    EXPECT_GE(attempts, 2) << run.output;
    EXPECT_LE(attempts, seconds + 1) << run.output;
}

// The lines of the server's transfer report that end with the path, as
// "file done" and the like.
std::vector<std::string> ReportedEnds(const std::string& report, const std::string& path)
{
    std::vector<std::string> ends;
    for (const std::string& line : Lines(report)) {
        const std::size_t event = line.find('\t');
        if (Pal::StringUtils::EndsWith(line, "\tpath=" + path) && event != std::string::npos)
            ends.push_back(line.substr(event + 1, line.find('\t', event + 1) - event - 1));
    }
    return ends;
}

// The bytes of the upload line of the server's user report.
std::int64_t ReportedUploadBytes(const std::string& userReport)
{
    for (const std::string& line : Lines(userReport)) {
        const std::size_t at = line.find("\tbytes=");
        if (line.find("\tupload\talice\t") != std::string::npos && at != std::string::npos)
            return std::stoll(line.substr(at + 7));
    }
    return -1;
}

// Ctrl-C of the client in the middle of an upload: the server's transfer
// report says which files were completed and which were left unfinished,
// the one being received and the one not begun alike; its user report
// counts the bytes that arrived, those of the part file included.
TEST_F(ProgramTransfer, AnUploadInterruptedBySigintReportsEachFileItLeftUnfinished)
{
    WritePatternFile(local_ / "a.bin", 100 * 1024, 31);
    WritePatternFile(local_ / "b.bin", 72 * MiB, 32);
    WritePatternFile(local_ / "c.bin", 100 * 1024, 33);
    // 64 Mbit/s: the first segment, a.bin and the start of b.bin, takes over
    // four seconds, and so does each one after it.
    ChildProcess program(DORNAVELL_COPY_PATH,
                         WithPassword({"--nobanner", "--bwlimit", "64000", "a.bin", "b.bin", "c.bin", Remote("/Files")}),
                         local_.Path());
    const auto deadline = std::chrono::steady_clock::now() + TransferClientTest::Patience;
    while (ReportedEnds(server_.TransferReportLog(), OnServer("a.bin")).empty() && !program.HasEnded() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    program.Signal(SIGINT);
    const ProcessEnd run = program.Wait(TransferClientTest::Patience);
    EXPECT_FALSE(run.exited) << run.output << run.errors;

    ASSERT_TRUE(WaitForUserReport("\tupload\talice\t"));
    const std::string report = server_.TransferReportLog();
    EXPECT_EQ(ReportedEnds(report, OnServer("a.bin")), std::vector<std::string>{"file done"}) << report;
    EXPECT_EQ(ReportedEnds(report, OnServer("b.bin")), std::vector<std::string>{"file unfinished"}) << report;
    EXPECT_EQ(ReportedEnds(report, OnServer("c.bin")), std::vector<std::string>{"file unfinished"}) << report;
    // The part file stays, for the command run again to resume.
    EXPECT_TRUE(fs::exists(Veltrane::Core::Types::IO::PartFile::AddSuffix(OnServer("b.bin"))));
    // The first segment, a.bin and the start of b.bin, had arrived whole.
    const std::int64_t bytes = ReportedUploadBytes(server_.UserReportLog());
    EXPECT_GE(bytes, 32 * MiB) << server_.UserReportLog();
    EXPECT_LE(bytes, 72 * MiB + 200 * 1024) << server_.UserReportLog();
}

} // namespace
