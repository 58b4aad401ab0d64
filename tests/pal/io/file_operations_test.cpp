/*
 * Exercises the file system layer against real files, folders and links made in a temporary folder
 * that each test owns. The tests set up state with plain system calls or Boost, make one call
 * through the layer, and then read the result back by a separate route, so that an error in the
 * layer cannot hide itself. FailureOf turns a thrown failure into its text, which sets calls that
 * throw apart from calls that answer false. The expected results depend on the user, the umask and
 * the file system, so some tests branch on or compute these. The current directory is shared by
 * the whole process and has to be put back.
 */
#include "pal/io/file_operations.h"

#include "support/temp_dir.h"
#include "tests/pal/io/file_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include <functional>
#include <string>

namespace FS = Pal::IO::FileSystem;
namespace bfs = boost::filesystem;
using namespace FileTestSupport;

namespace {

// Permission checks go by the effective user id, not the real one. Tests branch on it because
// permission bits do not stop the superuser, and only the superuser may give files to other users.
bool RunningAsRoot()
{
    return geteuid() == 0;
}

// Follows links, so a link reports its target's owner and times. A failed stat is recorded against
// the running test and yields an all-zero status, whose st_uid of 0 reads as root, so look at the
// first failure reported.
struct stat StatusOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status;
}

