// The remote client's file-system and administrative operations: the
// checks each runs before it sends, and each request once against the
// scripted server.

#include "core/client/remote_client.h"

#include "client_test_support.h"
#include "scripted_server.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace ClientTest {
namespace {

using TestSupport::FailureOf;
using Veltrane::Core::Types::IO::FileFolderType::FilesAndDirectories;
using Veltrane::Core::Types::IO::RelativeFileInformation;
using LocalTime = Pal::Time::LocalDateTime;

// Answers one request name and keeps the last request, as the server read it.
template <typename Request, typename Response>
std::function<std::unique_ptr<Request>()> Script(ScriptedServer& server, const char* name,
                                                 std::unique_ptr<Request> (*read)(const tinyxml2::XMLElement*),
                                                 std::string (*write)(const Response&),
                                                 std::function<Response()> answer = [] { return Response(); })
{
    auto last = std::make_shared<std::pair<std::mutex, std::unique_ptr<Request>>>();
    server.On(name, [=](const tinyxml2::XMLElement* message) {
        auto request = read(message);
        {
            std::lock_guard<std::mutex> lock(last->first);
            last->second = std::move(request);
        }
        return Reply::With(Answer(message, answer(), write));
    });
    return [last]() {
        std::lock_guard<std::mutex> lock(last->first);
        return std::move(last->second);
    };
}

class RemoteClientOperationsTest : public ClientTestBase {
protected:
    // A session with the shares a and b.
    void Start(bool administrator = true, std::vector<std::string> shares = {"a", "b"},
               const std::string& version = "7.7.0")
    {
        LoginSettings settings;
        settings.isAdministrator = administrator;
        settings.shares = std::move(shares);
        settings.softwareVersion = version;
        server_ = std::make_unique<ScriptedServer>(settings);
        LogIn(client_);
        server_->ClearRequests();
    }
    // The requests sent after the login.
    std::vector<std::string> Sent() const { return server_->RequestNames(); }

