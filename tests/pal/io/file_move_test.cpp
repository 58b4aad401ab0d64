// Copies and moves onto another file system, where no rename reaches: a
// tmpfs mounted in a mount namespace of the test's own.

#include "pal/io/file_operations.h"

#include "support/private_mounts.h"
#include "support/temp_dir.h"
#include "tests/pal/io/file_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace FS = Pal::IO::FileSystem;
namespace bfs = boost::filesystem;
using FileTestSupport::ModeOf;

namespace {

constexpr std::size_t KiB = 1024;

// Bytes that differ from position to position.
std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// The names in a folder, hidden ones included, sorted.
std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : bfs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class OtherFileSystem : public testing::Test {
protected:
    OtherFileSystem() { bfs::create_directories(other_); }

    // Runs the check with a tmpfs of that size mounted on other_; the test
    // is skipped where none can be made.
    void WithTmpfs(std::size_t bytes, const std::function<void()>& check)
    {
        std::string reason;
        if (!TestSupport::RunWithTmpfsAt(other_, bytes, check, reason))
            GTEST_SKIP() << "no tmpfs in a mount namespace of the test's own: " << reason;
    }

    TestSupport::TempDir dir_;
    const std::string other_ = dir_ / "other";
};

TEST_F(OtherFileSystem, CopyFileCopiesAcrossFileSystemsAndLeavesNothingWhenItFails)
{
    const std::string source = dir_ / "source.bin";
    const std::string large = dir_ / "large.bin";
    TestSupport::WriteFile(source, Pattern(100 * KiB));
    TestSupport::WriteFile(large, Pattern(1024 * KiB));
    ::chmod(source.c_str(), 0640);
    WithTmpfs(512 * KiB, [&] {
        ASSERT_TRUE(FileTestSupport::IsOnTmpfs(other_));
        EXPECT_TRUE(FS::CopyFile(source, other_ + "/copy.bin"));
        EXPECT_TRUE(TestSupport::ReadFile(other_ + "/copy.bin") == Pattern(100 * KiB));
        EXPECT_EQ(ModeOf(other_ + "/copy.bin"), 0640);
        EXPECT_FALSE(FS::CopyFile(large, other_ + "/copy.bin")) << "replaced";
        EXPECT_TRUE(TestSupport::ReadFile(other_ + "/copy.bin") == Pattern(100 * KiB));
        // Too large for what is left: no part of it stays.
        EXPECT_FALSE(FS::CopyFile(large, other_ + "/large.bin"));
        EXPECT_EQ(NamesIn(other_), std::vector<std::string>{"copy.bin"});
    });
    EXPECT_TRUE(TestSupport::ReadFile(source) == Pattern(100 * KiB));
}

// Where no rename reaches, the file is copied whole, with its mode, owner
// and times, replacing a file there; the source goes only after.
TEST_F(OtherFileSystem, MoveFileCopiesAcrossFileSystemsWithModeOwnerAndTimes)
{
    const std::string source = dir_ / "source.bin";
    TestSupport::WriteFile(source, Pattern(300 * KiB));
    ::chmod(source.c_str(), 0604);
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::chown(source.c_str(), 4321, 5432), 0);
    }
    const struct timespec times[2] = {{1000000000, 0}, {1100000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    WithTmpfs(1024 * KiB, [&] {
        const std::string target = other_ + "/moved.bin";
        TestSupport::WriteFile(target, "an older copy");
        FS::MoveFile(source, target);
        EXPECT_FALSE(bfs::exists(source));
        // Before the bytes are read, which may touch the access time.
        struct stat status {};
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0604u);
        if (asRoot) {
            EXPECT_EQ(status.st_uid, 4321u);
            EXPECT_EQ(status.st_gid, 5432u);
        }
        EXPECT_EQ(status.st_mtim.tv_sec, 1100000000);
        EXPECT_EQ(status.st_mtim.tv_nsec, 123456789);
        EXPECT_EQ(status.st_atim.tv_sec, 1000000000);
        EXPECT_TRUE(TestSupport::ReadFile(target) == Pattern(300 * KiB));
        EXPECT_EQ(NamesIn(other_), std::vector<std::string>{"moved.bin"});
    });
}

// A copy that does not fit, or cannot take the target's place, leaves
// nothing on the other side and the source as it was.
TEST_F(OtherFileSystem, AMoveThatCannotBeCompletedLeavesNothingAndKeepsTheSource)
{
    const std::string large = dir_ / "large.bin";
    const std::string small = dir_ / "small.bin";
    TestSupport::WriteFile(large, Pattern(1024 * KiB));
    TestSupport::WriteFile(small, "small");
    WithTmpfs(256 * KiB, [&] {
        EXPECT_EQ(FileTestSupport::FailureOf([&] { FS::MoveFile(large, other_ + "/large.bin"); }),
                  "Cannot copy \"" + large + "\": No space left on device");
        EXPECT_TRUE(NamesIn(other_).empty());

        TestSupport::WriteFile(other_ + "/folder/inside", "kept");
        EXPECT_EQ(FileTestSupport::FailureOf([&] { FS::MoveFile(small, other_ + "/folder"); }),
                  "Cannot move \"" + small + "\" to \"" + other_ + "/folder\": Is a directory");
        EXPECT_EQ(NamesIn(other_), std::vector<std::string>{"folder"});
        EXPECT_EQ(TestSupport::ReadFile(other_ + "/folder/inside"), "kept");
    });
    EXPECT_TRUE(TestSupport::ReadFile(large) == Pattern(1024 * KiB));
    EXPECT_EQ(TestSupport::ReadFile(small), "small");
}

// On one file system a move is a rename, which replaces a file there.
TEST(FileMove, MoveFileRenamesWithinAFileSystem)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "new", "new");
    TestSupport::WriteFile(dir / "old", "old");
    FS::MoveFile(dir / "new", dir / "old");
    EXPECT_FALSE(bfs::exists(dir / "new"));
    EXPECT_EQ(TestSupport::ReadFile(dir / "old"), "new");
    EXPECT_EQ(FileTestSupport::FailureOf([&] { FS::MoveFile(dir / "missing", dir / "old"); }),
              "Cannot move \"" + dir.Path() + "/missing\" to \"" + dir.Path() + "/old\": No such file or directory");
    EXPECT_EQ(TestSupport::ReadFile(dir / "old"), "new");
}

} // namespace