// Sets both times in whole seconds. It must return void because ASSERT_EQ leaves by a plain
// return, which ends only this helper and not the calling test.
void SetTimes(const std::string& path, time_t access, time_t modification)
{
    // Zeroing the array leaves both nanosecond fields at 0. The kernel takes index 0 as the access
    // time and index 1 as the modification time.
    struct timespec times[2] {};
    times[0].tv_sec = access;
    times[1].tv_sec = modification;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Sets or clears the immutable attribute, which even the superuser's unlink
// respects; false when the file system does not offer it.
bool SetImmutable(const std::string& path, bool immutable)
{
    // Read access is enough here, since the attributes are changed through ioctl and nothing is
    // written to the file.
    const int descriptor = open(path.c_str(), O_RDONLY);
    if (descriptor < 0)
        return false;
    // The current flags are read first and a single bit is changed, because the set call replaces
    // the whole word and would otherwise drop the file's other attributes. If the read fails,
    // nothing is set.
    int flags = 0;
    bool done = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        // This also fails for a superuser without the capability to change the immutable
        // attribute, as in many containers, so false does not always point to the file system.
        done = ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(descriptor);
    return done;
}

// Each call is given one empty path and must throw a message that names the offending parameter.
// For the two-path calls the other argument is the non-empty "x", so the name in the message shows
// which of the two was checked.
TEST(FileSystemArguments, CheckedPathsMustNotBeEmpty)
{
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const bfs::path empty;
    const bfs::path some = "x";
    const Case cases[] = {
        {"fullpath", [&] { FS::SetCurrentDirectory(empty); }},
        {"fullpath", [&] { FS::MakeDirectory(empty); }},
        {"fullpath", [&] { FS::MakeDirectory(empty, Pal::IO::FileOwner{}); }},
        {"fullpath", [&] { FS::MakeDirectory(empty, boost::none); }},
        {"fullpath", [&] { FS::DeleteFile(empty); }},
        {"fullpath", [&] { FS::DeleteDirectory(empty); }},
        {"fullpath", [&] { FS::TryDeleteDirectory(empty); }},
        {"fullpath", [&] { FS::Delete(empty, true); }},
        {"sourcePath", [&] { FS::Move(empty, some); }},
        {"targetPath", [&] { FS::Move(some, empty); }},
        {"sourcePath", [&] { FS::MoveFile(empty, some); }},
        {"targetPath", [&] { FS::MoveFile(some, empty); }},
        {"sourcePath", [&] { FS::RenameFollowingNoLinks(empty, some); }},
        {"targetPath", [&] { FS::RenameFollowingNoLinks(some, empty); }},
        {"fullpath", [&] { FS::DeleteFileOrLinkFollowingNoLinks(empty); }},
        {"pathname", [&] { FS::SetFileLength(empty, 0); }},
        {"fullpath", [&] { FS::ChangeOwner(empty, {}); }},
        {"fullpath", [&] { FS::SetPermissions(empty, 0644); }},
        {"fullpath", [&] { FS::SetLastWriteTime(empty, 0); }},
    };
    // For example, Move(empty, some) has to give "Object is not expected to be empty: sourcePath".
    for (const auto& c : cases)
        EXPECT_EQ(FailureOf(c.call), std::string("Object is not expected to be empty: ") + c.name);
}

// Unlike the calls in the test above, these do not throw on an empty path. They give the same
// answers as for a name that does not exist: false, 0 and the epoch.
TEST(FileSystemQueries, UncheckedQueriesTreatAnEmptyPathAsMissing)
{
    EXPECT_FALSE(FS::IsFileAccessible(""));
    EXPECT_EQ(FS::GetPermissions(""), 0);
    EXPECT_EQ(FS::GetFileSize(""), 0);
    EXPECT_EQ(FS::GetLastWriteTime("").ToString(), "1970-01-01T00:00:00");
}

TEST(FileSystemQueries, SizesPermissionsAndAccess)
{
    TestSupport::TempDir dir;
    const std::string file = dir / "f";
    TestSupport::WriteFile(file, "12345");
    // The set-user-ID bit in 04640 shows that GetPermissions reports all twelve mode bits and not
    // just the lower nine.
    chmod(file.c_str(), 04640);
    EXPECT_EQ(FS::GetFileSize(file), 5);
    // A folder has a size of its own in its status, yet the answer is 0, the same as for a missing
    // name. A caller cannot tell an empty file, a folder and an absent path apart by size.
    EXPECT_EQ(FS::GetFileSize(dir.Path()), 0);
    EXPECT_EQ(FS::GetFileSize(dir / "missing"), 0);
    EXPECT_EQ(FS::GetPermissions(file), 04640);
    EXPECT_EQ(FS::GetPermissions(dir / "missing"), 0);
    EXPECT_TRUE(FS::IsFileAccessible(file));
    EXPECT_FALSE(FS::IsFileAccessible(dir.Path()));
    EXPECT_FALSE(FS::IsFileAccessible(dir / "missing"));

    // A status that cannot be read for another reason than absence.
    bfs::create_symlink(dir / "loop-b", dir / "loop-a");
    // Two links that name each other make resolution fail with ELOOP instead of ENOENT.
    // GetPermissions answers 0xFFFF for that, a value outside the twelve mode bits, while plain
    // absence gives 0.
    bfs::create_symlink(dir / "loop-a", dir / "loop-b");
    EXPECT_EQ(FS::GetPermissions(dir / "loop-a"), 0xFFFF);
}

TEST(FileSystemQueries, LastWriteTimeInWholeSeconds)
{
    TestSupport::TempDir dir;
    const std::string file = dir / "t";
    TestSupport::WriteFile(file, "");
    // The two times differ so that reading the wrong field would show: the access time would come
    // out as 1970-01-01T00:00:05.
    SetTimes(file, 5, 1000000000);
    EXPECT_EQ(FS::GetLastWriteTime(file).ToString(), "2001-09-09T01:46:40");
    EXPECT_EQ(FS::GetLastWriteTime(dir / "missing").ToString(), "1970-01-01T00:00:00");
    // One second before the epoch is a valid time for the file system, but GetLastWriteTime throws
    // for it instead of returning an earlier date.
    SetTimes(file, 5, -1);
    EXPECT_EQ(FailureOf([&] { FS::GetLastWriteTime(file); }), "Invalid state.");
}

TEST(FileSystemQueries, IsDirectoryEmpty)
{
    TestSupport::TempDir dir;
    bfs::create_directory(dir / "empty");
    EXPECT_TRUE(FS::IsDirectoryEmpty(dir / "empty"));
    // Nothing else here creates the folder hidden-only, so this relies on WriteFile making it. A
    // name with a leading dot counts as an entry.
    TestSupport::WriteFile(dir / "hidden-only/.keep", "");
    EXPECT_FALSE(FS::IsDirectoryEmpty(dir / "hidden-only"));
    TestSupport::WriteFile(dir / "file", "");
    EXPECT_EQ(FailureOf([&] { FS::IsDirectoryEmpty(dir / "file"); }), "Not a directory.");
    EXPECT_EQ(FailureOf([&] { FS::IsDirectoryEmpty(dir / "missing"); }), "Not a directory.");
    bfs::create_symlink(dir / "loop-b", dir / "loop-a");
    bfs::create_symlink(dir / "loop-a", dir / "loop-b");
    // A path whose status cannot be read is not reported as "Not a directory."; the Boost error
    // itself comes through, so callers have two kinds of failure to expect.
    EXPECT_THROW(FS::IsDirectoryEmpty(dir / "loop-a"), bfs::filesystem_error);
}

TEST(FileSystemChanges, CurrentDirectory)
{
    TestSupport::TempDir dir;
    // Saved first, since a change of directory would outlast this test and later tests would
    // inherit it.
    const bfs::path before = FS::GetCurrentDirectory();
    ASSERT_FALSE(before.empty());
    TestSupport::WriteFile(dir / "file", "");
    EXPECT_FALSE(FS::SetCurrentDirectory(dir / "file"));
    EXPECT_FALSE(FS::SetCurrentDirectory(dir / "missing"));
    EXPECT_TRUE(FS::SetCurrentDirectory(dir.Path()));
    // The system reports the directory with its links resolved, so the temporary path is made
    // canonical before comparing. Otherwise the test would fail wherever the temporary folder is
    // reached through a link.
    EXPECT_EQ(FS::GetCurrentDirectory(), bfs::canonical(dir.Path()));
    // Must come before dir goes out of scope, or the process would be left in a removed folder.
    // The checks above it are EXPECTs, which do not return early, so this line is reached even
    // when one of them fails.
    EXPECT_TRUE(FS::SetCurrentDirectory(before));
}

// The folder maker that follows no link gives its folders what MakeDirectory
// gives them.
TEST(FileSystemChanges, MakeDirectorySetsModeAndOwnerOfTheFolderItMade)
{
    using Maker = std::function<void(const std::string&, const boost::optional<Pal::IO::FileOwner>&)>;
    // The lambdas give both makers one signature. MakeDirectory is overloaded, so its bare name
    // could not be turned into a Maker without choosing an overload.
    const std::pair<const char*, Maker> makers[] = {
        {"MakeDirectory", [](const std::string& path, const auto& owner) { FS::MakeDirectory(path, owner); }},
        {"MakeDirectoryFollowingNoLinks",
         [](const std::string& path, const auto& owner) { FS::MakeDirectoryFollowingNoLinks(path, owner); }},
    };
    // Root can assign arbitrary ids, which proves that the owner is really set. Another user may
    // only hand a folder to itself, so there the owner checks pass even if no change of owner
    // takes place.
    const Pal::IO::FileOwner owner = RunningAsRoot()
        ? Pal::IO::FileOwner{12345, 23456}
        : Pal::IO::FileOwner{static_cast<std::uint32_t>(getuid()), static_cast<std::uint32_t>(getgid())};
    for (const auto& [name, make] : makers) {
        SCOPED_TRACE(name);
        TestSupport::TempDir dir;
        bfs::create_directory(dir / "a");
        // Only a exists beforehand, so b is made on the way and c is the folder asked for. The
        // checks below treat the two differently.
        make(dir / "a/b/c", owner);

        EXPECT_EQ(ModeOf(dir / "a/b/c"), 0755);
        EXPECT_EQ(StatusOf(dir / "a/b/c").st_uid, owner.UserId);
        EXPECT_EQ(StatusOf(dir / "a/b/c").st_gid, owner.GroupId);
        // The folder made on the way gets the ordinary default mode and the caller as owner, while
        // the last one gets exactly 0755 and the given owner. With a umask of 077, a/b would be
        // 0700 and a/b/c still 0755; with 022 both are 0755.
        EXPECT_EQ(ModeOf(dir / "a/b"), 0777 & ~CurrentUmask());
        EXPECT_EQ(StatusOf(dir / "a/b").st_uid, geteuid());

        // An existing folder is left as it is, owner and all, however the
        // path to it reads.
        chmod((dir / "a/b/c").c_str(), 0700);
        // The folder is already there with mode 0700, so neither the owner passed here nor the
        // usual 0755 may be applied. The next call names the same folder with a doubled slash, a
        // dot and a trailing slash.
        make(dir / "a/b/c", Pal::IO::FileOwner{geteuid(), getegid()});
        make(dir / "a//b/./c/", boost::none);
        EXPECT_EQ(ModeOf(dir / "a/b/c"), 0700);
        EXPECT_EQ(StatusOf(dir / "a/b/c").st_uid, owner.UserId);
        make(dir / "a/b/c/d", boost::none);
        EXPECT_EQ(ModeOf(dir / "a/b/c/d"), 0755);
    }
    TestSupport::TempDir dir;
    EXPECT_TRUE(FS::MakeDirectory(dir / "e", owner));
    // A folder that already exists counts as success, so true does not mean that this call created
    // it.
    EXPECT_TRUE(FS::MakeDirectory(dir / "e"));
}

TEST(FileSystemChanges, MakeDirectoryFollowingNoLinksRefusesALinkOnTheWayAndMakesNothingWhereItPoints)
{
    TestSupport::TempDir dir;
    bfs::create_directories(dir / "outside");
    bfs::create_directories(dir / "inside/real");
    bfs::create_directory_symlink(dir / "outside", dir / "inside/linked");
    bfs::create_directory_symlink(dir / "outside", dir / "inside/real/linked");
    // The target nowhere is never created, so a maker that followed this link would either create
    // it or fail with a different text.
    bfs::create_directory_symlink(dir / "nowhere", dir / "inside/dangling");
    TestSupport::WriteFile(dir / "inside/file", "");
    const std::string inside = dir / "inside";
    const struct {
        const char* path;
        const char* link; // nullptr: no link, the plain failure
    } cases[] = {
        {"linked", "linked"},
        {"linked/made", "linked"},
        {"linked/made/deeper", "linked"},
        {"real/linked/made", "real/linked"},
        {"dangling", "dangling"},
        {"dangling/made", "dangling"},
        {"file", nullptr},
        {"file/below", nullptr},
    };
    // Where a link is met, the message names the full path asked for and then the link that
    // stopped it. For real/linked/made the link named is real/linked, not the last component. A
    // file in the way gives only the plain "failed." ending.
    for (const auto& c : cases) {
        const std::string path = inside + "/" + c.path;
        const std::string expected = "Make directory '\"" + path + "\"' failed" +
            (c.link ? ": \"" + inside + "/" + c.link + "\" is a symbolic link." : std::string("."));
        EXPECT_EQ(FailureOf([&] { FS::MakeDirectoryFollowingNoLinks(path, Pal::IO::FileOwner{}); }), expected);
    }
    // The failures alone would not show whether something was made before the call gave up. An
    // empty outside and an absent nowhere do.
    EXPECT_TRUE(FS::IsDirectoryEmpty(dir / "outside"));
    EXPECT_FALSE(bfs::exists(dir / "nowhere"));
    // MakeDirectory follows the same links.
    EXPECT_TRUE(FS::MakeDirectory(dir / "inside/linked/made"));
    EXPECT_TRUE(bfs::is_directory(dir / "outside/made"));
}

TEST(FileSystemChanges, MakeDirectoryWhereAFileStandsFails)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "x&y", "");
    // Boost writes a path in quotes and uses & as its escape character, so x&y appears as x&&y
    // inside the message.
    EXPECT_EQ(FailureOf([&] { FS::MakeDirectory(dir / "x&y"); }),
              "Make directory '\"" + dir.Path() + "/x&&y\"' failed.");
    EXPECT_EQ(FailureOf([&] { FS::MakeDirectory(dir / "x&y/below"); }),
              "Make directory '\"" + dir.Path() + "/x&&y/below\"' failed.");
}

