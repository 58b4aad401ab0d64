// The file-system, status and report requests that need no session, handed
// straight to the server's request function.

#include "core/common/channel/pattern_file.h"
#include "direct_requests.h"
#include "pal/io/file_operations.h"
#include "support/without_permission_override.h"

#include <boost/filesystem/operations.hpp>
#include <boost/optional/optional_io.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace ServerTest;
namespace fs = boost::filesystem;

// Each test builds a control request, hands its text to the server in-process as a named test
// user, and checks the parsed answer or the failure text. Most tests first lay out files, folders
// and links in a share on disk, so the answer depends on the real file system. The host records
// the server's report calls, and several tests count them to tell a reported action from one that
// was not. Removal only builds the request text, so one test can give it to a second server, while
// Removed also sends it and reads the answer.
class FileSystemRequests : public DirectRequests {
protected:
    // The removal of the paths from the share "Files", as Alice asks it.
    std::string Removal(const std::vector<std::string>& relativePaths)
    {
        auto request = NewRequest<Control::RemoveFilesOrDirectoriesRequest>();
        request.mountPoint = "Files";
        request.relativePaths = relativePaths;
        return Control::WriteRemoveFilesOrDirectoriesRequest(request);
    }
    // Its answer.
    bool Removed(const std::vector<std::string>& relativePaths)
    {
        return Answer(TestSupport::Alice, Removal(relativePaths), Control::ReadRemoveFilesOrDirectoriesResponse)
            ->filesOrDirectoriesRemoved;
    }
};

Pal::Time::UtcDateTime At(std::int64_t seconds, std::int64_t microseconds)
{
    // Whole seconds and the fraction are joined into one microsecond count: At(1700000000, 900000)
    // gives 1700000000900000, which is 0.9 seconds past that second.
    return Pal::Time::UtcDateTime::FromMicroseconds(seconds * 1000000 + microseconds);
}

TEST_F(FileSystemRequests, ResolvesDifferencesBySizeAndWholeSeconds)
{
    const std::string share = host.SharePath("Files");
    ChannelTest::WritePatternFile(share + "/a.txt", 100, 1);
    // The time is set after the write, because writing the file would move it to the present
    // again.
    Pal::IO::FileSystem::SetLastWriteTime(share + "/a.txt", 1700000000);
    fs::create_directories(share + "/c");
    // Only the size claimed for a.txt varies between calls, so a change in the answer can come
    // from nothing else.
    const auto ask = [&](std::int64_t sizeOfA) {
        auto request = NewRequest<Control::ResolveFileDifferenceRequest>();
        request.mountPoint = "Files";
        // The same second as the server's file, another fraction.
        request.fileInformations.emplace_back("a.txt", sizeOfA, 0644, At(1700000000, 900000), false);
        request.fileInformations.emplace_back("b.txt", 5, 0644, At(1700000000, 0), false);
        // The server's folder was made just now, so its time is far from the one claimed here. It
        // still must not count as a difference: folders are not compared by time.
        request.fileInformations.emplace_back("c", 0, 0755, At(1700000000, 0), true);
        return Answer(TestSupport::Alice, Control::WriteResolveFileDifferenceRequest(request),
                      Control::ReadResolveFileDifferenceResponse)
            ->fileDifferenceDataList;
    };
    // The answer holds positions in the request's list, not paths. a.txt matches although its
    // fraction is 0.9 seconds off, c is a folder on both sides, and only b.txt at position 1 is
    // missing.
    EXPECT_EQ(ask(100), (std::vector<std::int32_t>{1}));
    // The file has 100 bytes, so a claim of 99 adds position 0 although the time still matches.
    EXPECT_EQ(ask(99), (std::vector<std::int32_t>{0, 1}));
}

