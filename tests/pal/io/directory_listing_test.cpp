/*
 * Checks how folders are listed, sorted and tidied on a real temporary tree: what counts as
 * hidden, which names are refused, in which order entries come and which failures are reported.
 * Listed paths are cut down to the part below the temporary folder, so expectations stay readable.
 * Where the order is not part of the promise, results are sorted before they are compared. Tests
 * on unreadable folders take permissions away, collect the results in a scope without the
 * permission override, and restore the permissions before comparing. The last test runs the
 * tidying against a second thread that keeps adding files.
 */
#include "pal/io/directory_listing.h"

#include "support/temp_dir.h"
#include "support/without_permission_override.h"
#include "tests/pal/io/file_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace FS = Pal::IO::FileSystem;
namespace bfs = boost::filesystem;
using namespace FileTestSupport;

namespace {

// The listed paths relative to the folder, for readable expectations.
std::vector<std::string> Relative(const std::vector<bfs::path>& paths, const TestSupport::TempDir& dir)
{
    std::vector<std::string> result;
    for (const auto& path : paths) {
        const std::string& text = path.string();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. With the folder "/tmp/x", "/tmp/x/sub/y" becomes "sub/y", the extra 1 taking off
        // the slash; a path outside the folder stays whole.
        result.push_back(text.rfind(dir.Path() + "/", 0) == 0 ? text.substr(dir.Path().size() + 1) : text);
    }
    return result;
}

void MakeFifo(const std::string& path)
{
    // A failed ASSERT leaves only this helper, not the calling test, and needs a function that
    // returns void.
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
}

using Names = std::vector<std::string>;

TEST(HiddenEntries, NamesThatListingsLeaveOut)
{
    struct Case {
        const char* path;
        bool hidden;
    };
    // Hidden are names with a leading dot, the exact upper-case "$RECYCLE.BIN", and a name that
    // ends in a carriage return. A dot inside the name does not hide it, nor does a slash at the
    // end of the path.
    const Case cases[] = {
        {".profile", true},
        {"/data/.git", true},
        {"/data/$RECYCLE.BIN", true},
        {"/data/$recycle.bin", false},
        {"/data/notes.txt", false},
        {"/data/notes.txt\r", true},
        {"/data/", false},
        {"/data/a.b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FS::IsHiddenEntry(c.path), c.hidden) << c.path;
    // A name with a forbidden character gets no yes or no: the question itself fails.
    EXPECT_EQ(FailureOf([] { FS::IsHiddenEntry("/data/a|b"); }), "Path has invalid characters");
}

TEST(HiddenEntries, IsHiddenAsksOnlyAboutExistingPaths)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / ".seen", "");
    EXPECT_TRUE(FS::IsHidden(dir / ".seen"));
    // The name alone would be hidden, yet the answer is false because nothing exists there. The
    // empty path is likewise false and no failure.
    EXPECT_FALSE(FS::IsHidden(dir / ".missing"));
    EXPECT_FALSE(FS::IsHidden(""));
}

// The tree mixes entries that a listing shows with ones it must leave out: a hidden file, the
// recycle folder, a pipe and a folder whose name ends in a dot. Each test gets a fresh tree, so it
// may add entries without affecting the others.
class ListDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bfs::create_directory(dir_ / "b");
        bfs::create_directory(dir_ / "A");
        bfs::create_directory(dir_ / "ends.");
        TestSupport::WriteFile(dir_ / "c.txt", "");
        TestSupport::WriteFile(dir_ / ".hidden", "");
        // The folder is not created beforehand; WriteFile makes it along with the file.
        TestSupport::WriteFile(dir_ / "$RECYCLE.BIN/x", "");
        MakeFifo(dir_ / "pipe");
    }

    TestSupport::TempDir dir_;
};

TEST_F(ListDirectoryTest, FoldersFirstThenByNameWithoutHiddenOrSpecialEntries)
{
    // The capture has to be in place before the listing runs, since the skipped pipe shows only as
    // a level 2 trace line and not in the result.
    TraceCapture traces(Pal::Diagnostics::TraceLevel::Detail);
    // With true as second argument the way up, "..", comes before everything else, folders
    // included.
    EXPECT_EQ(Relative(FS::ListDirectory(dir_.Path(), true), dir_), (Names{"..", "A", "b", "c.txt"}));
    EXPECT_EQ(Relative(FS::ListDirectory(dir_.Path(), false), dir_), (Names{"A", "b", "c.txt"}));
    EXPECT_TRUE(traces.Contains("2:Not a regular file or directory: \"" + dir_.Path() + "/pipe\""));
}