    std::unique_ptr<ScriptedServer> server_;
    Client::RemoteClient client_ = MakeRemoteClient();
};

TEST_F(RemoteClientOperationsTest, ChecksRunBeforeAnythingIsSent)
{
    Start(false);
    struct Case {
        const char* name;
        std::function<void()> action;
        std::string failure;
    };
    TestSupport::TempDir folder;
    const std::vector<Case> cases = {
        {"empty share", [&] { client_.GetFileList("", "", FilesAndDirectories); }, "user error 4"},
        {"unknown share", [&] { client_.GetFileList("c", "", FilesAndDirectories); }, "user error 5"},
        {"share names differ in case", [&] { client_.GetFileList("A", "", FilesAndDirectories); }, "user error 5"},
        {"listing above the share", [&] { client_.GetFileList("a", "x/../..", FilesAndDirectories); },
         "Cannot embed '..' in relative paths."},
        {"listing from the root", [&] { client_.GetFileList("a", "/etc", FilesAndDirectories); },
         "Relative path cannot begin with /"},
        {"folder in the root", [&] { client_.CreateDirectory("/", "x"); }, "user error 5"},
        {"folder without a name", [&] { client_.CreateDirectory("a", ""); }, "user error 8"},
        {"folder above the share", [&] { client_.CreateDirectory("a", "../x"); },
         "Cannot embed '..' in relative paths."},
        {"nothing to remove", [&] { client_.RemoveFilesOrDirectories("a", {}); }, "user error 9"},
        {"removing the share", [&] { client_.RemoveFilesOrDirectories("a", {"x", ""}); }, "user error 9"},
        {"removing above the share", [&] { client_.RemoveFilesOrDirectories("a", {"x", "y/../../z"}); },
         "Cannot embed '..' in relative paths."},
        {"renaming in an unknown share", [&] { client_.RenameFileOrDirectory("c", "x", "y"); }, "user error 5"},
        {"actual shares", [&] { client_.GetActualMountPoints(); },
         "The current session does not have administrative privileges."},
        {"actual listing", [&] { client_.GetActualFileList("a", "", FilesAndDirectories); },
         "The current session does not have administrative privileges."},
        {"actual capacity", [&] { client_.GetActualCapacity("a"); },
         "The current session does not have administrative privileges."},
        {"share definitions", [&] { client_.GetMountPointInformation(); },
         "Not currently connected to Veltrane as an administrative user."},
        {"accounts", [&] { client_.SetUserAccountData({}, true); },
         "Not currently connected to Veltrane as an administrative user."},
        {"server log", [&] { client_.GetServerLogInformation(); },
         "Not currently connected to Veltrane as an administrative user."},
        {"no local folder", [&] { client_.ResolveFileDifferences(folder / "missing", {"x"}, "a", ""); },
         "Client parent directory must exist"},
        {"no share to compare", [&] { client_.ResolveFileDifferences(folder.Path(), {"x"}, "", ""); },
         "Server point should not be empty."},
        {"no file to compare", [&] { client_.ResolveFileDifferences(folder.Path(), {}, "a", ""); }, "user error 1"},
        {"report without start", [&] { client_.GetUserReportLogInformation(LocalTime(), LocalTime::Now()); },
         "user error 10"},
        {"report without end", [&] { client_.GetUserReportLogInformation(LocalTime::Now(), LocalTime()); },
         "user error 11"},
        {"report ending before it starts",
         [&] {
             const LocalTime end = LocalTime::Now();
             client_.GetUserReportLogInformation(end.AddSeconds(1), end);
         },
         "user error 12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UserFailureOf(c.action), c.failure) << c.name;
    EXPECT_TRUE(Sent().empty());
}

TEST_F(RemoteClientOperationsTest, AClosedClientSendsNothing)
{
    for (const auto& action : std::vector<std::function<void()>>{
             [&] { client_.GetMountPoints(); },
             [&] { client_.GetCapacity("a"); },
             [&] { client_.GetMountPointInformation(); },
         })
        EXPECT_EQ(FailureOf(action), "Closed, not connected or trying to reconnect.");
    EXPECT_EQ(FailureOf([&] { client_.GetServerLogInformation(); }),
              "Not currently connected to Veltrane as an administrative user.");
    EXPECT_FALSE(client_.IsDataChannelOpen());
}

TEST_F(RemoteClientOperationsTest, TheRootAboveTheSharesListsThemWithoutAsking)
{
    Start();
    const auto listing = client_.GetFileList("/", "", FilesAndDirectories);
    ASSERT_EQ(listing.size(), 2u);
    EXPECT_EQ(listing[0].GetPath(), "a");
    EXPECT_TRUE(listing[0].IsDirectory());
    EXPECT_EQ(listing[1].GetPath(), "b");
    EXPECT_TRUE(Sent().empty());
}

TEST_F(RemoteClientOperationsTest, AUserLockedToHomeListsTheRootAtTheServer)
{
    Start(false, {"/"});
    auto seen = Script(*server_, Control::MessageNames::ListFileOrDirectory, &Control::ReadListFileOrDirectoryRequest,
                       &Control::WriteListFileOrDirectoryResponse);
    client_.GetFileList("/", "docs", FilesAndDirectories);
    const auto request = seen();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->mountPoint, "/");
    EXPECT_EQ(request->relativePath, "docs");
}

TEST_F(RemoteClientOperationsTest, ListsCreatesRemovesAndRenames)
{
    Start();
    auto listed = Script<Control::ListFileOrDirectoryRequest, Control::ListFileOrDirectoryResponse>(
        *server_, Control::MessageNames::ListFileOrDirectory, &Control::ReadListFileOrDirectoryRequest,
        &Control::WriteListFileOrDirectoryResponse, [] {
            Control::ListFileOrDirectoryResponse response;
            response.fileInformations = {RelativeFileInformation("..", true),
                                         RelativeFileInformation("x.txt", 12, 0644, Pal::Time::UtcDateTime(), false)};
            return response;
        });
    auto created = Script<Control::CreateDirectoryRequest, Control::CreateDirectoryResponse>(
        *server_, Control::MessageNames::CreateDirectory, &Control::ReadCreateDirectoryRequest,
        &Control::WriteCreateDirectoryResponse, [] {
            Control::CreateDirectoryResponse response;
            response.directoryCreated = true;
            return response;
        });
    auto removed = Script<Control::RemoveFilesOrDirectoriesRequest, Control::RemoveFilesOrDirectoriesResponse>(
        *server_, Control::MessageNames::RemoveFilesOrDirectories, &Control::ReadRemoveFilesOrDirectoriesRequest,
        &Control::WriteRemoveFilesOrDirectoriesResponse, [] {
            Control::RemoveFilesOrDirectoriesResponse response;
            response.filesOrDirectoriesRemoved = true;
            return response;
        });
    auto renamed = Script(*server_, Control::MessageNames::RenameFileOrDirectory,
                          &Control::ReadRenameFileOrDirectoryRequest, &Control::WriteRenameFileOrDirectoryResponse);

    const auto listing = client_.GetFileList("a", "docs", Veltrane::Core::Types::IO::FileFolderType::Files);
    ASSERT_EQ(listing.size(), 2u);
    EXPECT_TRUE(listing[0].IsParentDirectory());
    EXPECT_EQ(listing[1].GetSize(), 12);
    auto listRequest = listed();
    EXPECT_EQ(listRequest->relativePath, "docs");
    EXPECT_EQ(listRequest->fileFolderTypes, Veltrane::Core::Types::IO::FileFolderType::Files);
    EXPECT_FALSE(listRequest->actualFileSystem);
    EXPECT_FALSE(listRequest->includeParentDirectoryInResult);
    client_.GetActualFileList("/", "etc", FilesAndDirectories);
    listRequest = listed();
    EXPECT_TRUE(listRequest->actualFileSystem);
    EXPECT_EQ(listRequest->mountPoint, "/");

    EXPECT_TRUE(client_.CreateDirectory("a", "new/folder"));
    EXPECT_EQ(created()->relativePath, "new/folder");
    // A name with two dots in it stays inside the share.
    EXPECT_TRUE(client_.RemoveFilesOrDirectories("b", {"x", "a..b"}));
    const auto removeRequest = removed();
    EXPECT_EQ(removeRequest->mountPoint, "b");
    EXPECT_EQ(removeRequest->relativePaths, (std::vector<std::string>{"x", "a..b"}));
    client_.RenameFileOrDirectory("a", "old", "new");
    const auto renameRequest = renamed();
    EXPECT_EQ(renameRequest->fromRelative, "old");
    EXPECT_EQ(renameRequest->toRelative, "new");
}

TEST_F(RemoteClientOperationsTest, TellsSharesAndTheirCapacity)
{
    Start();
    auto shares = Script<Control::GetMountPointsRequest, Control::GetMountPointsResponse>(
        *server_, Control::MessageNames::GetMountPoints, &Control::ReadGetMountPointsRequest,
        &Control::WriteGetMountPointsResponse, [] {
            return Control::GetMountPointsResponse(boost::none, boost::none, {{"a", "a", "/srv/a"}});
        });
    std::int64_t freeBytes = 400;
    auto capacity = Script<Control::GetCapacityRequest, Control::GetCapacityResponse>(
        *server_, Control::MessageNames::GetCapacity, &Control::ReadGetCapacityRequest,
        &Control::WriteGetCapacityResponse, [&freeBytes] {
            Control::GetCapacityResponse response;
            response.bytesTotal = 1000;
            response.bytesFree = freeBytes;
            return response;
        });
    const auto list = client_.GetMountPoints();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].GetFullPath(), "/srv/a");
    EXPECT_FALSE(shares()->actualFileSystem);
    client_.GetActualMountPoints();
    EXPECT_TRUE(shares()->actualFileSystem);

