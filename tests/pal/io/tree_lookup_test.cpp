#include "pal/io/tree_lookup.h"

#include "pal/io/file_operations.h"
#include "support/peak_memory.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <string>
#include <vector>

namespace bfs = boost::filesystem;

namespace {

// A folder "root" with nested folders, files, links that stay inside, leave
// and come back, a dangling link and a loop of links, beside a folder
// "outside".
class TreeLookupTest : public ::testing::Test {
protected:
    TreeLookupTest()
    {
        bfs::create_directories(root_ + "/a/b");
        bfs::create_directories(outside_);
        TestSupport::WriteFile(root_ + "/a/b/file", "12345");
        TestSupport::WriteFile(root_ + "/top", "1");
        TestSupport::WriteFile(outside_ + "/secret", "secret");
        Pal::IO::FileSystem::SetLastWriteTime(root_ + "/a/b/file", 1700000000);
        bfs::create_symlink("a", root_ + "/inner");
        bfs::create_symlink("a/b/file", root_ + "/file-link");
        bfs::create_symlink(outside_, root_ + "/out");
        bfs::create_symlink(outside_ + "/secret", root_ + "/secret-link");
        bfs::create_symlink(dir_.Path(), root_ + "/up");
        bfs::create_symlink("nowhere", root_ + "/dangling");
        bfs::create_symlink("loop", root_ + "/loop");
    }

    TestSupport::TempDir dir_;
    const std::string root_ = dir_ / "root";
    const std::string outside_ = dir_ / "outside";
};

// Every answer is the one the one-path-at-a-time queries give.
TEST_F(TreeLookupTest, AnswersAsTheQueriesOfEachPathAlone)
{
    const std::vector<std::string> paths = {
        "top", "a", "a/b", "a/b/file", "a/b/missing", "missing/deeper/x", "top/x", "inner/b/file", "inner/b/x",
        "file-link", "out", "out/secret", "out/missing/x", "secret-link", "up/root/a/b/file", "up/outside/secret",
        "dangling", "dangling/x", "loop", "loop/x", "a/b/file/x",
    };
    Pal::IO::TreeLookup lookup(root_);
    // Twice: the second time every folder is known already.
    for (int round = 0; round < 2; ++round) {
        for (const std::string& path : paths) {
            SCOPED_TRACE(path);
            const auto found = lookup.Look(path);
            ASSERT_TRUE(found);
            const bfs::path joined = root_ + "/" + path;
            EXPECT_EQ(found->inside, Pal::IO::FileSystem::IsInsideDirectory(root_, joined));
            if (!found->inside)
                continue;
            const Pal::IO::PathStatus alone = Pal::IO::GetPathStatus(joined);
            EXPECT_EQ(found->status.exists, alone.exists);
            EXPECT_EQ(found->status.isFile, alone.isFile);
            EXPECT_EQ(found->status.size, alone.size);
            EXPECT_EQ(found->status.lastWriteSeconds, alone.lastWriteSeconds);
        }
    }
    const auto file = lookup.Look("a/b/file");
    EXPECT_TRUE(file->status.isFile);
    EXPECT_EQ(file->status.size, 5);
    EXPECT_EQ(file->status.GetLastWriteTime().WholeSeconds(), 1700000000);
}

// A path of 20,000 names (40 KB), missing below the root or below a chain
// of a thousand folders that exist: no folder on the way holds the whole
// path that leads to it, so the lookup holds memory linear in the path.
TEST_F(TreeLookupTest, ADeepPathCostsMemoryLinearInItsLength)
{
    std::string chain = "a";
    for (int depth = 0; depth < 1000; ++depth)
        chain += "/d";
    bfs::create_directories(root_ + "/" + chain);
    TestSupport::WriteFile(root_ + "/" + chain + "/file", "123");
    std::string missing;
    for (int depth = 0; depth < 20000; ++depth)
        missing += "e/";
    missing += "x";

    const TestSupport::PeakMemory memory;
    Pal::IO::TreeLookup lookup(root_);
    for (const std::string& path : {missing, chain + "/" + missing, "out/" + missing, "a/b/file/" + missing}) {
        const auto found = lookup.Look(path);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->inside, path.compare(0, 4, "out/") != 0) << path.substr(0, 20);
        EXPECT_FALSE(found->status.exists);
    }
    const auto file = lookup.Look(chain + "/file");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->inside);
    EXPECT_TRUE(file->status.isFile);
    EXPECT_EQ(file->status.size, 3);
    EXPECT_LT(memory.Growth(), 16 * TestSupport::MiB);
}

// The system follows at most 40 links in one path, those inside a link's
// own text included, and refuses the path past them: the lookup, which
// resolves one link at a time and keeps what it resolved for the next
// paths, counts them alike and takes such a path as a loop, never as a
// name that is missing inside.
TEST_F(TreeLookupTest, CountsTheLinksOfOnePathAsTheSystemDoes)
{
    bfs::create_symlink("../a", root_ + "/a/again");
    // One link whose text goes through two more.
    bfs::create_symlink("a/again/again", root_ + "/hop");
    const auto repeated = [](const std::string& head, int links, const std::string& leaf) {
        std::string path = head;
        for (int i = 0; i < links; ++i)
            path += "again/";
        return path + leaf;
    };
    // Each path with the links the system follows to resolve it.
    std::vector<std::pair<int, std::string>> paths;
    for (const int links : {39, 40, 41, 42}) {
        paths.emplace_back(links, repeated("a/", links - 1, "again"));
        paths.emplace_back(links, repeated("a/", links, "b/file"));
        paths.emplace_back(links, repeated("a/", links, "missing"));
        paths.emplace_back(links, repeated("hop/", links - 3, "b/file"));
        paths.emplace_back(links - 1, repeated("a/", links - 1, "again") + ".part");
    }
    Pal::IO::TreeLookup lookup(root_);
    // Twice: the second time the links on the way are known already.
    for (int round = 0; round < 2; ++round) {
        for (const auto& [links, path] : paths) {
            SCOPED_TRACE(std::to_string(links) + " links: " + path);
            const bfs::path joined = root_ + "/" + path;
            const bool inside = Pal::IO::FileSystem::IsInsideDirectory(root_, joined);
            EXPECT_EQ(inside, links <= 40);
            Pal::IO::TreeLookup alone(root_);
            for (Pal::IO::TreeLookup* each : {&lookup, &alone}) {
                const auto found = each->Look(path);
                ASSERT_TRUE(found);
                EXPECT_EQ(found->inside, inside);
                if (found->inside) {
                    EXPECT_EQ(found->status.exists, Pal::IO::GetPathStatus(joined).exists);
                }
            }
        }
    }
}

TEST_F(TreeLookupTest, LeavesPathsOfOtherShapesToTheCaller)
{
    Pal::IO::TreeLookup lookup(root_);
    for (const char* path : {"", "/top", "a//b/file", "a/./b/file", "./top", "a/b/", "a/../top", "..", "a\\b"})
        EXPECT_FALSE(lookup.Look(path)) << path;
}

TEST_F(TreeLookupTest, NothingIsInsideARootThatCannotBeResolved)
{
    Pal::IO::TreeLookup lookup(dir_ / "no root");
    const auto found = lookup.Look("top");
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->inside);
}

} // namespace
