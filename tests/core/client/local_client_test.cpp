/*
 * Exercises the client that works on the machine's own disk, using real files in a temporary
 * folder that stands in for the volumes. The fixture creates the folders, points an environment
 * variable at them and then builds the client, in that order. Shares are the root and the visible
 * volumes, held in a list that is brought up to date by asking for the overall status. File
 * operations take the share's full path and a path relative to it. The last test fixes the neutral
 * answers given to questions that concern a server or a session.
 */
#include "core/client/local_client.h"

#include "core/types/exceptions/user_exception.h"
#include "support/failure_text.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace Veltrane::Core::Client {
namespace {

namespace fs = std::filesystem;
using TestSupport::FailureOf;
using Types::IO::FileFolderType::Directories;
using Types::IO::FileFolderType::Files;
using Types::IO::FileFolderType::FilesAndDirectories;

// The machine's volumes are the visible folders of a folder of the test's
// own; the share of the volume "Data" is named by its full path.
class LocalClientTest : public testing::Test {
protected:
    // Sorted, because a directory listing comes in no particular order.
    std::vector<std::string> Paths(const std::vector<Types::IO::RelativeFileInformation>& listing) const
    {
        std::vector<std::string> paths;
        for (const auto& entry : listing)
            paths.push_back(entry.GetPath());
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // The members below depend on one another in the order of declaration: folder, volumes,
    // environment, client. Moving client_ up would build it before the variable is set.
    TestSupport::TempDir folder_;
    const fs::path volumes_ = fs::path(folder_.Path()) / "volumes";
    const fs::path data_ = volumes_ / "Data";
    const std::string share_ = data_.string();
    // Creates the folders as part of initialisation, ahead of client_. Each call returns true in a
    // fresh folder, so the second one runs as well.
    const bool made_ = fs::create_directories(data_) && fs::create_directories(volumes_ / ".hidden");
    // Destroyed after client_, so the variable stays set for the client's whole life.
    TestSupport::ScopedEnvironment environment_{"VELTRANE_VOLUMES_DIR", volumes_.c_str()};
    LocalClient client_{Types::Identifiers::ClientApplicationID::NewID()};
};

// Two shares and not three: ".hidden" is left out. The volume's name is its full path, while
// "Data" is just what is displayed.
TEST_F(LocalClientTest, OffersTheRootThenEachVisibleVolume)
{
    const auto shares = client_.GetMountPoints();
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0], Types::IO::MountPointData("/", "/", "/"));
    EXPECT_EQ(shares[1], Types::IO::MountPointData(share_, "Data", share_));
    EXPECT_EQ(client_.GetOverallStatus()->GetMountPointsVersion(), boost::make_optional<std::int32_t>(1));
}

// The list of shares is a snapshot. Creating a folder changes neither the list nor what
// GetFileList accepts until a status is requested; that request finds the change and raises the
// version from 1 to 2.
TEST_F(LocalClientTest, ANewVolumeCountsOnlyAfterTheNextStatus)
{
    const std::string other = (volumes_ / "Other").string();
    fs::create_directories(other);
    EXPECT_EQ(client_.GetMountPoints().size(), 2u);
    EXPECT_EQ(FailureOf([&] { client_.GetFileList(other, "", FilesAndDirectories); }),
              "Mount point name must correspond to an existing local mount point.");
    const auto status = client_.GetOverallStatus();
    EXPECT_EQ(status->GetMountPointsVersion(), boost::make_optional<std::int32_t>(2));
    EXPECT_EQ(client_.GetMountPoints().size(), 3u);
    EXPECT_TRUE(client_.GetFileList(other, "", FilesAndDirectories).empty());
    // Nothing has changed since the previous status, so the version stays at 2.
    EXPECT_EQ(client_.GetOverallStatus()->GetMountPointsVersion(), boost::make_optional<std::int32_t>(2));
}

TEST_F(LocalClientTest, ListsAFolderByTypeRelativeToIt)
{
    // Also makes "sub", which the listings below depend on.
    TestSupport::WriteFile((data_ / "sub" / "file.txt").string(), "12345");
    fs::create_directories(data_ / "sub" / "folder");
    TestSupport::WriteFile((data_ / "sub" / ".hidden").string(), "");
    // Paths are relative to the listed folder, so this is "file.txt" and not "sub/file.txt". The
    // hidden file is missing from the result.
    EXPECT_EQ(Paths(client_.GetFileList(share_, "sub", Files)), std::vector<std::string>{"file.txt"});
    EXPECT_EQ(Paths(client_.GetFileList(share_, "sub", Directories)), std::vector<std::string>{"folder"});
    // A trailing slash on the folder makes no difference.
    const auto both = client_.GetActualFileList(share_, "sub/", FilesAndDirectories);
    EXPECT_EQ(Paths(both), (std::vector<std::string>{"file.txt", "folder"}));
    for (const auto& entry : both) {
        if (!entry.IsDirectory()) {
            EXPECT_EQ(entry.GetSize(), 5);
        }
    }
    // FailureOf gives "<no failure>" when nothing was thrown, so this asks for a failure without
    // fixing its text.
    EXPECT_NE(FailureOf([&] { client_.GetFileList(share_, "missing", FilesAndDirectories); }), "<no failure>");
}