TEST(FileSystemChanges, CopyFileNeverReplaces)
{
    TestSupport::TempDir dir;
    const std::string source = dir / "source";
    TestSupport::WriteFile(source, "content");
    // With a umask of 022 a newly created file would end up as 0644, so finding 0666 on the copy
    // proves that the mode is set explicitly after creation.
    chmod(source.c_str(), 0666); // beyond what the umask lets a new file have
    EXPECT_TRUE(FS::CopyFile(source, dir / "copy"));
    EXPECT_EQ(TestSupport::ReadFile(dir / "copy"), "content");
    EXPECT_EQ(ModeOf(dir / "copy"), 0666);

    TestSupport::WriteFile(dir / "existing", "keep");
    EXPECT_FALSE(FS::CopyFile(source, dir / "existing"));
    EXPECT_EQ(TestSupport::ReadFile(dir / "existing"), "keep");
    // An empty target answers false, as an existing one does, whereas an empty or missing source,
    // or a folder as source, throws.
    EXPECT_FALSE(FS::CopyFile(source, ""));

    EXPECT_EQ(FailureOf([&] { FS::CopyFile(dir.Path(), dir / "x"); }), "Source file does not exist");
    EXPECT_EQ(FailureOf([&] { FS::CopyFile(dir / "missing", dir / "x"); }), "Source file does not exist");
    EXPECT_EQ(FailureOf([&] { FS::CopyFile("", dir / "x"); }), "Source file does not exist");
}

