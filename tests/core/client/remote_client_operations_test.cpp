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
    // The handler and the returned getter share this pair, so it lives on whichever of the two
    // goes first. The mutex is there because the handler may store a request on another thread
    // while the test takes one out.
    auto last = std::make_shared<std::pair<std::mutex, std::unique_ptr<Request>>>();
    server.On(name, [=](const tinyxml2::XMLElement* message) {
        auto request = read(message);
        {
            std::lock_guard<std::mutex> lock(last->first);
            last->second = std::move(request);
        }
        // Answering happens outside the lock, and `answer` runs anew for each request. With the
        // default argument the reply is a default-constructed Response.
        return Reply::With(Answer(message, answer(), write));
    });
    // The getter moves the request out. It returns null when no request has arrived, and also on a
    // second call with no new request in between, so a test calls it once and keeps the result.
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
        // The settings must be complete before the server is built from them, and the server must
        // exist before the client logs in.
        LoginSettings settings;
        settings.isAdministrator = administrator;
        settings.shares = std::move(shares);
        settings.softwareVersion = version;
        server_ = std::make_unique<ScriptedServer>(settings);
        LogIn(client_);
        // Drops the login's own request from the record, so that an empty Sent() means the tested
        // call sent nothing.
        server_->ClearRequests();
    }
    // The requests sent after the login.
    std::vector<std::string> Sent() const { return server_->RequestNames(); }

    // Declared before the client, so the client is destroyed first, while its server still exists.
    // The pointer is null until Start() has run.
    std::unique_ptr<ScriptedServer> server_;
    Client::RemoteClient client_ = MakeRemoteClient();
};

TEST_F(RemoteClientOperationsTest, ChecksRunBeforeAnythingIsSent)
{
    // The session is open but not administrative. The share and path cases therefore get past the
    // connection check, while the administrative ones stop at the privilege check.
    Start(false);
    struct Case {
        const char* name;
        std::function<void()> action;
        std::string failure;
    };
    // A folder that really exists lets the comparison cases get past the check of the local folder
    // and reach the one they name.
    TestSupport::TempDir folder;
    // Where a list is passed, the bad entry stands second: {"x", ""} and {"x", "y/../../z"} fail
    // although "x" alone would be acceptable, so the check has to look beyond the first entry. The
    // path "x/../.." goes down one level and up two, which ends above the share.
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
             // One reading of the clock serves both arguments, so the start is exactly one second
             // after the end. Two readings would make the gap depend on how fast the test runs.
             const LocalTime end = LocalTime::Now();
             client_.GetUserReportLogInformation(end.AddSeconds(1), end);
         },
         "user error 12"},
    };
    // The loop goes on after a mismatch, and the case name in the message tells which entry
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(UserFailureOf(c.action), c.failure) << c.name;
    // Looked at once after the loop, because the record adds up over the cases: one request from
    // one of them is enough to fail here.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(RemoteClientOperationsTest, AClosedClientSendsNothing)
{
    // Start() is not called, so the client was never opened and there is no server.
    // GetMountPointInformation reports the closed connection here but the missing privilege in an
    // open session, so its connection check comes first.
    for (const auto& action : std::vector<std::function<void()>>{
             [&] { client_.GetMountPoints(); },
             [&] { client_.GetCapacity("a"); },
             [&] { client_.GetMountPointInformation(); },
         })
        EXPECT_EQ(FailureOf(action), "Closed, not connected or trying to reconnect.");
    // This call differs from the three above: even without a connection it reports the missing
    // administrative user.
    EXPECT_EQ(FailureOf([&] { client_.GetServerLogInformation(); }),
              "Not currently connected to Veltrane as an administrative user.");
    EXPECT_FALSE(client_.IsDataChannelOpen());
}

TEST_F(RemoteClientOperationsTest, TheRootAboveTheSharesListsThemWithoutAsking)
{
    Start();
    // The share name "/" stands for the level above the shares. The entries are the two shares of
    // the login, in the order they were given there, and they are marked as directories.
    const auto listing = client_.GetFileList("/", "", FilesAndDirectories);
    ASSERT_EQ(listing.size(), 2u);
    EXPECT_EQ(listing[0].GetPath(), "a");
    EXPECT_TRUE(listing[0].IsDirectory());
    EXPECT_EQ(listing[1].GetPath(), "b");
    EXPECT_TRUE(Sent().empty());
}



// A capacity with more free bytes than there are is no capacity.
TEST_F(RemoteClientOperationsTest, RefusesAnInconsistentCapacity)
{
    Start();
    // The getter that Script returns is dropped, since this test needs the answer and not the
    // request.
    Script<Control::GetCapacityRequest, Control::GetCapacityResponse>(
        *server_, Control::MessageNames::GetCapacity, &Control::ReadGetCapacityRequest,
        &Control::WriteGetCapacityResponse, [] {
            Control::GetCapacityResponse response;
            response.bytesTotal = 1000;
            response.bytesFree = 2000;
            return response;
        });
    // FailureOf yields "<no failure>" when the action does not throw. The comparison asks for some
    // failure and leaves its text open.
    EXPECT_NE(FailureOf([&] { client_.GetCapacity("a"); }), "<no failure>");
}

TEST_F(RemoteClientOperationsTest, DifferencePositionsThatNameNoFileAddressNothing)
{
    Start();
    TestSupport::TempDir folder;
    // The files differ in length, one byte and two, so the sizes checked below also tell which of
    // them was picked.
    TestSupport::WriteFile(folder / "one.txt", "1");
    TestSupport::WriteFile(folder / "two.txt", "22");
    // Has to be in place before the comparison is asked for. The getter kept here gives the
    // request back afterwards.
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
    // Of {1, 7, 1, -1}, the first 1 is the second of the two files. 7 lies past the list, the
    // second 1 repeats a position already taken and -1 is negative, which leaves one result.
    ASSERT_EQ(differing.size(), 1u);
    // The result carries the local path, so the caller can go on with the file on its own disk.
    EXPECT_EQ(differing[0].GetPath().string(), folder / "two.txt");
    EXPECT_EQ(differing[0].GetSize(), 2);
    const auto request = resolved();
    ASSERT_EQ(request->fileInformations.size(), 2u);
    // The request names the file by its path in the share: the remote folder "in/here" is put in
    // front of the local name. Both files are sent in the caller's order, which is why position 1
    // in the reply means two.txt.
    EXPECT_EQ(request->fileInformations[1].GetPath(), "in/here/two.txt");
    EXPECT_EQ(request->fileInformations[1].GetSize(), 2);
}




} // namespace
} // namespace ClientTest