// A path is as long as the peer made it: a failure quotes its first 256
// bytes.
TEST_F(FileSystemRequests, AFailedCreateOrRenameQuotesAtMost256BytesOfThePath)
{
    std::string deep = "d";
    // The text starts at 1 byte and grows by 2 a round, so after 149 rounds it stops at exactly
    // 299 bytes, in 150 one-letter folders. The sizes quoted below depend on this.
    while (deep.size() < 299)
        deep += "/d";
    auto create = NewRequest<Control::CreateDirectoryRequest>();
    create.mountPoint = "Files";
    // The four bytes added here make 303, the size the failure must name.
    create.relativePath = deep + "/a|b";
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // failure begins with this text. What follows the colon is left open.
    EXPECT_EQ(FailureFor(TestSupport::Alice, Control::WriteCreateDirectoryRequest(create))
                  .rfind("Cannot store \"" + deep.substr(0, 256) + "... (cut from 303 bytes)\": ", 0),
              0u);

    auto rename = NewRequest<Control::RenameFileOrDirectoryRequest>();
    rename.mountPoint = "Files";
    // Swapping one letter for another keeps the 299 bytes but names a path that nothing has
    // created, so the rename fails for lack of a source.
    rename.fromRelative = Pal::StringUtils::ReplaceAll(deep, "d", "e");
    rename.toRelative = "g";
    EXPECT_EQ(FailureFor(TestSupport::Alice, Control::WriteRenameFileOrDirectoryRequest(rename)),
              "Could not rename file or directory: " + rename.fromRelative.substr(0, 256) + "... (cut from 299 bytes)");

    // Too long for the file system to tell where it leads.
    auto difference = NewRequest<Control::ResolveFileDifferenceRequest>();
    difference.mountPoint = "Files";
    // A single component of 100000 bytes, far beyond the length a file name may have, so the
    // lookup itself fails instead of reporting a missing file.
    difference.fileInformations.emplace_back(std::string(100000, 'f'), 1, 0644, At(1700000000, 0), false);
    const std::string failure =
        FailureFor(TestSupport::Alice, Control::WriteResolveFileDifferenceRequest(difference));
    // Only the quoted part is fixed here, as the wording around it is not checked. On a mismatch
    // just the size is printed, since the text itself could be huge.
    EXPECT_NE(failure.find(std::string(256, 'f') + "... (cut from 100000 bytes)"), std::string::npos) << failure.size();
    // The quote takes 256 bytes and the note about the cut 27, which leaves at most 116 for the
    // rest of the message.
    EXPECT_LT(failure.size(), 400u);
}

// Whatever else stands where the client has a file holds no copy of it:
// a folder, or a link to one. A folder where the client has a folder is
// no difference.
TEST_F(FileSystemRequests, AFolderWhereTheClientHasAFileDiffers)
{
    const std::string share = host.SharePath("Files");
    fs::create_directories(share + "/a.txt");
    // With the folder's time equal to the client's, the time cannot be what makes the entry
    // differ.
    Pal::IO::FileSystem::SetLastWriteTime(share + "/a.txt", 1700000000);
    fs::create_directories(share + "/folder");
    // The link is followed before the kinds are compared, so b.txt counts as a folder too.
    fs::create_directory_symlink(share + "/folder", share + "/b.txt");
    auto request = NewRequest<Control::ResolveFileDifferenceRequest>();
    request.mountPoint = "Files";
    request.fileInformations.emplace_back("a.txt", 0, 0644, At(1700000000, 0), false);
    request.fileInformations.emplace_back("b.txt", 0, 0644, At(1700000000, 0), false);
    request.fileInformations.emplace_back("folder", 0, 0755, At(1700000000, 0), true);
    EXPECT_EQ(Answer(TestSupport::Alice, Control::WriteResolveFileDifferenceRequest(request),
                     Control::ReadResolveFileDifferenceResponse)
                  ->fileDifferenceDataList,
              (std::vector<std::int32_t>{0, 1}));
}