TEST(FileSystemChanges, DeleteFileRemovesOnlyFiles)
{
    TestSupport::TempDir dir;
    bfs::create_directory(dir / "folder");
    EXPECT_FALSE(FS::DeleteFile(dir / "folder"));
    EXPECT_TRUE(bfs::is_directory(dir / "folder"));
    EXPECT_FALSE(FS::DeleteFile(dir / "missing"));

    TestSupport::WriteFile(dir / "target", "t");
    bfs::create_symlink(dir / "target", dir / "link");
    EXPECT_TRUE(FS::DeleteFile(dir / "link")); // the link goes, its target stays
    // symlink_status looks at the link itself. A plain exists would follow it and describe the
    // target instead.
    EXPECT_FALSE(bfs::exists(bfs::symlink_status(dir / "link")));
    EXPECT_TRUE(FS::DeleteFile(dir / "target"));
    EXPECT_FALSE(bfs::exists(dir / "target"));
}

TEST(FileSystemChanges, DeleteSymbolicLinkRemovesOnlyLinksNeverWhatTheyName)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "target", "t");
    bfs::create_directory(dir / "folder");
    bfs::create_symlink(dir / "target", dir / "link");
    bfs::create_directory_symlink(dir / "folder", dir / "folder link");
    bfs::create_symlink(dir / "nowhere", dir / "dangling");
    // The dangling link matters because a check that follows links would take it for a missing
    // name and leave it in place.
    for (const char* link : {"link", "folder link", "dangling"}) {
        EXPECT_TRUE(FS::DeleteSymbolicLink(dir / link)) << link;
        EXPECT_FALSE(bfs::exists(bfs::symlink_status(dir / link))) << link;
    }
    EXPECT_FALSE(FS::DeleteSymbolicLink(dir / "target"));
    EXPECT_FALSE(FS::DeleteSymbolicLink(dir / "folder"));
    EXPECT_FALSE(FS::DeleteSymbolicLink(dir / "missing"));
    EXPECT_EQ(TestSupport::ReadFile(dir / "target"), "t");
    EXPECT_TRUE(bfs::is_directory(dir / "folder"));
}