TEST_F(ListDirectoryTest, NamesCompareWithoutRegardToCase)
{
    bfs::create_directory(dir_ / "C");
    TestSupport::WriteFile(dir_ / "B.txt", "");
    TestSupport::WriteFile(dir_ / "a.txt", "");
    TestSupport::WriteFile(dir_ / "_under", "");
    // Letters fold to lower case, so "_" (0x5F) sorts before them all.
    EXPECT_EQ(Relative(FS::ListDirectory(dir_.Path(), false), dir_),
              (Names{"A", "b", "C", "_under", "a.txt", "B.txt", "c.txt"}));
}

TEST_F(ListDirectoryTest, SingleFilesAndRefusals)
{
    EXPECT_EQ(Relative(FS::ListDirectory(dir_ / "c.txt", false), dir_), (Names{"c.txt"}));
    // A single file is listed as itself, and even with true it gets no ".." entry.
    EXPECT_EQ(Relative(FS::ListDirectory(dir_ / "c.txt", true), dir_), (Names{"c.txt"}));
    // A hidden file named directly gives an empty list, not a failure.
    EXPECT_TRUE(FS::ListDirectory(dir_ / ".hidden", false).empty());

    const std::string quotedFolder = "\"" + dir_.Path();
    EXPECT_EQ(FailureOf([&] { FS::ListDirectory(dir_ / "pipe", false); }),
              "Error retrieving information, not a regular file or directory: " + quotedFolder + "/pipe\"");
    EXPECT_EQ(FailureOf([&] { FS::ListDirectory(dir_ / "mis\"sing", false); }),
              "File or directory does not exist: " + quotedFolder + "/mis&\"sing\"");
    // Asking for the parent entry changes the failure: a missing or empty path is then "not a
    // valid file or path", while without it the two have texts of their own.
    EXPECT_EQ(FailureOf([&] { FS::ListDirectory(dir_ / "missing", true); }),
              "Not a valid file or path: " + quotedFolder + "/missing\"");
    EXPECT_EQ(FailureOf([&] { FS::ListDirectory("", false); }), "Object is not expected to be empty: fullpath");
    EXPECT_EQ(FailureOf([&] { FS::ListDirectory("", true); }), "Not a valid file or path: \"\"");
}

TEST_F(ListDirectoryTest, DanglingLinksAreListedAndUnsafeNamesFail)
{
    bfs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
    // A link without a target is no folder, so it is sorted among the files, after "c.txt".
    EXPECT_EQ(Relative(FS::ListDirectory(dir_.Path(), false), dir_), (Names{"A", "b", "c.txt", "dangling"}));
    TestSupport::WriteFile(dir_ / "a|b", "");
    EXPECT_EQ(FailureOf([&] { FS::ListDirectory(dir_.Path(), false); }), "Path has invalid characters");
}

// Such a name can be neither checked nor sent to a peer; leaving it out would
// let an upload of the tree end "completed" without it.
TEST(Listings, NamesThatAreNotUtf8FailTheListingAndNameTheEntry)
{
    TestSupport::TempDir dir;
    // The byte C3 opens a two-byte UTF-8 sequence whose second byte is missing here. Failure texts
    // show such a byte as \xC3, which keeps the message itself readable.
    TestSupport::WriteFile(dir / "sub/inner\xc3", "");
    TestSupport::WriteFile(dir / "good", "");
    const std::string inner = "Path is not valid UTF-8: \"" + dir.Path() + "/sub/inner\\xC3\"";
    // This listing does not go below "sub", so the bad name inside does not matter; the recursive
    // one reaches it and fails.
    EXPECT_EQ(Relative(FS::ListDirectory(dir.Path(), false), dir), (Names{"sub", "good"}));
    EXPECT_EQ(FailureOf([&] { FS::ListRecursive(dir.Path()); }), inner);
    EXPECT_EQ(FailureOf([&] { FS::ListFiles(dir / "sub"); }), inner);

    // Added only now, because it makes every listing of the top folder fail, including the one
    // that had to succeed above.
    TestSupport::WriteFile(dir / "bad\xff\xfe", "");
    const std::string bad = "Path is not valid UTF-8: \"" + dir.Path() + "/bad\\xFF\\xFE\"";
    EXPECT_EQ(FailureOf([&] { FS::ListDirectory(dir.Path(), false); }), bad);
    EXPECT_EQ(FailureOf([&] { FS::ListFiles(dir.Path()); }), bad);
}