// Answers that resolving each folder once must not change: entries in
// nested, missing and linked folders, links as entries, and paths written
// with "." or doubled separators.
TEST_F(FileSystemRequests, DifferencesThroughFoldersAndLinksAreAnsweredPathByPath)
{
    const std::string share = host.SharePath("Files");
    // Makes a file whose time equals the one every entry below claims, so by default only the size
    // can differ. Nothing else creates sub/deeper, so the test relies on the write to make missing
    // folders.
    const auto file = [&](const std::string& path, std::size_t size) {
        ChannelTest::WritePatternFile(share + "/" + path, size, 1);
        Pal::IO::FileSystem::SetLastWriteTime(share + "/" + path, 1700000000);
    };
    file("same.bin", 100);
    file("sub/deeper/same.bin", 100);
    file("sub/deeper/longer.bin", 101);
    file("sub/deeper/later.bin", 100);
    // One second later is the smallest step a comparison by whole seconds can see. The size stays
    // at 100, so the time alone decides.
    Pal::IO::FileSystem::SetLastWriteTime(share + "/sub/deeper/later.bin", 1700000001);
    // A relative target is read from the folder that holds the link, so inner-link/deeper/same.bin
    // leads to sub/deeper/same.bin.
    fs::create_symlink("sub", share + "/inner-link");
    fs::create_symlink("same.bin", share + "/alias.bin");
    fs::create_symlink("nowhere", share + "/dangling");
    // Out of the share and back into it.
    fs::create_symlink(host.Root() + "/shares", share + "/up");
    struct Case {
        const char* path;
        bool isDirectory;
        bool differs;
    };
    // Each file entry claims 100 bytes. Besides missing files and wrong sizes or times, the
    // differing cases include a path that runs through a file (same.bin/x), a folder claimed as a
    // file (sub/deeper), and a file name with a trailing separator. The two entries through "up"
    // leave the share on the way but end inside it, so they are answered like any other.
    const Case cases[] = {
        {"same.bin", false, false},
        {"sub/deeper/same.bin", false, false},
        {"sub/deeper/longer.bin", false, true},
        {"sub/deeper/later.bin", false, true},
        {"sub/deeper/missing.bin", false, true},
        {"missing/folder/x.bin", false, true},
        {"same.bin/x", false, true},
        {"sub", true, false},
        {"sub/deeper", false, true},
        {"inner-link/deeper/same.bin", false, false},
        {"inner-link/deeper/longer.bin", false, true},
        {"alias.bin", false, false},
        {"dangling", false, true},
        {"dangling/x.bin", false, true},
        {"up/Files/same.bin", false, false},
        {"up/Files/sub/deeper/longer.bin", false, true},
        {"sub/./deeper/same.bin", false, false},
        {"sub//deeper/same.bin", false, false},
        {"sub/deeper/same.bin/", false, true},
    };
    auto request = NewRequest<Control::ResolveFileDifferenceRequest>();
    request.mountPoint = "Files";
    std::vector<std::int32_t> expected;
    for (const Case& test : cases) {
        // The position must be taken before the entry is added, because the list's size is then
        // the index the entry will get. The first one recorded is 2, for longer.bin.
        if (test.differs)
            expected.push_back(static_cast<std::int32_t>(request.fileInformations.size()));
        request.fileInformations.emplace_back(test.path, test.isDirectory ? 0 : 100, 0644, At(1700000000, 0),
                                              test.isDirectory);
    }
    // The whole list at once, as a watcher asks, then each case alone.
    EXPECT_EQ(Answer(TestSupport::Alice, Control::WriteResolveFileDifferenceRequest(request),
                     Control::ReadResolveFileDifferenceResponse)
                  ->fileDifferenceDataList,
              expected);
    // Asked alone, an entry cannot profit or suffer from a folder resolved for an earlier one, so
    // a difference between the two passes points at what entries share.
    for (const Case& test : cases) {
        auto alone = NewRequest<Control::ResolveFileDifferenceRequest>();
        alone.mountPoint = "Files";
        alone.fileInformations.emplace_back(test.path, test.isDirectory ? 0 : 100, 0644, At(1700000000, 0),
                                            test.isDirectory);
        // With a single entry the answer is either empty or holds just position 0, so its size is
        // enough.
        EXPECT_EQ(Answer(TestSupport::Alice, Control::WriteResolveFileDifferenceRequest(alone),
                         Control::ReadResolveFileDifferenceResponse)
                      ->fileDifferenceDataList.size(),
                  test.differs ? 1u : 0u)
            << test.path;
    }
}

