/*
 * Runs a stream that works on real files, and one that only acts as if it did, inside temporary
 * folders. The disk tests act through an open stream and then inspect the outcome by path, with
 * stat or a fresh read, so an effect on the wrong file shows. Two of them move or replace what the
 * path names while the stream is open, which separates work done on the open file from work done
 * by name.
 */
#include "core/common/disk/disk_stream.h"
#include "core/common/disk/simulated_stream.h"
#include "support/failure_text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace Veltrane::Core::Common::Disk {
namespace {

namespace fs = std::filesystem;
using TestSupport::FailureOf;

TEST(DiskStream, WritesAndReadsAFile)
{
    TestSupport::TempDir folder;
    const std::string path = folder / "file";
    DiskStream stream;
    EXPECT_FALSE(stream.IsOpen());
    stream.Open(path, 0x41);
    EXPECT_TRUE(stream.IsOpen());
    EXPECT_FALSE(stream.IsDirectIO());
    EXPECT_EQ(stream.GetPath(), path);
    EXPECT_FALSE(stream.IsSimulated());
    stream.Write("hello world", 11);
    EXPECT_EQ(stream.GetLength(), 11);
    stream.Close();
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.GetPath(), "");
    stream.Close(); // harmless twice

    struct stat status {};
    ::stat(path.c_str(), &status);
    // The umask may take bits away from 0644 but none may be added: 0640 passes, while 0664 would
    // leave 0020 here.
    EXPECT_EQ(status.st_mode & 0777 & ~0644u, 0u);
    EXPECT_EQ(status.st_mode & 0600, 0600u);

    stream.Open(path, 0x4000);
    EXPECT_TRUE(stream.IsDirectIO());
    // Offset 6 of 11 bytes leaves 5, so a request for 16 returns a short count and the next one
    // returns 0 at the end of the file.
    stream.Seek(6);
    char buffer[16] = {};
    EXPECT_EQ(stream.Read(buffer, 16), 5);
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(stream.Read(buffer, 16), 0);
}

TEST(DiskStream, OpeningAMissingFileFails)
{
    TestSupport::TempDir folder;
    DiskStream stream;
    const std::string path = folder / "missing/file";
    EXPECT_EQ(FailureOf([&] { stream.Open(path, 0); }), "Cannot open file \"" + path + "\"");
    EXPECT_FALSE(stream.IsOpen());
}

// A failed stat is reported without ending the test, and the caller then gets the zeroed struct.
struct stat StatusOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}

// What finishes a received file goes to the file the stream holds, wherever
// its path leads by then.
TEST(DiskStream, LengthModeTimeAndOwnerReachTheOpenFileNotItsPath)
{
    TestSupport::TempDir folder;
    const std::string path = folder / "file";
    DiskStream stream;
    stream.Open(path, 0x4241);
    stream.Write(std::string(4096, 'w').data(), 4096);
    fs::rename(path, folder / "moved");
    TestSupport::WriteFile(path, "planted");
    ::chmod(path.c_str(), 0644);
    // Taken after the chmod, whose own update of ctime would otherwise look like the stream's
    // doing.
    const struct stat planted = StatusOf(path);

    EXPECT_TRUE(stream.SetLength(5));
    stream.SetPermissions(0600);
    // Has to follow SetLength, because cutting 4096 bytes down to 5 sets the modification time to
    // now.
    stream.SetLastWriteTime(-86400); // before 1970 too
    // The process's own ids, so the call needs no privilege.
    stream.ChangeOwner({static_cast<std::uint32_t>(::getuid()), static_cast<std::uint32_t>(::getgid())});
    stream.Close();
    EXPECT_EQ(TestSupport::ReadFile(folder / "moved"), "wwwww");
    EXPECT_EQ(StatusOf(folder / "moved").st_mode & 07777, 0600u);
    EXPECT_EQ(StatusOf(folder / "moved").st_mtime, -86400);
    EXPECT_EQ(TestSupport::ReadFile(path), "planted");
    // A chmod or chown renews ctime, so this can catch a stray one that the unchanged content
    // would not show.
    EXPECT_EQ(StatusOf(path).st_ctim.tv_nsec, planted.st_ctim.tv_nsec);
    EXPECT_EQ(StatusOf(path).st_ctime, planted.st_ctime);
}

// A folder of the path replaced by a link after the file was opened: the
// rename follows it only when the open would have.
TEST(DiskStream, RenameFollowsALinkOnlyWhenOpenedFollowingLinks)
{
    for (const bool followsLinks : {true, false}) {
        SCOPED_TRACE(followsLinks);
        TestSupport::TempDir folder;
        const std::string outside = folder / "outside";
        const std::string sub = folder / "sub";
        fs::create_directories(outside);
        fs::create_directories(sub);
        DiskStream stream;
        stream.Open(sub + "/part", 0x41 | (followsLinks ? 0 : Pal::IO::OpenFlags::NoLinks));
        EXPECT_TRUE(stream.Rename(sub + "/renamed"));
        EXPECT_EQ(stream.GetPath(), sub + "/renamed");
        // The open file leaves with its folder, and the old folder name now leads to another file
        // that is also called "renamed".
        fs::rename(sub, folder / "moved");
        fs::create_directory_symlink(outside, sub);
        TestSupport::WriteFile(outside + "/renamed", "outside");

        // When links are followed, the rename goes by path and moves the file in outside.
        // Otherwise it returns false, and the stream keeps its previous path.
        EXPECT_EQ(stream.Rename(sub + "/final"), followsLinks);
        EXPECT_EQ(fs::exists(outside + "/final"), followsLinks);
        EXPECT_EQ(fs::exists(outside + "/renamed"), !followsLinks);
        EXPECT_EQ(stream.GetPath(), sub + (followsLinks ? "/final" : "/renamed"));
        EXPECT_TRUE(fs::exists(folder / "moved/renamed"));
    }
}

TEST(SimulatedStream, TouchesNothing)
{
    TestSupport::TempDir folder;
    const std::string path = folder / "never";
    SimulatedStream stream;
    stream.Open(path, 0x4241);
    EXPECT_TRUE(stream.IsOpen());
    EXPECT_TRUE(stream.IsSimulated());
    EXPECT_FALSE(stream.IsDirectIO());
    EXPECT_EQ(stream.GetPath(), path);
    stream.Seek(1 << 20);
    stream.Write("x", 1);
    // Filled beforehand, so that a read which claims all 8 bytes but stores none can be told from
    // one that writes zeros.
    char buffer[8] = {'k', 'k', 'k', 'k', 'k', 'k', 'k', 'k'};
    EXPECT_EQ(stream.Read(buffer, 8), 8);
    EXPECT_EQ(std::string(buffer, 8), "kkkkkkkk");
    EXPECT_EQ(stream.GetLength(), 0);
    EXPECT_TRUE(stream.SetLength(5));
    stream.SetPermissions(0600);
    stream.SetLastWriteTime(0);
    stream.ChangeOwner({});
    EXPECT_TRUE(stream.Rename(folder / "renamed"));
    EXPECT_EQ(stream.GetPath(), folder / "renamed");
    stream.Close();
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.GetPath(), "");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(folder / "renamed"));
}

} // namespace
} // namespace Veltrane::Core::Common::Disk