    const Pal::IO::BytesTotalAndFree space = client_.GetCapacity("a");
    EXPECT_EQ(space.GetTotal(), 1000);
    EXPECT_EQ(space.GetFree(), 400);
    EXPECT_FALSE(capacity()->actualFileSystem);
    client_.GetActualCapacity("/");
    EXPECT_TRUE(capacity()->actualFileSystem);
    // More free than total: the answer is refused.
    freeBytes = 2000;
    EXPECT_NE(FailureOf([&] { client_.GetCapacity("a"); }), "<no failure>");
}

TEST_F(RemoteClientOperationsTest, ResolvesWhichLocalFilesTheServerLacks)
{
    Start();
    TestSupport::TempDir folder;
    TestSupport::WriteFile(folder / "one.txt", "1");
    TestSupport::WriteFile(folder / "two.txt", "22");
    auto resolved = Script<Control::ResolveFileDifferenceRequest, Control::ResolveFileDifferenceResponse>(
        *server_, Control::MessageNames::ResolveFileDifference, &Control::ReadResolveFileDifferenceRequest,
        &Control::WriteResolveFileDifferenceResponse, [] {
            Control::ResolveFileDifferenceResponse response;
            // Positions that name no file of the request, or one twice,
            // address nothing.
            response.fileDifferenceDataList = {1, 7, 1, -1};
            return response;
        });
    const auto differing = client_.ResolveFileDifferences(folder.Path(), {"one.txt", "two.txt"}, "a", "in/here");
    ASSERT_EQ(differing.size(), 1u);
    EXPECT_EQ(differing[0].GetPath().string(), folder / "two.txt");
    EXPECT_EQ(differing[0].GetSize(), 2);
    const auto request = resolved();
    ASSERT_EQ(request->fileInformations.size(), 2u);
    EXPECT_EQ(request->fileInformations[1].GetPath(), "in/here/two.txt");
    EXPECT_EQ(request->fileInformations[1].GetSize(), 2);
}