// An entry that leaves the share fails the whole request, wherever it is
// in the list, naming the entry.
TEST_F(FileSystemRequests, ADifferenceEntryThatLeavesTheShareFailsTheRequest)
{
    const std::string share = host.SharePath("Files");
    // This folder lies beside the shares, under the same root, so links to it and the ".." path
    // both lead to something that exists.
    fs::create_directories(host.Root() + "/outside");
    TestSupport::WriteFile(host.Root() + "/outside/secret", "secret");
    fs::create_symlink(host.Root() + "/outside", share + "/out");
    fs::create_symlink(host.Root() + "/outside/secret", share + "/secret-link");
    // The link names itself, so following it never reaches an end. The test expects the same
    // refusal as for a path that leads outside.
    fs::create_symlink("loop", share + "/loop");
    fs::create_directories(share + "/sub");
    // In turn: a file behind a linked folder, a missing path behind it, a direct link to a file,
    // the endless link, and a climb with "..".
    for (const char* path : {"out/secret", "out/missing/x", "secret-link", "loop/x", "sub/../../outside/secret"}) {
        auto request = NewRequest<Control::ResolveFileDifferenceRequest>();
        request.mountPoint = "Files";
        // A harmless entry comes first. Its file is missing, which alone would be only a
        // difference, so the failure must come from the second entry.
        request.fileInformations.emplace_back("sub/fine.bin", 1, 0644, At(1700000000, 0), false);
        // The claimed 6 bytes are the true size of the outside file.
        request.fileInformations.emplace_back(path, 6, 0644, At(1700000000, 0), false);
        const std::string failure = FailureFor(TestSupport::Alice, Control::WriteResolveFileDifferenceRequest(request));
        // A path with ".." fails with a fixed message that does not quote it, while the others are
        // named in theirs.
        if (std::string(path).find("..") != std::string::npos)
            EXPECT_EQ(failure, "Cannot embed '..' in relative paths.") << path;
        else
            EXPECT_EQ(failure, std::string("Path leaves the share: ") + path) << path;
    }
}

TEST_F(FileSystemRequests, ALongDifferenceListHoldsUpOtherRequestsOnlyBriefly)
{
    // A hundred thousand files in a thousand folders, none on the server.
    const std::string share = host.SharePath("Files");
    auto request = NewRequest<Control::ResolveFileDifferenceRequest>();
    request.mountPoint = "Files";
    for (int i = 0; i < 100000; ++i) {
        // Integer division groups the files: number 12345 goes to "tree/part 1/folder 123". That
        // makes 10 parts of 100 folders, each with 100 files.
        const std::string folder = "tree/part " + std::to_string(i / 10000) + "/folder " + std::to_string(i / 100);
        // Only the first file of every hundred creates the folder. The folders exist but the files
        // do not, so each entry must be looked up and each one differs.
        if (i % 100 == 0)
            fs::create_directories(share + "/" + folder);
        request.fileInformations.emplace_back(folder + "/file " + std::to_string(i) + ".dat", 1, 0644,
                                              At(1700000000, 0), false);
    }
    // Both requests are written out before the thread starts, so the times measured below do not
    // include building them.
    const std::string text = Control::WriteResolveFileDifferenceRequest(request);
    const std::string list = Control::WriteGetMountPointsRequest(NewRequest<Control::GetMountPointsRequest>());

    // The flag is shared by both threads and so is atomic. The plain counter beside it is read
    // only after the join, which makes the thread's write visible.
    std::atomic<bool> answered{false};
    std::size_t differing = 0;
    std::thread asking([&] {
        differing =
            Answer(TestSupport::Alice, text, Control::ReadResolveFileDifferenceResponse)->fileDifferenceDataList.size();
        answered = true;
    });
    // Another user's requests meanwhile.
    std::chrono::steady_clock::duration slowest{};
    while (!answered) {
        // The clock covers one whole request, so time spent waiting behind the long one counts
        // towards the slowest.
        const auto start = std::chrono::steady_clock::now();
        Send(TestSupport::Reader, list);
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
        // The pause spreads the requests over the long one's run instead of flooding the server
        // with them.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    asking.join();
    EXPECT_EQ(differing, 100000u);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count(), 2000);
}

TEST_F(FileSystemRequests, AFolderThatIsThereIsAnsweredFalseWithoutAReport)
{
    fs::create_directories(host.SharePath("Files") + "/there");
    auto request = NewRequest<Control::CreateDirectoryRequest>();
    request.mountPoint = "Files";
    request.relativePath = "there";
    EXPECT_FALSE(Answer(TestSupport::Alice, Control::WriteCreateDirectoryRequest(request),
                        Control::ReadCreateDirectoryResponse)
                     ->directoryCreated);
    // The host has seen no such call at all: a folder that was already there is not reported as
    // created.
    EXPECT_EQ(host.CountCalls("CreateMountDirectory"), 0u);

    // The same request is used again with only the path changed, so the two answers differ only by
    // whether the folder existed.
    request.relativePath = "new";
    EXPECT_TRUE(Answer(TestSupport::Alice, Control::WriteCreateDirectoryRequest(request),
                       Control::ReadCreateDirectoryResponse)
                    ->directoryCreated);
    EXPECT_EQ(host.CountCalls("CreateMountDirectory Files/new alice"), 1u);
}