// Told what to do with a name it refuses, a listing leaves out that entry
// alone and lists the rest; only each entry's own name is judged, never the
// folders above it, and a hidden name is left out without a word.
TEST(Listings, ARefusedNameIsLeftOutWhenTheCallerSaysSo)
{
    TestSupport::TempDir dir;
    const std::string odd = dir / "odd \"folder\" |";
    TestSupport::WriteFile(odd + "/good.txt", "");
    TestSupport::WriteFile(odd + "/a|b.txt", "");
    TestSupport::WriteFile(odd + "/bad\xff", "");
    // This name is both hidden and refused. Being hidden is decided first, so the handler never
    // hears of it and it is missing from the expected refusals.
    TestSupport::WriteFile(odd + "/.hidden|", "");
    TestSupport::WriteFile(odd + "/sub|way/below.txt", "");
    const std::string quotedOdd = dir / "odd &\"folder&\" |"; // as a quoted path shows it
    std::vector<std::string> refused;
    const FS::RefusedNameHandler note = [&](const bfs::path& entry, const Pal::RuntimeException& refusal) {
        refused.push_back(entry.filename().string() + ": " + refusal.what());
    };
    // Refusals are reported while the folder is being read, an order the file system decides, so
    // they are sorted before comparing.
    const auto sorted = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(Relative(FS::ListDirectory(odd, false, note), dir), (Names{"odd \"folder\" |/good.txt"}));
    EXPECT_EQ(sorted(refused), (Names{"a|b.txt: Path has invalid characters",
                                      "bad\xff: Path is not valid UTF-8: \"" + quotedOdd + "/bad\\xFF\"",
                                      "sub|way: Path has invalid characters"}));
    refused.clear();
    // Below a refused folder each name answers for itself.
    EXPECT_EQ(Relative(FS::ListRecursive(odd, note), dir),
              (Names{"odd \"folder\" |/good.txt", "odd \"folder\" |/sub|way/below.txt"}));
    // The same three names are refused again: "a|b.txt", the one with the bad byte, and "sub|way".
    // The last is refused as an entry but still entered, which is why "below.txt" is in the list.
    EXPECT_EQ(refused.size(), 3u);
    // The forms without a handler fail as before, for the entry's own name.
    EXPECT_EQ(FailureOf([&] { FS::ListDirectory(odd, false); }), "Path has invalid characters");
    bfs::remove(odd + "/a|b.txt");
    bfs::remove(odd + "/bad\xff");
    bfs::remove(odd + "/.hidden|");
    bfs::remove_all(odd + "/sub|way");
    // With the refused entries gone, both forms succeed without a handler although the folder's
    // own name holds a quote and a bar.
    EXPECT_EQ(Relative(FS::ListDirectory(odd, false), dir), (Names{"odd \"folder\" |/good.txt"}));
    EXPECT_EQ(Relative(FS::ListRecursive(odd), dir), (Names{"odd \"folder\" |/good.txt"}));
}

TEST(Listings, FilesAndDirectoriesWithPatterns)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "a.txt", "");
    TestSupport::WriteFile(dir / "a.txt.bak", "");
    TestSupport::WriteFile(dir / ".b.txt", "");
    TestSupport::WriteFile(dir / "folder/x", "");
    bfs::create_directory(dir / ".git");
    bfs::create_directory_symlink(dir / "folder", dir / "link");
    MakeFifo(dir / "pipe.txt");

    // The pattern is held against the full path, hence the leading ".*". It drops "a.txt.bak",
    // which goes on after ".txt"; ".b.txt" and "pipe.txt" do match but are hidden or no regular
    // file.
    EXPECT_EQ(Relative(FS::ListFiles(dir.Path(), ".*\\.txt"), dir), (Names{"a.txt"}));
    EXPECT_TRUE(FS::ListFiles(dir.Path(), "a\\.txt").empty()); // the whole path must match
    auto files = Relative(FS::ListFiles(dir.Path()), dir);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (Names{"a.txt", "a.txt.bak"}));

    auto folders = Relative(FS::ListDirectories(dir.Path()), dir);
    std::sort(folders.begin(), folders.end());
    // A link to a folder counts as a folder, while ".git" is left out as hidden.
    EXPECT_EQ(folders, (Names{"folder", "link"}));
    EXPECT_EQ(Relative(FS::ListDirectories(dir.Path(), ".*/l[a-z]+"), dir), (Names{"link"}));

    // A broken pattern surfaces as the standard library's own exception type.
    EXPECT_THROW(FS::ListFiles(dir.Path(), "("), std::regex_error);
    // A missing folder, or a file given in place of one, yields an empty list and no failure.
    EXPECT_TRUE(FS::ListFiles(dir / "missing").empty());
    EXPECT_TRUE(FS::ListDirectories(dir / "a.txt").empty());
}