// Deletion has to be blocked in a way that fits the user. The two ways give different error codes,
// and the message must carry the system's own text for each.
TEST(FileSystemChanges, DeleteFileReportsTheSystemsReason)
{
    TestSupport::TempDir dir;
    const std::string file = dir / "locked";
    TestSupport::WriteFile(file, "");
    std::string expected;
    if (RunningAsRoot()) {
        // The skip leaves the test here, before anything needs undoing.
        if (!SetImmutable(file, true))
            GTEST_SKIP() << "no immutable attribute on this file system";
        expected = "Error occurred deleting file Operation not permitted";
    } else {
        // Removing a name needs write permission on the folder that holds it, not on the file, so
        // the folder is what gets locked.
        chmod(dir.Path().c_str(), 0500);
        expected = "Error occurred deleting file Permission denied";
    }
    EXPECT_EQ(FailureOf([&] { FS::DeleteFile(file); }), expected);
    // Both undo steps run whichever branch was taken. Without them the temporary folder could not
    // be cleared away, and the check above is an EXPECT so that a mismatch still gets here.
    SetImmutable(file, false);
    chmod(dir.Path().c_str(), 0700);
    EXPECT_TRUE(bfs::exists(file));
}

TEST(FileSystemChanges, DeleteDirectoryAndTryDeleteDirectory)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "tree/a/b/file", "x");
    TestSupport::WriteFile(dir / "file", "x");
    EXPECT_FALSE(FS::DeleteDirectory(dir / "file"));
    EXPECT_FALSE(FS::DeleteDirectory(dir / "missing"));
    EXPECT_TRUE(FS::DeleteDirectory(dir / "tree"));
    EXPECT_FALSE(bfs::exists(dir / "tree"));

    TestSupport::WriteFile(dir / "kept/inside", "x");
    bfs::create_directory_symlink(dir / "kept", dir / "link");
    EXPECT_TRUE(FS::DeleteDirectory(dir / "link")); // only the link goes
    EXPECT_TRUE(bfs::exists(dir / "kept/inside"));

    EXPECT_FALSE(FS::TryDeleteDirectory(dir / "file"));
    // kept still holds the file inside, so TryDeleteDirectory removes the contents too and does
    // not need an empty folder.
    EXPECT_TRUE(FS::TryDeleteDirectory(dir / "kept"));
    EXPECT_FALSE(bfs::exists(dir / "kept"));
}

