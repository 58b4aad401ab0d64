/*
 * Checks where the application data functions place their files and when they create folders. The
 * fixture points the user and machine roots at two subfolders of a temporary folder through
 * environment variables, so the expected paths are known in advance. The tests compare returned
 * values and also look at the disk, because a call may create a folder or write an identifier
 * file.
 */
#include "apps/common/application_data_paths.h"

#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

namespace Common = Veltrane::Applications::Common;

class ApplicationDataPaths : public testing::Test {
protected:
    std::string User() const { return root_ / "user/Qov/Veltrane"; }
    std::string Machine() const { return root_ / "machine/Qov/Veltrane"; }

    // Must stay ahead of the two variables below: members are built in declaration order, and
    // their initializers read it.
    TestSupport::TempDir root_;
    TestSupport::ScopedEnvironment user_{"XDG_DATA_HOME", (root_ / "user").c_str()};
    TestSupport::ScopedEnvironment machine_{"VELTRANE_MACHINE_DATA_DIR", (root_ / "machine").c_str()};
};

TEST_F(ApplicationDataPaths, TheFoldersAreMadeOnlyWhenAsked)
{
    // The calls with false come first, since a folder made by a call with true would spoil the two
    // absence checks.
    EXPECT_EQ(Common::GetUserApplicationDataFolder(false), User());
    EXPECT_EQ(Common::GetMachineApplicationDataFolder(false), Machine());
    EXPECT_FALSE(boost::filesystem::exists(root_ / "user"));
    EXPECT_FALSE(boost::filesystem::exists(root_ / "machine"));
    EXPECT_EQ(Common::GetUserApplicationDataFolder(true), User());
    EXPECT_EQ(Common::GetMachineApplicationDataFolder(true), Machine());
    EXPECT_TRUE(boost::filesystem::is_directory(User()));
    EXPECT_TRUE(boost::filesystem::is_directory(Machine()));
}

struct LocationCase {
    std::function<std::string()> location;
    std::string folder;
    std::string name;
    // Whether the folder, removed beforehand, is expected to exist after the call.
    bool makesFolder;
};

TEST_F(ApplicationDataPaths, NamedLocationsLieInTheirFolder)
{
    const std::vector<LocationCase> cases = {
        {[] { return Common::GetLogsFolder(false); }, "machine", "Logs", false},
        {[] { return Common::GetMachineFolderWatchersPath(false); }, "machine", "veltrane.folderwatchers", false},
        {[] { return Common::GetConfigPath(false); }, "machine", "veltrane.config", false},
        {&Common::GetFileBrowserStatePath, "user", "veltrane.filebrowserstate", true},
        {&Common::GetLogFilePath, "user", "veltrane.log", true},
        {&Common::GetFolderWatchersPath, "user", "veltrane.folderwatchers", true},
        {&Common::GetSettingsPath, "user", "veltrane.settings", true},
        {&Common::GetWelcomeCompletedPath, "user", "veltrane.welcomeCompleted", true},
        {&Common::GetSessionsPath, "machine", "veltrane.sessions", true},
        {&Common::GetPasswordStorePath, "machine", "veltrane.passwd", true},
        {[] { return Common::GetMachineFolderWatchersPath(true); }, "machine", "veltrane.folderwatchers", true},
        {[] { return Common::GetConfigPath(true); }, "machine", "veltrane.config", true},
    };
    for (const auto& c : cases) {
        // Starts each case without its folder. Otherwise the one left by GetSessionsPath would let
        // GetPasswordStorePath pass even if it made nothing.
        boost::filesystem::remove_all(root_ / c.folder);
        const std::string folder = c.folder == "user" ? User() : Machine();
        EXPECT_EQ(c.location(), folder + "/" + c.name) << c.name;
        EXPECT_EQ(boost::filesystem::is_directory(folder), c.makesFolder) << c.name;
        // Asking for a path creates no entry there, even when the folder around it is made.
        EXPECT_FALSE(boost::filesystem::exists(folder + "/" + c.name)) << c.name;
    }
    // Kept out of the table because Logs is itself a folder made on request, which the loop's last
    // check would reject.
    EXPECT_EQ(Common::GetLogsFolder(true), Machine() + "/Logs");
    EXPECT_TRUE(boost::filesystem::is_directory(Machine() + "/Logs"));
}

TEST_F(ApplicationDataPaths, AnApplicationsIdentifierIsMadeOnceAndKept)
{
    const Pal::Guid first = Common::GetOrCreateUserApplicationId("testapplication");
    EXPECT_FALSE(first.IsEmpty());
    EXPECT_EQ(TestSupport::ReadFile(User() + "/testapplication.applicationID"), first.ToString());
    // Has to return the stored value; a fresh identifier on each call would fail here.
    EXPECT_EQ(Common::GetOrCreateUserApplicationId("testapplication"), first);
    const Pal::Guid machine = Common::GetMachineApplicationID();
    EXPECT_EQ(TestSupport::ReadFile(Machine() + "/veltrane.applicationID"), machine.ToString());
}

} // namespace