// Files at two depths, a hidden folder, a link to a folder and a pipe.
void MakeTreeToList(const TestSupport::TempDir& dir)
{
    TestSupport::WriteFile(dir / "z.txt", "");
    TestSupport::WriteFile(dir / "B.txt", "");
    TestSupport::WriteFile(dir / "a.txt", "");
    TestSupport::WriteFile(dir / ".git/config", "");
    // Inside the hidden folder one file is plain and one is hidden. Listings leave out ".git"
    // itself yet show ".git/config", because each entry is judged by its own name.
    TestSupport::WriteFile(dir / ".git/.lock", "");
    TestSupport::WriteFile(dir / "sub/deeper/y", "");
    TestSupport::WriteFile(dir / "sub/x", "");
    TestSupport::WriteFile(dir / "other/w", "");
    bfs::create_directory_symlink(dir / "sub", dir / "link");
    MakeFifo(dir / "sub/pipe");
}

TEST(Listings, ListRecursiveOrdersByDepthThenFoldersThenName)
{
    TestSupport::TempDir dir;
    MakeTreeToList(dir);
    // Everything one level down comes before anything two levels down, and within a level folders
    // precede files: "sub/deeper" stands before ".git/config". The link is listed as a folder but
    // not entered, so there is no "link/x".
    EXPECT_EQ(Relative(FS::ListRecursive(dir.Path()), dir),
              (Names{"link", "other", "sub", "a.txt", "B.txt", "z.txt", "sub/deeper", ".git/config", "other/w", "sub/x",
                     "sub/deeper/y"}));
    EXPECT_TRUE(FS::ListRecursive(dir / "missing").empty());
}

// The same tree walked for an upload: the link to a folder is entered,
// everything else is as ListRecursive has it; a link to a pipe is a pipe.
TEST(Listings, ListTreeFollowingLinksEntersLinkedFoldersInTheSameOrder)
{
    TestSupport::TempDir dir;
    MakeTreeToList(dir);
    bfs::create_symlink(dir / "sub/pipe", dir / "pipe link");
    // Within one level and kind the relative path decides, not the last name: "link/x" comes
    // before "other/w" although x follows w. Entering the link makes the contents of "sub" appear
    // twice, once under each name.
    EXPECT_EQ(Relative(FS::ListTreeFollowingLinks(dir.Path()), dir),
              (Names{"link", "other", "sub", "a.txt", "B.txt", "z.txt", "link/deeper", "sub/deeper", ".git/config",
                     "link/x", "other/w", "sub/x", "link/deeper/y", "sub/deeper/y"}));
    EXPECT_TRUE(FS::ListTreeFollowingLinks(dir / "missing").empty());
    // A regular file as root has no tree below it and gives an empty list.
    EXPECT_TRUE(FS::ListTreeFollowingLinks(dir / "z.txt").empty());
}

