// Which application identifier DornavellCopy keeps, and where: the
// identifier file "dornavell.applicationID" in the machine-wide data folder
// when a valid one is there, else in the per-user folder, made on first use.
#include "dornavell_copy_run.h"
#include "support/private_network.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <regex>
#include <string>
#include <vector>

namespace {

using TransferClientTest::RunDornavellCopy;

class ProgramApplicationId : public testing::Test {
protected:
    // A run that gets as far as connecting (to nobody: the test's network
    // is its own), with the two data folders in the test's folder.
    void RunOnce()
    {
        TestSupport::ScopedEnvironment user("XDG_DATA_HOME", (root_ / "user").c_str());
        TestSupport::ScopedEnvironment machine("VELTRANE_MACHINE_DATA_DIR", (root_ / "machine").c_str());
        const auto run =
            RunDornavellCopy({"--nobanner", "--password", "pw", "--list", "u@127.0.0.1:/Files"}, root_.Path());
        EXPECT_EQ(run.errors, "Unexpected error, please contact technical support.\n");
    }
    std::string UserFile() const { return root_ / "user/Qov/Veltrane/dornavell.applicationID"; }
    std::string MachineFile() const { return root_ / "machine/Qov/Veltrane/dornavell.applicationID"; }

    const bool privateNetwork_ = TestSupport::EnterPrivateNetwork();
    TestSupport::TempDir root_;
};

TEST_F(ProgramApplicationId, TheFirstRunMakesThePerUserIdentifierAndLaterRunsKeepIt)
{
    RunOnce();
    ASSERT_TRUE(boost::filesystem::exists(UserFile()));
    const std::string identifier = TestSupport::ReadFile(UserFile());
    EXPECT_TRUE(std::regex_match(identifier, std::regex("[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}"))) << identifier;
    RunOnce();
    EXPECT_EQ(TestSupport::ReadFile(UserFile()), identifier);
}

TEST_F(ProgramApplicationId, AValidMachineWideIdentifierWins)
{
    TestSupport::WriteFile(MachineFile(), "6f1c2f0e-3d4b-4a5c-9e8f-0a1b2c3d4e5f");
    RunOnce();
    EXPECT_FALSE(boost::filesystem::exists(UserFile()));
    EXPECT_EQ(TestSupport::ReadFile(MachineFile()), "6f1c2f0e-3d4b-4a5c-9e8f-0a1b2c3d4e5f");
}

TEST_F(ProgramApplicationId, AnInvalidMachineWideIdentifierGivesWayToThePerUserOne)
{
    TestSupport::WriteFile(MachineFile(), "not a guid");
    RunOnce();
    EXPECT_TRUE(boost::filesystem::exists(UserFile()));
    EXPECT_EQ(TestSupport::ReadFile(MachineFile()), "not a guid");
}

} // namespace
