/*
 * Checks how volumes are listed and measured: the validation of a total and free byte pair, the
 * free space behind a path, and the list of mount points. The measuring tests ask the real file
 * system, so they compare relations between numbers, not fixed sizes. The listing tests steer the
 * code through an environment variable that names the volumes folder, which has to be set before
 * the list is requested.
 */
#include "pal/io/mount_points.h"

#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "tests/pal/io/file_test_support.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace bfs = boost::filesystem;
using Pal::IO::BytesTotalAndFree;
using Pal::IO::MountPoint;
using namespace FileTestSupport;

namespace {

// Points the volumes folder somewhere else for one test.
class VolumesFolderOverride : public TestSupport::ScopedEnvironment {
public:
    // Must be held in a named variable for the whole test; a temporary would be gone before the
    // list is read.
    explicit VolumesFolderOverride(const std::string& folder)
        : ScopedEnvironment("VELTRANE_VOLUMES_DIR", folder)
    {
    }
};

TEST(BytesTotalAndFree, RefusesImpossibleMeasuresInOrder)
{
    struct Case {
        std::int64_t total;
        std::int64_t free;
        const char* failure; // nullptr when valid
    };
    // Some rows break two rules and so fix the order of the checks. {-1, -1} reports the free
    // bytes first. {-1, 0} also has more free than total, but reports the negative total.
    const Case cases[] = {
        {0, 0, nullptr},
        {10, 10, nullptr},
        {10, 3, nullptr},
        {10, 11, "Number of free bytes cannot exceed the total number of bytes."},
        {-1, 0, "Cannot have a negative number of total bytes."},
        {-1, -1, "Cannot have a negative number of free bytes."},
        {5, -1, "Cannot have a negative number of free bytes."},
    };
    for (const auto& c : cases) {
        if (c.failure == nullptr) {
            const BytesTotalAndFree measure(c.total, c.free);
            EXPECT_EQ(measure.GetTotal(), c.total);
            EXPECT_EQ(measure.GetFree(), c.free);
        } else {
            EXPECT_EQ(FailureOf([&] { BytesTotalAndFree(c.total, c.free); }), c.failure)
                << c.total << " " << c.free;
        }
    }
}

TEST(GetFreeSpace, MeasuresTheVolumeThatHoldsThePath)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "file", "x");
    for (const std::string& path : {std::string("/"), dir.Path(), dir / "file"}) {
        const auto measure = Pal::IO::FileSystem::GetFreeSpace(path);
        ASSERT_TRUE(measure.has_value()) << path;
        EXPECT_GT(measure->GetTotal(), 0) << path;
        EXPECT_LE(measure->GetFree(), measure->GetTotal()) << path;
    }
    // Just the totals are compared, because other programs may change the free space between the
    // two calls.
    EXPECT_EQ(Pal::IO::FileSystem::GetFreeSpace(dir.Path())->GetTotal(),
              Pal::IO::FileSystem::GetFreeSpace(dir / "file")->GetTotal());
}

TEST(GetFreeSpace, MissingPathsHaveNoMeasure)
{
    TestSupport::TempDir dir;
    EXPECT_FALSE(Pal::IO::FileSystem::GetFreeSpace(dir / "missing").has_value());
    // An empty path is a caller's mistake and throws, while a missing one gives an empty result.
    EXPECT_EQ(FailureOf([] { Pal::IO::FileSystem::GetFreeSpace(""); }),
              "Object is not expected to be empty: fullpath");
}

TEST(GetMountPoints, RootFirstThenTheVisibleFoldersOfTheVolumesFolder)
{
    TestSupport::TempDir volumes;
    bfs::create_directory(volumes / "Data");
    bfs::create_directory(volumes / ".hidden");
    TestSupport::WriteFile(volumes / "notes", "");
    // The link leads to a folder and is listed under its own path, not under that of its target.
    // The hidden folder and the plain file are left out.
    bfs::create_directory_symlink(volumes / "Data", volumes / "Alias");
    VolumesFolderOverride override(volumes.Path());

    const std::vector<MountPoint> points = Pal::IO::GetMountPoints();
    // Stops the test on an empty list, for which front() and begin() + 1 below would be invalid.
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.front(), MountPoint("/", "/"));
    std::vector<MountPoint> others(points.begin() + 1, points.end());
    // Sorted by path so that the test does not depend on the order in which the folder is read.
    std::sort(others.begin(), others.end(),
              [](const MountPoint& a, const MountPoint& b) { return a.GetPath() < b.GetPath(); });
    EXPECT_EQ(others, (std::vector<MountPoint>{MountPoint(volumes / "Alias", volumes / "Alias"),
                                               MountPoint(volumes / "Data", volumes / "Data")}));
}

TEST(GetMountPoints, AnUnreadableVolumesFolderLeavesTheRootAlone)
{
    TestSupport::TempDir dir;
    VolumesFolderOverride override(dir / "missing");
    EXPECT_EQ(Pal::IO::GetMountPoints(), (std::vector<MountPoint>{MountPoint("/", "/")}));
}

TEST(GetMountPoints, WithoutAnOverrideTheVolumesAreTheFoldersOfMnt)
{
    // An empty value counts as no override.
    VolumesFolderOverride override("");
    const std::vector<MountPoint> points = Pal::IO::GetMountPoints();
    EXPECT_EQ(points.front(), MountPoint("/", "/"));
    // A search from the end that may start no later than position 0 matches at the very beginning
    // or not at all. The loop may run zero times, as the contents of /mnt depend on the machine.
    for (std::size_t i = 1; i < points.size(); ++i)
        EXPECT_EQ(points[i].GetPath().rfind("/mnt/", 0), 0u) << points[i].GetPath();
}

} // namespace