// A folder of the tree that the walk cannot read fails it, naming the
// folder and the cause: one that cannot be opened (mode 000, the root as
// well as one below it), and one whose names can be read but not looked up
// (mode 0444).
TEST(Listings, ListTreeFollowingLinksFailsForAFolderItCannotRead)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "tree/ok/a.txt", "a");
    TestSupport::WriteFile(dir / "tree/locked/b.txt", "b");
    TestSupport::WriteFile(dir / "names/unsearchable/c.txt", "c");
    ::chmod((dir / "tree/locked").c_str(), 0);
    ::chmod((dir / "names/unsearchable").c_str(), 0444);
    struct Case {
        std::string root;
        std::string failure;
    };
    const Case cases[] = {
        {dir / "tree", "Cannot read folder \"" + (dir / "tree/locked") + "\": Permission denied"},
        {dir / "tree/locked", "Cannot read folder \"" + (dir / "tree/locked") + "\": Permission denied"},
        {dir / "names", "Cannot read folder \"" + (dir / "names/unsearchable") + "\": Permission denied"},
    };
    std::vector<std::string> failures;
    {
        const TestSupport::WithoutPermissionOverride unprivileged;
        // AT_EACCESS asks with the effective IDs, the ones an open would use. If the folder is
        // still readable, the expected failures cannot occur and the test is skipped.
        if (::faccessat(AT_FDCWD, (dir / "tree/locked").c_str(), R_OK, AT_EACCESS) == 0)
            GTEST_SKIP() << "file permissions do not apply to this process";
        for (const auto& c : cases)
            failures.push_back(FailureOf([&] { FS::ListTreeFollowingLinks(c.root); }));
    }
    ::chmod((dir / "tree/locked").c_str(), 0755);
    ::chmod((dir / "names/unsearchable").c_str(), 0755);
    // Comparing starts only after the permissions are back, so a mismatch does not leave folders
    // that the cleanup cannot enter.
    for (std::size_t i = 0; i < failures.size(); ++i)
        EXPECT_EQ(failures[i], cases[i].failure) << cases[i].root;
}

// A folder that cannot be opened is no empty folder: its listing fails,
// naming it and the cause, in both forms; the folder that holds it lists
// it as ever.
TEST(Listings, ListDirectoryFailsForAFolderItCannotOpen)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "tree/ok/a.txt", "a");
    TestSupport::WriteFile(dir / "tree/locked/b.txt", "b");
    ::chmod((dir / "tree/locked").c_str(), 0);
    // This handler swallows refused names. The failure must come through all the same, because it
    // concerns the folder itself and not the name of an entry.
    const FS::RefusedNameHandler ignored = [](const bfs::path&, const Pal::RuntimeException&) {};
    std::vector<std::string> failures;
    Names above;
    {
        const TestSupport::WithoutPermissionOverride unprivileged;
        if (::faccessat(AT_FDCWD, (dir / "tree/locked").c_str(), R_OK, AT_EACCESS) == 0)
            GTEST_SKIP() << "file permissions do not apply to this process";
        for (const bool parent : {false, true}) {
            failures.push_back(FailureOf([&] { FS::ListDirectory(dir / "tree/locked", parent); }));
            failures.push_back(FailureOf([&] { FS::ListDirectory(dir / "tree/locked", parent, ignored); }));
        }
        // Listing the parent needs no rights on the locked folder, so it appears like any other.
        above = Relative(FS::ListDirectory(dir / "tree", false), dir);
    }
    ::chmod((dir / "tree/locked").c_str(), 0755);
    for (const std::string& failure : failures)
        EXPECT_EQ(failure, "Cannot read folder \"" + (dir / "tree/locked") + "\": Permission denied");
    EXPECT_EQ(above, (Names{"tree/locked", "tree/ok"}));
}

TEST(Listings, SortPaths)
{
    TestSupport::TempDir dir;
    bfs::create_directory(dir / "z");
    const std::vector<bfs::path> original{dir / "b", dir / "z", dir / "a", dir / "C"};
    struct Case {
        std::int32_t algorithm;
        Names expected;
    };
    // 0 leaves the given order alone, 1 sorts by name without regard to case, and 2 puts folders
    // first and then sorts by name. Only "z" exists on disk; the other paths count as no folder,
    // so 2 moves "z" from last to first.
    const Case cases[] = {
        {0, {"b", "z", "a", "C"}},
        {1, {"a", "b", "C", "z"}},
        {2, {"z", "a", "b", "C"}},
    };
    for (const auto& c : cases) {
        auto paths = original;
        FS::SortPaths(c.algorithm, &paths);
        EXPECT_EQ(Relative(paths, dir), c.expected) << c.algorithm;
    }
    auto paths = original;
    // 3 and -1 are the nearest values on either side of the accepted range 0 to 2.
    EXPECT_EQ(FailureOf([&] { FS::SortPaths(3, &paths); }), "Unsupported Path list sort algorithm");
    EXPECT_EQ(FailureOf([&] { FS::SortPaths(-1, &paths); }), "Unsupported Path list sort algorithm");
    EXPECT_EQ(FailureOf([&] { FS::SortPaths(1, nullptr); }), "Null pointer: paths");
    EXPECT_TRUE(FS::CompareDirectoriesFirst(dir / "z", dir / "a"));
    // The empty path is no folder, so "z" goes first although an empty name would sort before it.
    EXPECT_FALSE(FS::CompareDirectoriesFirst("", dir / "z"));
    EXPECT_TRUE(FS::CompareDirectoriesFirst("", dir / "a")); // no folder on either side: by name
}

