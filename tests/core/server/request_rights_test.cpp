// Rights and path checks of the request handlers, without a network: the
// requests go straight to the server's request function, as a session's
// thread hands them over.

#include "direct_requests.h"
#include "pal/text/string_utils.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <functional>

namespace {

using namespace ServerTest;
using TestSupport::FailureOf;
using TestSupport::TestUser;
namespace fs = boost::filesystem;

using RequestRightsTest = DirectRequests;

// One request of a table-driven test. The name is only the label a failed expectation prints,
// while write builds the request text anew on each call, so entries share no state between tests.
struct NamedRequest {
    const char* name;
    std::function<std::string()> write;
};

// Most entries need administrative rights by their kind. The last three need them because
// actualFileSystem is set: without the flag, getMountPoints is answered for the same ordinary user
// in ResponsesEchoTheMessageIDAndCarryTheirOwnProtocolVersion. Keep the flag set when changing
// these entries, or they no longer belong in this table.
std::vector<NamedRequest> AdministrationRequests()
{
    return {
        {"getUserAccountData", [] { return Control::WriteGetUserAccountDataRequest(NewRequest<Control::GetUserAccountDataRequest>()); }},
        {"setUserAccountData", [] { return Control::WriteSetUserAccountDataRequest(NewRequest<Control::SetUserAccountDataRequest>()); }},
        {"getMountPointInformation", [] { return Control::WriteGetMountPointInformationRequest(NewRequest<Control::GetMountPointInformationRequest>()); }},
        {"setMountPointInformation", [] { return Control::WriteSetMountPointInformationRequest(NewRequest<Control::SetMountPointInformationRequest>()); }},
        {"getAdvancedInformation", [] { return Control::WriteGetAdvancedInformationRequest(NewRequest<Control::GetAdvancedInformationRequest>()); }},
        {"setAdvancedInformation", [] { return Control::WriteSetAdvancedInformationRequest(NewRequest<Control::SetAdvancedInformationRequest>()); }},
        {"getUserReportLogInformation", [] { return Control::WriteGetUserReportLogInformationRequest(NewRequest<Control::GetUserReportLogInformationRequest>()); }},
        {"getServerLogInformation", [] { return Control::WriteGetServerLogInformationRequest(NewRequest<Control::GetServerLogInformationRequest>()); }},
        {"getMountPoints actual", [] {
             auto request = NewRequest<Control::GetMountPointsRequest>();
             request.actualFileSystem = true;
             return Control::WriteGetMountPointsRequest(request);
         }},
        {"listFileOrDirectory actual", [] {
             auto request = NewRequest<Control::ListFileOrDirectoryRequest>();
             request.mountPoint = "/";
             request.actualFileSystem = true;
             return Control::WriteListFileOrDirectoryRequest(request);
         }},
        {"getCapacity actual", [] {
             auto request = NewRequest<Control::GetCapacityRequest>();
             request.mountPoint = "/";
             request.actualFileSystem = true;
             return Control::WriteGetCapacityRequest(request);
         }},
    };
}

TEST_F(RequestRightsTest, RefusesEveryAdministrativeRequestOfAUserWithoutAskingTheHost)
{
    for (const NamedRequest& request : AdministrationRequests()) {
        // Cleared for each request, so a recorded call counts against the request just sent and is
        // reported under its name.
        host.ClearCalls();
        // The whole text is compared, account name included, so a request that failed for another
        // reason, such as a missing field, does not pass as a refusal.
        EXPECT_EQ(FailureFor(TestSupport::Alice, request.write()), "User does not have administrative privilege: alice")
            << request.name;
        EXPECT_TRUE(WorkCalls().empty()) << request.name;
    }
}

// The counterpart of the test above: getServerLogInformation is in the refused table too, so its
// success here shows that the refusal depends on the user and not on the request.
TEST_F(RequestRightsTest, AnAdministratorIsServed)
{
    auto [response, close] = Send(TestSupport::Administrator,
                                  Control::WriteGetServerLogInformationRequest(
                                      NewRequest<Control::GetServerLogInformationRequest>()));
    Rpc::PackagedResult result(std::move(response));
    EXPECT_EQ(Control::ReadGetServerLogInformationResponse(result.GetPayload())->logPayload, "the test server's log");
    // The second value tells whether the connection is to end after the response. An ordinary
    // request leaves it false; closeController sets it, as RequestNamesAreMatchedExactly checks.
    EXPECT_FALSE(close);
}

// The order matters: AnAccountThatMayNoLongerWorkIsRefusedOnEveryRequest takes createDirectory by
// its index 1. Add new entries at the end. The names keep.txt, made and moved.txt are also the
// ones the read-only test looks for on disk.
std::vector<NamedRequest> WritingRequests()
{
    return {
        {"upload", [] {
             auto request = NewRequest<Control::UploadRequest>();
             request.mountPoint = "Files";
             request.fileInformations.emplace_back("new.txt", 10, 0644, Pal::Time::UtcDateTime(), false);
             return Control::WriteUploadRequest(request);
         }},
        {"createDirectory", [] {
             auto request = NewRequest<Control::CreateDirectoryRequest>();
             request.mountPoint = "Files";
             request.relativePath = "made";
             return Control::WriteCreateDirectoryRequest(request);
         }},
        {"removeFilesOrDirectories", [] {
             auto request = NewRequest<Control::RemoveFilesOrDirectoriesRequest>();
             request.mountPoint = "Files";
             request.relativePaths = {"keep.txt"};
             return Control::WriteRemoveFilesOrDirectoriesRequest(request);
         }},
        {"renameFileOrDirectory", [] {
             auto request = NewRequest<Control::RenameFileOrDirectoryRequest>();
             request.mountPoint = "Files";
             request.fromRelative = "keep.txt";
             request.toRelative = "moved.txt";
             return Control::WriteRenameFileOrDirectoryRequest(request);
         }},
    };
}

TEST_F(RequestRightsTest, RefusesEveryWriteOfAReadOnlyUserAndLeavesTheShareAlone)
{
    // The file that the remove and rename entries name must exist, so that a request let through
    // by mistake would have something to remove or move and the checks below would notice.
    TestSupport::WriteFile(host.SharePath("Files") + "/keep.txt", "kept");
    for (const NamedRequest& request : WritingRequests()) {
        EXPECT_EQ(FailureFor(TestSupport::Reader, request.write()), "User does not have read access: reader")
            << request.name;
    }
    EXPECT_EQ(TestSupport::ReadFile(host.SharePath("Files") + "/keep.txt"), "kept");
    EXPECT_FALSE(fs::exists(host.SharePath("Files") + "/made"));
    EXPECT_FALSE(fs::exists(host.SharePath("Files") + "/moved.txt"));
    // The counts are unsigned and cannot cancel each other out, so a sum of zero means that none
    // of the three calls reached the host.
    EXPECT_EQ(host.CountCalls("RemoveFilesOrDirectories") + host.CountCalls("RenameFileOrDirectory") +
                  host.CountCalls("CreateDirectory"),
              0u);
}

TEST_F(RequestRightsTest, AnAccountThatMayNoLongerWorkIsRefusedOnEveryRequest)
{
    const std::string request =
        Control::WriteGetMountPointsRequest(NewRequest<Control::GetMountPointsRequest>());
    // Both accounts get the same text, so the answer does not tell a client which of the two cases
    // it met. The request itself needs no special right: alice is answered when she sends it.
    EXPECT_EQ(FailureFor(TestSupport::Ghost, request), "Cannot validate user.");
    EXPECT_EQ(FailureFor(TestUser{"nobody", ""}, request), "Cannot validate user.");
    // After the host changed the account, the next request sees it.
    host.SetAccount(Veltrane::Core::Common::User::UserAccountData("alice", boost::none, false, true, false, {}, "", ""),
                    "");
    // Index 1 is createDirectory, which alice is allowed with the account the fixture starts with,
    // as NamesWithDotsInsideAreOrdinaryNames shows. The refusal therefore comes from the account
    // set just above.
    EXPECT_EQ(FailureFor(TestSupport::Alice, WritingRequests()[1].write()), "User does not have read access: alice");
}

TEST_F(RequestRightsTest, RequestNamesAreMatchedExactly)
{
    const std::string close = Control::WriteCloseControllerRequest(NewRequest<Control::CloseControllerRequest>());
    const auto [response, closing] = Send(TestSupport::Alice, close);
    // Closing is still answered: the flag asks for the end of the connection, and the response
    // names the request as usual.
    EXPECT_TRUE(closing);
    EXPECT_NE(response.find("closeController"), std::string::npos);

    std::string capital = close;
    // Changes only the first letter of the first occurrence. If the writer ever stopped using this
    // name, find would return npos and replace would throw, so the test would fail instead of
    // sending an unchanged request.
    capital.replace(capital.find("closeController"), 1, "C");
    EXPECT_EQ(FailureFor(TestSupport::Alice, capital), "Unknown RPC request: CloseController");

    // The opposite case: this request's real name starts with a capital, so the small letter is
    // the wrong spelling here. A server that ignored case or normalised the first letter would
    // fail one of the two checks.
    const std::string small = Pal::StringUtils::ReplaceAll(
        Control::WriteResolveFileDifferenceRequest(NewRequest<Control::ResolveFileDifferenceRequest>()),
        "ResolveFileDifference", "resolveFileDifference");
    EXPECT_EQ(FailureFor(TestSupport::Alice, small), "Unknown RPC request: resolveFileDifference");

    const std::string login = Control::WriteAuthenticationRequest(MakeLogin(TestSupport::Alice));
    // A login is no request of a running session: even one made for the same user is answered like
    // any unknown name.
    EXPECT_EQ(FailureFor(TestSupport::Alice, login), "Unknown RPC request: authentication");
}

TEST_F(RequestRightsTest, AnUnknownNameOfAnyLengthIsQuotedCut)
{
    const std::string name(100000, 'n');
    // Written by hand, because no writer produces such a name. The answer quotes the first 256
    // characters and gives the full length of 100000, so its size does not grow with what the
    // client sent.
    const std::string request = "<data version=\"1.0\"><request><" + name + "/></request></data>\n";
    EXPECT_EQ(FailureFor(TestSupport::Alice, request),
              "Unknown RPC request: " + std::string(256, 'n') + "... (cut from 100000 bytes)");
}

TEST_F(RequestRightsTest, ResponsesEchoTheMessageIDAndCarryTheirOwnProtocolVersion)
{
    auto request = NewRequest<Control::GetMountPointsRequest>();
    std::string text = Control::WriteGetMountPointsRequest(request);
    // The count 19 is the length of protocolVersion="1": 15 letters, the equals sign, two quotes
    // and the digit. The response must still say 1, so the version is the server's own and not
    // copied from the request.
    text.replace(text.find("protocolVersion=\"1\""), 19, "protocolVersion=\"5\"");
    const auto [response, close] = Send(TestSupport::Alice, text);
    EXPECT_NE(response.find(request.messageID->ToString()), std::string::npos);
    EXPECT_NE(response.find("protocolVersion=\"1\""), std::string::npos);

    // Without an ID in the request, the response must leave the attribute out altogether, not send
    // an empty one.
    request.messageID.reset();
    const auto [bare, unused] = Send(TestSupport::Alice, Control::WriteGetMountPointsRequest(request));
    EXPECT_EQ(bare.find("messageID"), std::string::npos);
}

TEST_F(RequestRightsTest, ALockedUserSeesOnlyHisHome)
{
    const auto [response, close] =
        Send(TestSupport::Homer, Control::WriteGetMountPointsRequest(NewRequest<Control::GetMountPointsRequest>()));
    // The braces are needed: with parentheses this line would declare a function taking a string
    // named response. The text is copied because the binding is const.
    Rpc::PackagedResult result{std::string(response)};
    const auto mountPoints = Control::ReadGetMountPointsResponse(result.GetPayload())->mountPoints;
    // An assertion and not an expectation, since the next line reads element 0 and must not run on
    // an empty list.
    ASSERT_EQ(mountPoints.size(), 1u);
    EXPECT_EQ(mountPoints[0], Types::IO::MountPointData("/", "/", "/"));
    // The single entry is made up by the server without asking the host for its shares, so the
    // names of the others cannot slip into the answer.
    EXPECT_EQ(host.CountCalls("GetMountPoints"), 0u);

    // A share named in a request becomes his home share.
    auto create = NewRequest<Control::CreateDirectoryRequest>();
    create.mountPoint = "Files";
    create.relativePath = "mine";
    Send(TestSupport::Homer, Control::WriteCreateDirectoryRequest(create));
    EXPECT_TRUE(fs::is_directory(host.SharePath("Home") + "/mine"));
    EXPECT_FALSE(fs::exists(host.SharePath("Files") + "/mine"));

    // Here the lock refuses the request, where a share name is quietly redirected to the home
    // share.
    EXPECT_EQ(FailureFor(TestSupport::Homer, Control::WriteGetOverallStatusOfAllSessionsRequest(
                                                 NewRequest<Control::GetOverallStatusOfAllSessionsRequest>())),
              "Operation is not valid for a locked to home user.");
}

// Relative paths a hostile client may send, each refused with nothing made
// or touched outside the share.
std::vector<std::string> HostilePaths()
{
    // The list mixes climbing, absolute, backslash and drive forms, a control character, and paths
    // through the link that HostilePathTest plants. The literal "a\x01" "b" is split on purpose: a
    // hex escape takes every hex digit that follows, so an unsplit \x01b would be the single
    // character 0x1b.
    return {"../outside", "a/../../outside", "/etc/outside", "\\etc\\outside", "aNULBYTEb", "a\x01" "b",
            "C:outside", "..\\outside", "link/outside", "link"};
}

// Plants a link inside the Files share that leads to a folder outside it. A path such as
// link/secret looks harmless as text, so only a check against the real file system can refuse it.
// The base class is built first, so host is ready in this constructor.
class HostilePathTest : public RequestRightsTest {
protected:
    HostilePathTest()
    {
        fs::create_directories(host.Root() + "/outside-target");
        fs::create_symlink(host.Root() + "/outside-target", host.SharePath("Files") + "/link");
        TestSupport::WriteFile(host.Root() + "/outside-target/secret", "secret");
    }