TEST_F(RemoteClientOperationsTest, ReplacingShareDefinitionsChangesTheSharesItAccepts)
{
    Start();
    auto definitions = Script<Control::GetMountPointInformationRequest, Control::GetMountPointInformationResponse>(
        *server_, Control::MessageNames::GetMountPointInformation, &Control::ReadGetMountPointInformationRequest,
        &Control::WriteGetMountPointInformationResponse, [] {
            Control::GetMountPointInformationResponse response;
            response.mountPointInformations = {{"a", "/srv/a", true, "disk"}};
            return response;
        });
    auto replaced = Script<Control::SetMountPointInformationRequest, Control::SetMountPointInformationResponse>(
        *server_, Control::MessageNames::SetMountPointInformation, &Control::ReadSetMountPointInformationRequest,
        &Control::WriteSetMountPointInformationResponse, [] {
            Control::SetMountPointInformationResponse response;
            response.dataVersion = 9;
            response.mountPointNames = {"c"};
            return response;
        });
    ASSERT_EQ(client_.GetMountPointInformation().size(), 1u);
    client_.SetMountPointInformation({{"c", "/srv/c", false, "disk"}});
    EXPECT_EQ(replaced()->mountPointInformations.at(0).GetPhysicalRootPath(), "/srv/c");
    EXPECT_EQ(UserFailureOf([&] { client_.CreateDirectory("a", "x"); }), "user error 5");
    auto created = Script(*server_, Control::MessageNames::CreateDirectory, &Control::ReadCreateDirectoryRequest,
                          &Control::WriteCreateDirectoryResponse);
    client_.CreateDirectory("c", "x");
    EXPECT_TRUE(created());
    EXPECT_TRUE(definitions() != nullptr);
}