TEST_F(LocalClientTest, CreatesRemovesAndRenamesInsideTheShare)
{
    // The parents "a" and "a/b" are created along the way.
    EXPECT_TRUE(client_.CreateDirectory(share_, "a/b/c"));
    EXPECT_TRUE(fs::is_directory(data_ / "a" / "b" / "c"));
    TestSupport::WriteFile((data_ / "a" / "old.txt").string(), "old");
    TestSupport::WriteFile((data_ / "a" / "new.txt").string(), "replaced");
    // The target already exists and is replaced: its content changes from "replaced" to "old".
    client_.RenameFileOrDirectory(share_, "a/old.txt", "a/new.txt");
    EXPECT_EQ(TestSupport::ReadFile((data_ / "a" / "new.txt").string()), "old");
    EXPECT_EQ(FailureOf([&] { client_.RenameFileOrDirectory(share_, "a/gone.txt", "a/x.txt"); }),
              "Could not rename file or directory.");

    // An empty list counts as success.
    EXPECT_TRUE(client_.RemoveFilesOrDirectories(share_, {}));
    try {
        // An empty path would mean the share itself. The whole request is refused before anything
        // is removed, so "a" is still there afterwards even though it comes first in the list.
        client_.RemoveFilesOrDirectories(share_, {"a", ""});
        ADD_FAILURE() << "no failure";
    } catch (const Types::Exceptions::UserException& e) {
        EXPECT_EQ(e.GetCode(), 9);
    }
    EXPECT_TRUE(fs::exists(data_ / "a"));
    // One missing entry makes the result false but does not stop the rest: "a" follows it and is
    // removed.
    EXPECT_FALSE(client_.RemoveFilesOrDirectories(share_, {"missing", "a"}));
    EXPECT_FALSE(fs::exists(data_ / "a"));
}

TEST_F(LocalClientTest, NamesItsSharesExactly)
{
    for (const auto& action : std::vector<std::function<void()>>{
             [&] { client_.GetFileList("", "", FilesAndDirectories); },
             [&] { client_.GetCapacity(""); },
             [&] { client_.GetAbsolutePath("", "x"); },
         })
        EXPECT_EQ(FailureOf(action), "Local mount point name must be specified.");
    // The display name is not accepted in place of the full path.
    EXPECT_EQ(FailureOf([&] { client_.CreateDirectory("Data", "x"); }),
              "Mount point name must correspond to an existing local mount point.");
    // The path is put together without looking at the disk; "a/b" does not exist here.
    EXPECT_EQ(client_.GetAbsolutePath(share_, "a/b"), share_ + "/a/b");
    const Pal::IO::BytesTotalAndFree space = client_.GetCapacity(share_);
    EXPECT_GT(space.GetTotal(), 0);
    EXPECT_LE(space.GetFree(), space.GetTotal());
}

// The disk list has the same order as the shares, root first.
TEST_F(LocalClientTest, ReportsTheCapacityOfEachShareAndNoSession)
{
    const auto status = client_.GetOverallStatus();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->GetSessionID().IsEmpty());
    EXPECT_TRUE(status->GetVeltraneID().IsEmpty());
    EXPECT_EQ(status->GetTransferStatus(), nullptr);
    EXPECT_TRUE(status->GetPendingJobsSnapshots().empty());
    ASSERT_EQ(status->GetDiskStatusList().size(), 2u);
    EXPECT_EQ(status->GetDiskStatusList()[0].name, "/");
    EXPECT_EQ(status->GetDiskStatusList()[1].name, share_);
}

TEST_F(LocalClientTest, AnswersWhatOnlyAServerKnowsWithNothing)
{
    // The server's identifier is present but empty, whereas the session and connection identifiers
    // are absent altogether.
    EXPECT_EQ(client_.GetVeltraneID(), boost::make_optional(Types::Identifiers::ServerApplicationID()));
    EXPECT_FALSE(client_.GetSessionID());
    EXPECT_FALSE(client_.GetConnectionID());
    EXPECT_EQ(client_.GetChannelType(), boost::make_optional(Types::IO::ChannelType::Tcp));
    EXPECT_EQ(client_.GetOperatingSystemType(), 2);
    EXPECT_EQ(client_.GetServerSoftwareVersion(), Common::Rpc::MajorMinorVersion());
    EXPECT_TRUE(client_.GetClientID().IsEmpty());
    EXPECT_FALSE(client_.IsClosed());
    // No login takes place, so made-up credentials are accepted and the session identifier that
    // comes back is empty.
    EXPECT_TRUE(client_.Open("host", "user", "password", boost::none,
                             Types::Configuration::ClientType::TransferClient)
                    .IsEmpty());
    EXPECT_FALSE(client_.IsClosed());
    EXPECT_EQ(client_.IsAdministrator(), false);
    EXPECT_EQ(client_.CanGetOverallStatusOfAllSessions(), true);
    EXPECT_EQ(client_.SupportsConnectionPreferences(), false);
    EXPECT_FALSE(client_.GetAdvancedInformation().GetPreferredChannelType());
    EXPECT_TRUE(client_.ResolveFileDifferences(folder_.Path(), {"x"}, share_, "").empty());

    // No transfer is started: both identifiers are empty, and cancelling with one of them reports
    // false.
    const auto ids = client_.Upload("name", "s", "d", {folder_.Path()}, share_, "", boost::none, true);
    EXPECT_TRUE(ids.GetTransferID().IsEmpty());
    EXPECT_TRUE(ids.GetSessionID().IsEmpty());
    EXPECT_FALSE(client_.CancelTransfer(ids.GetTransferID()));
    // A non-null pointer that is not dereferenced. It shows that PeekTransfer itself sets the job
    // to null and does not merely leave it alone.
    Types::Job::IUploadDownload* job = reinterpret_cast<Types::Job::IUploadDownload*>(this);
    EXPECT_FALSE(client_.PeekTransfer(&job));
    EXPECT_EQ(job, nullptr);
    EXPECT_EQ(client_.GetTransferCount(), 0u);
    // The value is dropped, not stored.
    client_.SetUdpMtu(1400);
    EXPECT_FALSE(client_.GetUdpMtu());
}

} // namespace
} // namespace Veltrane::Core::Client