TEST_F(FileSystemRequests, ARemovalOfWhatIsNotThereIsAnsweredFalse)
{
    EXPECT_FALSE(Removed({"missing"}));
    EXPECT_EQ(host.CountCalls("RemoveFileOrDirectory"), 0u);
}

// Each item that went is in the user report, whatever became of the
// others: one missing makes the answer false, one that stayed fails the
// request.
TEST_F(FileSystemRequests, ARemovalThatPartlySucceedsReportsEachItemItRemoved)
{
    const std::string share = host.SharePath("Files");
    TestSupport::WriteFile(share + "/one", "1");
    TestSupport::WriteFile(share + "/two", "2");
    // The missing item stands between the two real ones, so the removal of "two" shows that the
    // server goes on after a miss.
    EXPECT_FALSE(Removed({"one", "missing", "two"}));
    EXPECT_EQ(host.CountCalls("RemoveFileOrDirectory " + share + "/one alice"), 1u);
    EXPECT_EQ(host.CountCalls("RemoveFileOrDirectory " + share + "/two alice"), 1u);
    EXPECT_EQ(host.CountCalls("RemoveFileOrDirectory " + share + "/missing"), 0u);

    // The first removal took this file, so it has to be written again.
    TestSupport::WriteFile(share + "/one", "1");
    // The file must be written before the folder loses its write permission. Deleting a file needs
    // that permission on its folder, not on the file itself.
    TestSupport::WriteFile(share + "/locked/stuck", "stuck");
    ::chmod((share + "/locked").c_str(), 0555);
    // "one" was already reported once above. Without clearing, the count of 1 expected at the end
    // would be 2.
    host.ClearCalls();
    std::string failure;
    {
        // A server whose threads, as this one, cannot write where the
        // permission bits forbid it.
        const TestSupport::WithoutPermissionOverride unprivileged;
        // AT_EACCESS asks for the effective user's rights, the ones that file operations use,
        // where a plain check would use the real user's. If writing is still allowed, the removal
        // would not fail and the case cannot be tested.
        if (::faccessat(AT_FDCWD, (share + "/locked").c_str(), W_OK, AT_EACCESS) == 0)
            GTEST_SKIP() << "file permissions do not apply to this process";
        Veltrane::Core::Server::ServerMain unprivilegedServer;
        // The new server needs the host attached so that its reports land in the calls counted
        // below.
        host.Attach(unprivilegedServer);
        failure = TestSupport::FailureOf([&] {
            // The request goes directly to this server, because the fixture's own helpers would
            // not reach it.
            unprivilegedServer.OnRpcRequest(Removal({"locked/stuck", "one"}), sessionID, "alice", "127.0.0.1:30303",
                                            "127.0.0.1:40000");
        });
    }
    ::chmod((share + "/locked").c_str(), 0755);
    // Only the item that stayed is named, although the other one in the same request went.
    EXPECT_EQ(failure, "Could not remove locked/stuck");
    EXPECT_TRUE(fs::exists(share + "/locked/stuck"));
    // "one" comes after the stuck item in the list, so its removal shows that a failure does not
    // end the work on the rest.
    EXPECT_FALSE(fs::exists(share + "/one"));
    EXPECT_EQ(host.CountCalls("RemoveFileOrDirectory " + share + "/one alice"), 1u);
    EXPECT_EQ(host.CountCalls("RemoveFileOrDirectory " + share + "/locked"), 0u);
}

