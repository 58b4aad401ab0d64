/*
 * Tests the two steps that give an imported user a home share. HomeDirectoryShare first splits a
 * home directory into a parent share and a relative path and derives the name of the user's own
 * share. EnsureShareExists then looks that name up in the list of shares, adds it if needed and
 * makes its folder. The first step is tested by a table of paths, the second by a fixture that
 * starts with one parent share whose folder is not on disk yet.
 */
#include "apps/account-import/home_directory_share.h"

#include "pal/diagnostics/exception.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "support/failure_text.h"
#include "support/temp_dir.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Veltrane::Applications::Rosterfeed;
using TestSupport::FailureOf;
using Veltrane::Core::Types::IO::MountPointInformation;

// "share name|parent share|relative path", or the failure.
std::string Map(const std::string& homeDirectory)
{
    try {
        // The user name is always "alice" here, and 4 is the line number that the expected
        // messages quote.
        const HomeDirectoryShare home("alice", homeDirectory, 4);
        return home.GetShareName() + "|" + home.GetMountPoint() + "|" + home.GetRelativePath();
    } catch (const Pal::RuntimeException& e) {
        return std::string("error: ") + e.what();
    }
}

struct HomeDirectoryShareCase {
    std::string homeDirectory;
    std::string expected;
};

TEST(HomeDirectoryShare, NamesTheShareFromTheHomeDirectory)
{
    const std::string parent = "error: Line 4 contains a home directory with a '..' component: ";
    const std::string unlisted = "error: Line 4 contains an invalid home directory: Cannot store ";
    // The share name joins the parent share and the user name, not the last folder:
    // "/Projects/a..b" still gives "Projects_alice". A home that is the parent share itself keeps
    // the parent's name and has an empty relative path. Backslashes count as slashes, and
    // components are trimmed before the check for "..", so " .." is refused while "a..b" passes.
    // Messages show a quote as &" and an unprintable byte as \x01. In these literals, the letter
    // after a \x escape must not be a hex digit, or it would join the escape.
    const std::vector<HomeDirectoryShareCase> cases = {
        {"/Projects", "Projects|Projects|"},
        {"/Projects/", "Projects|Projects|"},
        {"/Projects/alice", "Projects_alice|Projects|alice"},
        {"/Projects/teams/alice/", "Projects_alice|Projects|teams/alice"},
        {"\\Projects\\alice", "Projects_alice|Projects|alice"},
        {"/Projects/ alice ", "Projects_alice|Projects|alice"},
        {"/Projects/a..b", "Projects_alice|Projects|a..b"},
        {"/", "error: Error line: 4.  Could not determine (existing) mount point."},
        {"Projects/alice", "error: Full path is not absolute: \"Projects/alice\""},
        {"", "error: Full path is not absolute: \"\""},
        {"//Projects", "error: Invalid path root: \"//Projects\""},
        {"/Projects/../etc", parent + "\"/Projects/../etc\""},
        {"/Projects/alice/..", parent + "\"/Projects/alice/..\""},
        {"/Projects/ ..", parent + "\"/Projects/ ..\""}, // ".." once trimmed
        {"/../etc", parent + "\"/../etc\""},
        {"\\Projects\\..\\etc", parent + "\"/Projects/../etc\""},
        // Folders whose names the server could not list or send again.
        {"/Projects/to|m", unlisted + "\"to|m\": a name may not hold '\"', '<', '>' or '|'"},
        {"/Projects/teams/<tom>/", unlisted + "\"teams/<tom>\": a name may not hold '\"', '<', '>' or '|'"},
        {"/Projects/t\"om", unlisted + "\"t&\"om\": a name may not hold '\"', '<', '>' or '|'"},
        {"/Projects/to\x01m", unlisted + "\"to\\x01m\": Relative path cannot contain NUL or control characters."},
        {"/Projects/to\x7Fm", unlisted + "\"to\\x7Fm\": Relative path cannot contain NUL or control characters."},
        {"/Projects/t\xE9m/alice", unlisted + "\"t\\xE9m/alice\": a name must be valid UTF-8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Map(c.homeDirectory), c.expected) << c.homeDirectory;
}

class EnsureShareExistsTest : public testing::Test {
protected:
    EnsureShareExistsTest() { shares_.emplace_back("Projects", projects_, true, "local"); }

    // Must be declared before projects_, whose initializer uses it, since members are initialized
    // in order of declaration.
    TestSupport::TempDir dir_;
    const std::string projects_ = dir_ / "projects";
    std::vector<MountPointInformation> shares_;
};

TEST_F(EnsureShareExistsTest, AParentShareItselfAddsNothing)
{
    // "/projects" finds the share "Projects", so the lookup of the parent ignores case.
    EXPECT_FALSE(EnsureShareExists(HomeDirectoryShare("alice", "/projects", 1), shares_));
    EXPECT_EQ(shares_.size(), 1u);
}

TEST_F(EnsureShareExistsTest, AddsTheHomeShareBelowItsParentAndMakesItsFolder)
{
    EXPECT_TRUE(EnsureShareExists(HomeDirectoryShare("alice", "/Projects/teams/alice/", 1), shares_));
    ASSERT_EQ(shares_.size(), 2u);
    // The folder keeps the whole relative path, including "teams", while the share name leaves it
    // out. The slash at the end of the home directory is gone.
    EXPECT_EQ(shares_[1], MountPointInformation("Projects_alice", projects_ + "/teams/alice", true, "local"));
    // For a newly added share the missing parent folders are made as well, as the share's own
    // folder projects_ did not exist before.
    EXPECT_TRUE(Pal::IO::FileSystem::IsDirectory(projects_ + "/teams/alice"));

    // The next run finds it.
    EXPECT_FALSE(EnsureShareExists(HomeDirectoryShare("alice", "/Projects/teams/alice", 1), shares_));
    EXPECT_EQ(shares_.size(), 2u);
}

TEST_F(EnsureShareExistsTest, AnExistingShareCountsOnlyWithTheSameFolder)
{
    // Another case in the name and a slash after the folder still count as the same share, so no
    // second one is added.
    shares_.emplace_back("projects_ALICE", projects_ + "/alice/", false, "local");
    EXPECT_FALSE(EnsureShareExists(HomeDirectoryShare("alice", "/Projects/alice", 1), shares_));
    EXPECT_EQ(shares_.size(), 2u);

    // Now the name matches but the folder does not. Reusing the share would give the user a folder
    // other than the one in the line, so this is an error.
    shares_[1] = MountPointInformation("Projects_alice", dir_ / "elsewhere", false, "local");
    EXPECT_EQ(FailureOf([&] { EnsureShareExists(HomeDirectoryShare("alice", "/Projects/alice", 6), shares_); }),
              "Line 6: the share \"Projects_alice\" already exists with the folder \"" + (dir_ / "elsewhere") +
                  "\", not the home directory's folder \"" + projects_ + "/alice\"");
    EXPECT_EQ(shares_.size(), 2u);
    // The conflict is found before anything is changed: no share is added and no folder is made.
    EXPECT_FALSE(Pal::IO::FileSystem::IsDirectory(projects_ + "/alice"));
}

// A home folder deleted on disk: the next import that lists its user
// makes it again, inside a parent share's folder that is there.
TEST_F(EnsureShareExistsTest, MakesAgainTheFolderOfAHomeShareThatWent)
{
    // The share is listed from the start, so both calls return false. The result reports a change
    // to the list, not to the disk, even when the second call makes the folder.
    shares_.emplace_back("Projects_alice", projects_ + "/teams/alice", true, "local");
    EXPECT_FALSE(EnsureShareExists(HomeDirectoryShare("alice", "/Projects/teams/alice", 1), shares_));
    EXPECT_FALSE(Pal::IO::FileSystem::IsDirectory(projects_)) << "not with the parent share's folder gone";

    // With the parent share's folder back, the next call makes both missing levels, "teams" and
    // "alice".
    Pal::IO::FileSystem::MakeDirectory(projects_);
    EXPECT_FALSE(EnsureShareExists(HomeDirectoryShare("alice", "/Projects/teams/alice", 1), shares_));
    EXPECT_TRUE(Pal::IO::FileSystem::IsDirectory(projects_ + "/teams/alice"));
    EXPECT_EQ(shares_.size(), 2u);
}

TEST_F(EnsureShareExistsTest, AMissingParentShareIsAnError)
{
    // The home directory is written with backslashes, but the message shows it with slashes.
    EXPECT_EQ(FailureOf([&] { EnsureShareExists(HomeDirectoryShare("alice", "\\Media\\alice", 7), shares_); }),
              "Cannot locate parent share for: '/Media/alice', line 7");
    EXPECT_EQ(shares_.size(), 1u);
}

} // namespace