TEST(DeleteEmptyDirectories, DeepestFirstSoEmptyTreesGoInOneCall)
{
    TestSupport::TempDir dir;
    bfs::create_directories(dir / "a/b/c");
    // Removing "c" empties "b", and removing "b" empties "a", which makes 3 in one call. The
    // folder passed in is not counted and stays, even though it is now empty.
    EXPECT_EQ(FS::DeleteEmptyDirectories(dir.Path()), 3);
    EXPECT_TRUE(bfs::is_directory(dir.Path()));
    EXPECT_FALSE(bfs::exists(dir / "a"));

    bfs::create_directories(dir / "a/b/c");
    TestSupport::WriteFile(dir / "a/b/file", "");
    // Only "c" is empty; "b" holds a file and "a" holds "b", so the count is 1.
    EXPECT_EQ(FS::DeleteEmptyDirectories(dir.Path()), 1);
    EXPECT_TRUE(bfs::exists(dir / "a/b/file"));
    EXPECT_FALSE(bfs::exists(dir / "a/b/c"));
}

TEST(DeleteEmptyDirectories, HiddenFoldersStayButWhatIsBelowThemIsTidied)
{
    TestSupport::TempDir dir;
    bfs::create_directories(dir / ".cache/empty");
    TestSupport::WriteFile(dir / "kept/.keep", "");
    // The one removal is "empty". That leaves ".cache" without content, but as a hidden folder it
    // is kept.
    EXPECT_EQ(FS::DeleteEmptyDirectories(dir.Path()), 1);
    EXPECT_TRUE(bfs::is_directory(dir / ".cache"));
    EXPECT_FALSE(bfs::exists(dir / ".cache/empty"));
    EXPECT_TRUE(bfs::exists(dir / "kept/.keep")); // a hidden file keeps its folder

    EXPECT_EQ(FS::DeleteEmptyDirectories(dir / "kept/.keep"), 0);
    EXPECT_EQ(FS::DeleteEmptyDirectories(dir / "missing"), 0);
    EXPECT_EQ(FailureOf([] { FS::DeleteEmptyDirectories(""); }), "Object is not expected to be empty: fullpath");
}

TEST(DeleteEmptyDirectories, FileThatArrivesAfterTheCheckIsNeverDeleted)
{
    // A folder copied into a watched folder is empty for a moment before its
    // first file arrives; tidying at that moment must not take the file.
    TestSupport::TempDir dir;
    std::atomic<bool> writing{true};
    // A plain int is enough: only the writer changes it, and it is read after the join.
    int lost = 0;
    std::thread writer([&] {
        std::string previous;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
            const std::string folder = dir / ("drop" + std::to_string(i));
            ::mkdir(folder.c_str(), 0755);
            // Lets the tidying find the new folder empty now and then.
            std::this_thread::sleep_for(std::chrono::microseconds(i % 8));
            // The open fails when the tidying has already removed the new folder. That is allowed
            // and loses nothing, since no file existed yet.
            const int descriptor = ::open((folder + "/data").c_str(), O_CREAT | O_WRONLY, 0644);
            if (descriptor >= 0)
                ::close(descriptor);
            if (!previous.empty()) {
                // A file is looked for one round after it was created, which gives the tidying
                // time to act on its folder. ENOENT then means that the file was taken together
                // with the folder, which must not happen.
                if (::unlink((previous + "/data").c_str()) != 0 && errno == ENOENT)
                    ++lost;
                ::rmdir(previous.c_str());
            }
            // Only a folder whose file was really created is remembered; otherwise the next round
            // would count a file that never existed as lost.
            previous = descriptor >= 0 ? folder : std::string();
        }
        writing = false;
    });
    // The tidying runs without a pause until the writer ends after about 300 milliseconds, so that
    // many of its checks fall between the creation of a folder and that of its file.
    while (writing) {
        try {
            FS::DeleteEmptyDirectories(dir.Path());
        } catch (const std::exception&) {
            // A folder that the writer removed during the walk.
        }
    }
    // The join makes the writer's last change to the counter visible here, and the thread object
    // must not be destroyed while still joinable.
    writer.join();
    EXPECT_EQ(lost, 0);
}

} // namespace