TEST(FileSystemChanges, DeleteWithAndWithoutRecursion)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "tree/a/file", "x");
    // Without recursion a folder that has contents gives false, not an exception, and nothing
    // below it is touched.
    EXPECT_FALSE(FS::Delete(dir / "tree", false));
    EXPECT_TRUE(bfs::exists(dir / "tree/a/file"));
    EXPECT_TRUE(FS::Delete(dir / "tree", true));
    EXPECT_FALSE(bfs::exists(dir / "tree"));
    EXPECT_FALSE(FS::Delete(dir / "tree", true));

    TestSupport::WriteFile(dir / "file", "x");
    EXPECT_TRUE(FS::Delete(dir / "file", false));
    bfs::create_directory(dir / "empty");
    EXPECT_TRUE(FS::Delete(dir / "empty", false));
}

TEST(FileSystemChanges, MoveReplacesAFileButNeverLosesItself)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "new", "new");
    TestSupport::WriteFile(dir / "old", "old");
    EXPECT_TRUE(FS::Move(dir / "new", dir / "old"));
    EXPECT_FALSE(bfs::exists(dir / "new"));
    EXPECT_EQ(TestSupport::ReadFile(dir / "old"), "new");

    // Source and target are the same file. Clearing the target before the rename would destroy the
    // only copy, so this has to succeed without removing anything.
    EXPECT_TRUE(FS::Move(dir / "old", dir / "old"));
    EXPECT_EQ(TestSupport::ReadFile(dir / "old"), "new");

    EXPECT_FALSE(FS::Move(dir / "missing", dir / "elsewhere"));
    bfs::create_directory(dir / "folder");
    EXPECT_TRUE(FS::Move(dir / "folder", dir / "renamed"));
    EXPECT_TRUE(bfs::is_directory(dir / "renamed"));
}

TEST(FileSystemChanges, MoveThatFailsLosesNothing)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "final", "finished data");
    // The existing target may not be removed before the source is known to be there, otherwise a
    // failed move would cost the finished file.
    EXPECT_FALSE(FS::Move(dir / "missing.part", dir / "final"));
    EXPECT_EQ(TestSupport::ReadFile(dir / "final"), "finished data");

    bfs::create_directories(dir / "busy/inside");
    // A folder with contents cannot be replaced by a file, and both sides must come through the
    // attempt unchanged.
    EXPECT_FALSE(FS::Move(dir / "final", dir / "busy"));
    EXPECT_EQ(TestSupport::ReadFile(dir / "final"), "finished data");
    EXPECT_TRUE(bfs::is_directory(dir / "busy/inside"));
}

TEST(FileSystemChanges, MoveLetsAFolderReplaceAFile)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "name", "a file");
    TestSupport::WriteFile(dir / "folder/inner", "kept");
    // The system's rename refuses to put a folder over a file, so Move has to get the file out of
    // the way itself to succeed here.
    EXPECT_TRUE(FS::Move(dir / "folder", dir / "name"));
    EXPECT_EQ(TestSupport::ReadFile(dir / "name/inner"), "kept");
}

// A tree whose folder "inside/real" is real and whose "inside/linked" and
// "inside/real/linked" are links to "outside".
struct LinkedFolders : ::testing::Test {
    // Runs after the members below are initialised, so both paths are ready for use. Creating
    // inside/real also creates inside.
    LinkedFolders()
    {
        bfs::create_directories(outside);
        bfs::create_directories(inside + "/real");
        bfs::create_directory_symlink(outside, inside + "/linked");
        bfs::create_directory_symlink(outside, inside + "/real/linked");
    }
    // Must stay ahead of inside and outside: members are initialised in declaration order, and
    // both paths are built from dir.
    TestSupport::TempDir dir;
    const std::string inside = dir / "inside";
    const std::string outside = dir / "outside";
};