    // Nothing new beside the shares' folders and the link's target.
    void ExpectNothingOutside() const
    {
        EXPECT_EQ(TestSupport::ReadFile(host.Root() + "/outside-target/secret"), "secret");
        std::size_t entries = 0;
        for (fs::directory_iterator it(host.Root() + "/outside-target"); it != fs::directory_iterator(); ++it)
            ++entries;
        // The one entry is the secret file from the constructor; a second would be something a
        // request made through the link.
        EXPECT_EQ(entries, 1u);
        EXPECT_FALSE(fs::exists(host.Root() + "/outside"));
        EXPECT_FALSE(fs::exists(host.Root() + "/shares/outside"));
    }
};

TEST_F(HostilePathTest, CreateRemoveAndRenameRefuseThem)
{
    for (const std::string& path : HostilePaths()) {
        auto create = NewRequest<Control::CreateDirectoryRequest>();
        create.mountPoint = "Files";
        // The added folder makes the plain entry link lead through the link as well, to link/made.
        create.relativePath = path + "/made";
        EXPECT_NE(FailureFor(TestSupport::Alice, Control::WriteCreateDirectoryRequest(create)), "<no failure>") << path;

        auto remove = NewRequest<Control::RemoveFilesOrDirectoriesRequest>();
        remove.mountPoint = "Files";
        // The bare name link is an entry of the share itself, so the request names the file behind
        // it instead.
        remove.relativePaths = {path == "link" ? "link/secret" : path};
        EXPECT_NE(FailureFor(TestSupport::Alice, Control::WriteRemoveFilesOrDirectoriesRequest(remove)),
                  "<no failure>")
            << path;

        auto rename = NewRequest<Control::RenameFileOrDirectoryRequest>();
        rename.mountPoint = "Files";
        rename.fromRelative = "link/secret";
        rename.toRelative = path + "-moved";
        EXPECT_NE(FailureFor(TestSupport::Alice, Control::WriteRenameFileOrDirectoryRequest(rename)), "<no failure>")
            << path;
    }
    ExpectNothingOutside();
}

TEST_F(HostilePathTest, UploadRefusesThemBeforeAnythingIsRegistered)
{
    for (const std::string& path : HostilePaths()) {
        auto upload = NewRequest<Control::UploadRequest>();
        upload.mountPoint = "Files";
        upload.fileInformations.emplace_back(path == "link" ? "link/secret" : path + "/file", 6, 0644,
                                             Pal::Time::UtcDateTime(), false);
        const std::string failure = FailureFor(TestSupport::Alice, Control::WriteUploadRequest(upload));
        EXPECT_NE(failure, "<no failure>") << path;
        // Session not found would mean that the path had passed the checks and the request had got
        // as far as looking for its session, so that failure does not count as a refusal of the
        // path.
        EXPECT_EQ(failure.find("Session not found"), std::string::npos) << path << ": " << failure;
    }
    // A link planted where the part file of a plain name would go.
    fs::create_directories(host.SharePath("Files") + "/deep/er");
    // Once at the top of the share and once two folders down, so the check must cover the folder
    // where the part file would go, not just the share's root.
    for (const std::string path : {"planted.bin", "deep/er/planted.bin"}) {
        // The link points at an existing file: opening the part file for writing would follow it
        // and overwrite the secret, which ExpectNothingOutside reads at the end.
        fs::create_symlink(host.Root() + "/outside-target/secret",
                           host.SharePath("Files") + "/" + path + ".veltrane_part");
        auto upload = NewRequest<Control::UploadRequest>();
        upload.mountPoint = "Files";
        // An acceptable file comes first, so the check must go through the whole list. The failure
        // then names the second file as the client did, without the part file's suffix.
        upload.fileInformations.emplace_back("deep/fine.bin", 6, 0644, Pal::Time::UtcDateTime(), false);
        upload.fileInformations.emplace_back(path, 6, 0644, Pal::Time::UtcDateTime(), false);
        EXPECT_EQ(FailureFor(TestSupport::Alice, Control::WriteUploadRequest(upload)),
                  "Path leaves the share: " + path)
            << path;
    }
    // Calls are not cleared in this test, so this covers both loops: no refused upload got as far
    // as recording a transfer's start.
    EXPECT_EQ(host.CountCalls("WriteTransferStart"), 0u);
    ExpectNothingOutside();
}

TEST_F(HostilePathTest, ListingsDownloadsAndDifferencesRefuseThem)
{
    for (const std::string& path : HostilePaths()) {
        auto list = NewRequest<Control::ListFileOrDirectoryRequest>();
        list.mountPoint = "Files";
        list.relativePath = path;
        EXPECT_NE(FailureFor(TestSupport::Alice, Control::WriteListFileOrDirectoryRequest(list)), "<no failure>")
            << path;

        auto download = NewRequest<Control::DownloadPart1Request>();
        download.mountPoint = "Files";
        download.paths = {path};
        const std::string failure = FailureFor(TestSupport::Alice, Control::WriteDownloadPart1Request(download));
        EXPECT_NE(failure, "<no failure>") << path;
        EXPECT_EQ(failure.find("Session not found"), std::string::npos) << path << ": " << failure;

        auto difference = NewRequest<Control::ResolveFileDifferenceRequest>();
        difference.mountPoint = "Files";
        difference.fileInformations.emplace_back(path == "link" ? "link/secret" : path, 6, 0644,
                                                 Pal::Time::UtcDateTime(), false);
        EXPECT_NE(FailureFor(TestSupport::Alice, Control::WriteResolveFileDifferenceRequest(difference)),
                  "<no failure>")
            << path;
    }
    // Files named through the planted link, beside files of the share.
    fs::create_directories(host.SharePath("Files") + "/deep/er");
    TestSupport::WriteFile(host.SharePath("Files") + "/deep/er/fine.bin", "fine");
    // The forbidden file stands alone, after a good file, and between a folder and a file inside
    // it, so neither its place nor its neighbours may hide it. The first list spells out its type
    // because the compiler cannot deduce one from nested braces alone.
    for (const std::vector<std::string>& paths :
         {std::vector<std::string>{"link/secret"}, {"deep/er/fine.bin", "link/secret"},
          {"deep", "link/secret", "deep/er/fine.bin"}}) {
        auto download = NewRequest<Control::DownloadPart1Request>();
        download.mountPoint = "Files";
        download.paths = paths;
        EXPECT_EQ(FailureFor(TestSupport::Alice, Control::WriteDownloadPart1Request(download)),
                  "Path leaves the share: link/secret")
            << paths.size();
    }
    // The files of the share pass every check; only this fixture's session
    // is not one that can hold a download.
    auto download = NewRequest<Control::DownloadPart1Request>();
    download.mountPoint = "Files";
    download.paths = {"deep", "deep/er/fine.bin"};
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with these words; otherwise it is npos.
    EXPECT_EQ(FailureFor(TestSupport::Alice, Control::WriteDownloadPart1Request(download)).rfind("Session not found", 0),
              0u);
    ExpectNothingOutside();
}

TEST_F(RequestRightsTest, AnUnknownShareIsRefused)
{
    auto create = NewRequest<Control::CreateDirectoryRequest>();
    create.mountPoint = "Elsewhere";
    create.relativePath = "made";
    EXPECT_EQ(FailureFor(TestSupport::Alice, Control::WriteCreateDirectoryRequest(create)), "Unknown share: Elsewhere");
    auto upload = NewRequest<Control::UploadRequest>();
    // This upload lists no files, so the refusal must come from the share's name alone.
    upload.mountPoint = "Elsewhere";
    EXPECT_EQ(FailureFor(TestSupport::Alice, Control::WriteUploadRequest(upload)), "Unknown share: Elsewhere");
}

TEST_F(RequestRightsTest, NamesWithDotsInsideAreOrdinaryNames)
{
    auto create = NewRequest<Control::CreateDirectoryRequest>();
    create.mountPoint = "Files";
    // Two dots climb only when they are a whole path component, as in a/../b. Inside a name they
    // are ordinary characters, so a check that merely searched the text for them would wrongly
    // refuse this folder.
    create.relativePath = "a..b";
    Send(TestSupport::Alice, Control::WriteCreateDirectoryRequest(create));
    EXPECT_TRUE(fs::is_directory(host.SharePath("Files") + "/a..b"));
}

} // namespace