TEST_F(FileSystemRequests, RemovalsAndRenamesAreReportedOnlyWhenDone)
{
    const std::string share = host.SharePath("Files");
    TestSupport::WriteFile(share + "/one", "1");
    TestSupport::WriteFile(share + "/two", "2");
    EXPECT_TRUE(Removed({"one", "two"}));
    EXPECT_EQ(host.CountCalls("RemoveFileOrDirectory " + share + "/one alice"), 1u);
    EXPECT_EQ(host.CountCalls("RemoveFileOrDirectory " + share + "/two alice"), 1u);
    EXPECT_FALSE(fs::exists(share + "/one"));

    auto rename = NewRequest<Control::RenameFileOrDirectoryRequest>();
    rename.mountPoint = "Files";
    rename.fromRelative = "missing";
    rename.toRelative = "elsewhere";
    EXPECT_EQ(FailureFor(TestSupport::Alice, Control::WriteRenameFileOrDirectoryRequest(rename)),
              "Could not rename file or directory: missing");
    TestSupport::WriteFile(share + "/three", "3");
    // The target is still "elsewhere" from the failed attempt, so this time only the source
    // differs.
    rename.fromRelative = "three";
    Send(TestSupport::Alice, Control::WriteRenameFileOrDirectoryRequest(rename));
    // The content is compared, not just the file's existence, to show that it is the same file
    // under its new name.
    EXPECT_EQ(TestSupport::ReadFile(share + "/elsewhere"), "3");
    EXPECT_EQ(host.CountCalls("RenameFileOrDirectory alice " + share + "/three " + share + "/elsewhere"), 1u);
}

TEST_F(FileSystemRequests, ListingsOfTheSharesAndOfAShareFolder)
{
    // Neither a share nor a path is set, and such a request lists the shares themselves.
    auto request = NewRequest<Control::ListFileOrDirectoryRequest>();
    const auto shares = Answer(TestSupport::Alice, Control::WriteListFileOrDirectoryRequest(request),
                               Control::ReadListFileOrDirectoryResponse)
                            ->fileInformations;
    // An assertion that ends the test, because the next line reads the first element.
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0].GetPath(), "Files");
    TestSupport::WriteFile(host.SharePath("Home") + "/mine/file", "x");
    // A user locked to home lists his home, whatever share he names.
    request.mountPoint = "/";
    request.relativePath = "mine";
    const auto mine = Answer(TestSupport::Homer, Control::WriteListFileOrDirectoryRequest(request),
                             Control::ReadListFileOrDirectoryResponse)
                          ->fileInformations;
    ASSERT_EQ(mine.size(), 1u);
    // The name is relative to the folder listed, so it is "file" and not "mine/file".
    EXPECT_EQ(mine[0].GetPath(), "file");
}

TEST_F(FileSystemRequests, StatusOfTheSharesIsNotFilteredForALockedUser)
{
    const auto answer = Answer(TestSupport::Homer,
                               Control::WriteGetMountPointStatusRequest(NewRequest<Control::GetMountPointStatusRequest>()),
                               Control::ReadGetMountPointStatusResponse);
    // Both shares are there, as many as in Alice's listing above, although Homer's listings are
    // confined to his home.
    EXPECT_EQ(answer->diskStatusList.size(), 2u);
    EXPECT_EQ(answer->mountPointsVersion, boost::make_optional<std::int32_t>(1));
    EXPECT_EQ(answer->protocolVersion, 1);
}

TEST_F(FileSystemRequests, TheUserReportQueryAlwaysCarriesItsTotal)
{
    // The raw response text is kept instead of a parsed answer, because the point is whether the
    // attribute is written at all, even when it is zero.
    const std::string response = std::get<0>(Send(
        TestSupport::Administrator,
        Control::WriteGetUserReportLogInformationRequest(NewRequest<Control::GetUserReportLogInformationRequest>())));
    EXPECT_NE(response.find("totalNumberOfRecords=\"0\""), std::string::npos);
}

TEST_F(FileSystemRequests, TheAdministratorSeesTheMachinesOwnMountPoints)
{
    auto request = NewRequest<Control::GetMountPointsRequest>();
    // This flag switches the answer from the configured shares to the mount points of the
    // operating system.
    request.actualFileSystem = true;
    const auto mountPoints =
        Answer(TestSupport::Administrator, Control::WriteGetMountPointsRequest(request), Control::ReadGetMountPointsResponse)
            ->mountPoints;
    ASSERT_FALSE(mountPoints.empty());
    // Exactly "/" is expected in first place, so the order of the answer matters here.
    EXPECT_EQ(mountPoints[0].GetFullPath(), "/");
}

} // namespace