TEST_F(LinkedFolders, DeleteFileOrLinkFollowingNoLinksRemovesNothingWhereALinkOnTheWayPoints)
{
    bfs::create_directories(inside + "/real/folder");
    TestSupport::WriteFile(outside + "/stale", "outside");
    // The link is once the first folder below inside and once a deeper one, so checking only one
    // level of the path would not be enough. Both calls must throw and leave the outside file as
    // it was.
    for (const char* refused : {"linked/stale", "real/linked/stale"}) {
        EXPECT_NE(FailureOf([&] { FS::DeleteFileOrLinkFollowingNoLinks(inside + "/" + refused); }), "<no failure>")
            << refused;
        EXPECT_EQ(TestSupport::ReadFile(outside + "/stale"), "outside") << refused;
    }

    // A file goes; a link goes as a link; a folder and a missing name stay.
    TestSupport::WriteFile(inside + "/real/stale", "inside");
    bfs::create_symlink(outside + "/stale", inside + "/real/link");
    EXPECT_TRUE(FS::DeleteFileOrLinkFollowingNoLinks(inside + "/real/stale"));
    EXPECT_FALSE(bfs::exists(inside + "/real/stale"));
    EXPECT_TRUE(FS::DeleteFileOrLinkFollowingNoLinks(inside + "/real/link"));
    EXPECT_FALSE(bfs::exists(bfs::symlink_status(inside + "/real/link")));
    EXPECT_EQ(TestSupport::ReadFile(outside + "/stale"), "outside");
    // The rule against links covers the folders on the way, not the last name. Here the link is
    // the last name, so it is removed and outside stays.
    EXPECT_TRUE(FS::DeleteFileOrLinkFollowingNoLinks(inside + "/linked"));
    EXPECT_TRUE(bfs::is_directory(outside));
    EXPECT_FALSE(FS::DeleteFileOrLinkFollowingNoLinks(inside + "/real/folder"));
    EXPECT_TRUE(bfs::is_directory(inside + "/real/folder"));
    EXPECT_FALSE(FS::DeleteFileOrLinkFollowingNoLinks(inside + "/real/missing"));
    // A missing folder on the way answers false like a missing file, while a link on the way
    // throws.
    EXPECT_FALSE(FS::DeleteFileOrLinkFollowingNoLinks(inside + "/missing/stale"));
}

TEST_F(LinkedFolders, RenameFollowingNoLinksRefusesALinkOnTheWayAndReplacesALinkAsALink)
{
    TestSupport::WriteFile(outside + "/part", "outside part");
    TestSupport::WriteFile(outside + "/final", "outside final");
    TestSupport::WriteFile(inside + "/real/part", "inside part");
    // Each would succeed through the links.
    const struct {
        const char* from;
        const char* to;
    } refused[] = {
        {"linked/part", "linked/final"},
        {"linked/part", "real/final"},
        {"real/part", "linked/final"},
        {"real/linked/part", "real/linked/final"},
    };
    // Refusal is reported as false here, unlike the delete above, which throws. The cases put a
    // link on the old side, the new side and both, since each path has to be checked for itself.
    for (const auto& c : refused)
        EXPECT_FALSE(FS::RenameFollowingNoLinks(inside + "/" + c.from, inside + "/" + c.to)) << c.from << " " << c.to;
    EXPECT_EQ(TestSupport::ReadFile(outside + "/part"), "outside part");
    EXPECT_EQ(TestSupport::ReadFile(outside + "/final"), "outside final");
    EXPECT_EQ(TestSupport::ReadFile(inside + "/real/part"), "inside part");
    // The second case aimed at this name, so its absence shows that nothing was moved in from
    // outside.
    EXPECT_FALSE(bfs::exists(inside + "/real/final"));
    EXPECT_FALSE(FS::RenameFollowingNoLinks(inside + "/real/missing", inside + "/real/final"));

    // Within a folder, replacing a file, and into another folder.
    TestSupport::WriteFile(inside + "/real/final", "older");
    EXPECT_TRUE(FS::RenameFollowingNoLinks(inside + "/real/part", inside + "/real/final"));
    EXPECT_FALSE(bfs::exists(inside + "/real/part"));
    EXPECT_EQ(TestSupport::ReadFile(inside + "/real/final"), "inside part");
    EXPECT_TRUE(FS::RenameFollowingNoLinks(inside + "/real/final", inside + "/final"));
    EXPECT_EQ(TestSupport::ReadFile(inside + "/final"), "inside part");

    // A link at the new name goes as a link; one at the old name moves as one.
    bfs::create_symlink(outside + "/final", inside + "/link");
    EXPECT_TRUE(FS::RenameFollowingNoLinks(inside + "/final", inside + "/link"));
    // Had the link been followed, it would still be a link and the outside file would hold "inside
    // part".
    EXPECT_FALSE(bfs::is_symlink(inside + "/link"));
    EXPECT_EQ(TestSupport::ReadFile(inside + "/link"), "inside part");
    EXPECT_EQ(TestSupport::ReadFile(outside + "/final"), "outside final");
    EXPECT_TRUE(FS::RenameFollowingNoLinks(inside + "/linked", inside + "/real/moved link"));
    EXPECT_TRUE(bfs::is_symlink(inside + "/real/moved link"));
    EXPECT_EQ(TestSupport::ReadFile(outside + "/part"), "outside part");
}

