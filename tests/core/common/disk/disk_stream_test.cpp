#include "core/common/disk/disk_stream.h"
#include "core/common/disk/simulated_stream.h"
#include "support/failure_text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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
    EXPECT_EQ(status.st_mode & 0777 & ~0644u, 0u);
    EXPECT_EQ(status.st_mode & 0600, 0600u);

    stream.Open(path, 0x4000);
    EXPECT_TRUE(stream.IsDirectIO());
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
    char buffer[8] = {'k', 'k', 'k', 'k', 'k', 'k', 'k', 'k'};
    EXPECT_EQ(stream.Read(buffer, 8), 8);
    EXPECT_EQ(std::string(buffer, 8), "kkkkkkkk");
    EXPECT_EQ(stream.GetLength(), 0);
    stream.Close();
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.GetPath(), "");
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
} // namespace Veltrane::Core::Common::Disk