TEST_F(RemoteClientOperationsTest, ReadsAndWritesAccountsAndConnectionPreferences)
{
    Start();
    const Veltrane::Core::Common::User::UserAccountData account(
        "alice", boost::none, false, true, false, Veltrane::Core::Types::Network::UploadDownloadLimits(), "a",
        "$S$00");
    auto accounts = Script<Control::GetUserAccountDataRequest, Control::GetUserAccountDataResponse>(
        *server_, Control::MessageNames::GetUserAccountData, &Control::ReadGetUserAccountDataRequest,
        &Control::WriteGetUserAccountDataResponse, [account] {
            Control::GetUserAccountDataResponse response;
            response.userAccountDatas = {account};
            return response;
        });
    auto replaced = Script<Control::SetUserAccountDataRequest, Control::SetUserAccountDataResponse>(
        *server_, Control::MessageNames::SetUserAccountData, &Control::ReadSetUserAccountDataRequest,
        &Control::WriteSetUserAccountDataResponse, [] {
            Control::SetUserAccountDataResponse response;
            response.mountPointNames = {"a", "home"};
            return response;
        });
    auto preferences = Script<Control::GetAdvancedInformationRequest, Control::GetAdvancedInformationResponse>(
        *server_, Control::MessageNames::GetAdvancedInformation, &Control::ReadGetAdvancedInformationRequest,
        &Control::WriteGetAdvancedInformationResponse, [] {
            Control::GetAdvancedInformationResponse response;
            response.advancedInformation = Veltrane::Core::Types::Configuration::AdvancedInformationRecord(
                ChannelType::Udp);
            return response;
        });
    auto preferred = Script(*server_, Control::MessageNames::SetAdvancedInformation,
                            &Control::ReadSetAdvancedInformationRequest, &Control::WriteSetAdvancedInformationResponse);

    const auto list = client_.GetUserAccountData();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].GetUserName(), "alice");
    client_.SetUserAccountData(list, false);
    const auto setRequest = replaced();
    EXPECT_EQ(setRequest->replaceAll, boost::make_optional(false));
    EXPECT_EQ(setRequest->userAccountDatas.at(0).GetUserName(), "alice");
    EXPECT_EQ(client_.GetFileList("/", "", FilesAndDirectories).size(), 2u);
    EXPECT_EQ(client_.GetFileList("/", "", FilesAndDirectories)[1].GetPath(), "home");

    EXPECT_EQ(client_.GetAdvancedInformation().GetPreferredChannelType(), boost::make_optional(ChannelType::Udp));
    client_.SetAdvancedInformation(ChannelType::Tcp);
    EXPECT_EQ(preferred()->connectionConfiguration.GetPreferredChannelType(),
              boost::make_optional(ChannelType::Tcp));
    EXPECT_TRUE(accounts() != nullptr);
    EXPECT_TRUE(preferences() != nullptr);
}

TEST_F(RemoteClientOperationsTest, FetchesTheUserReportAndTheServerLog)
{
    Start();
    auto report = Script<Control::GetUserReportLogInformationRequest, Control::GetUserReportLogInformationResponse>(
        *server_, Control::MessageNames::GetUserReportLogInformation,
        &Control::ReadGetUserReportLogInformationRequest, &Control::WriteGetUserReportLogInformationResponse, [] {
            Control::GetUserReportLogInformationResponse response;
            response.userReportLogInformations.emplace_back(Pal::Time::DateTimeOffset(), "host", "alice", 3);
            return response;
        });
    Script<Control::GetServerLogInformationRequest, Control::GetServerLogInformationResponse>(
        *server_, Control::MessageNames::GetServerLogInformation, &Control::ReadGetServerLogInformationRequest,
        &Control::WriteGetServerLogInformationResponse, [] {
            Control::GetServerLogInformationResponse response;
            response.logPayload = "line one\nline two\n";
            return response;
        });

    // Equal dates, and dates in the same second, are a period.
    const LocalTime start = LocalTime::Parse("2024-05-06T07:08:09");
    EXPECT_EQ(client_.GetUserReportLogInformation(start, start).size(), 1u);
    const auto request = report();
    EXPECT_EQ(request->query.GetStartDate(), start);
    EXPECT_EQ(request->query.GetUsername(), "");
    EXPECT_FALSE(request->query.GetMaximumNumberOfRecords());
    const LocalTime fraction(start.GetValue() + boost::posix_time::milliseconds(500));
    EXPECT_NO_THROW(client_.GetUserReportLogInformation(fraction, start));

    EXPECT_EQ(client_.GetServerLogInformation(), "line one\nline two\n");
}

} // namespace
} // namespace ClientTest