TEST(FileSystemChanges, SetFileLength)
{
    TestSupport::TempDir dir;
    const std::string file = dir / "f";
    TestSupport::WriteFile(file, "abc");
    EXPECT_EQ(FailureOf([&] { FS::SetFileLength(file, -1); }), "Invalid length value, cannot be negative.");
    EXPECT_TRUE(FS::SetFileLength(file, 6));
    // The length is given because a string built from the bare literal would stop at the first
    // zero byte and compare as "abc". Growing from 3 to 6 bytes adds three zero bytes.
    EXPECT_EQ(TestSupport::ReadFile(file), std::string("abc\0\0\0", 6));
    EXPECT_TRUE(FS::SetFileLength(file, 1));
    EXPECT_EQ(TestSupport::ReadFile(file), "a");
    EXPECT_FALSE(FS::SetFileLength(dir / "missing", 1));
}

TEST(FileSystemChanges, OwnerPermissionsAndTimes)
{
    TestSupport::TempDir dir;
    const std::string file = dir / "f";
    TestSupport::WriteFile(file, "");
    FS::SetPermissions(file, 0600);
    EXPECT_EQ(ModeOf(file), 0600);
    FS::SetPermissions(file, 0100644); // only the 12 mode bits count
    EXPECT_EQ(ModeOf(file), 0644);
    FS::SetPermissions(dir / "missing", 0600); // ignored
    // Changing to unrelated ids needs the superuser, so other users skip this part.
    if (RunningAsRoot()) {
        FS::ChangeOwner(file, {4321, 5432});
        EXPECT_EQ(StatusOf(file).st_uid, 4321u);
        EXPECT_EQ(StatusOf(file).st_gid, 5432u);
    }
    FS::ChangeOwner(dir / "missing", {1, 1}); // ignored

    SetTimes(file, 77, 88);
    EXPECT_TRUE(FS::SetLastWriteTime(file, 1000000000));
    EXPECT_EQ(StatusOf(file).st_mtime, 1000000000);
    EXPECT_EQ(StatusOf(file).st_atime, 77); // untouched
    EXPECT_TRUE(FS::SetLastWriteTime(file, Pal::Time::UtcDateTime::Parse("2015-06-30T23:05:09")));
    EXPECT_EQ(FS::GetLastWriteTime(file).ToString(), "2015-06-30T23:05:09");
    // A missing file gives false here, while SetPermissions and ChangeOwner return nothing and
    // pass over it silently.
    EXPECT_FALSE(FS::SetLastWriteTime(dir / "missing", 0));
    FS::Sync();
}

TEST(FileSystemChanges, ToEpochSecondsDropsTheFraction)
{
    // 1999999 microseconds are 1.999999 seconds, which is cut to 1 and not rounded to 2.
    EXPECT_EQ(FS::ToEpochSeconds(Pal::Time::UtcDateTime::FromMicroseconds(1999999)), 1);
    // 253402214400 is midnight at the start of 31 December 9999, so that is the last second a
    // UtcDateTime can yield.
    EXPECT_EQ(FS::ToEpochSeconds(Pal::Time::UtcDateTime::MaxValue()), 253402214400);
    EXPECT_EQ(FS::ToEpochSeconds(Pal::Time::UtcDateTime::MinValue()), 0);
}

} // namespace
