// The real client core against the real server core, each test in a
// network namespace of its own: transfers, rights and the sessions an
// account replacement ends.

#include "core/client/remote_client.h"
#include "transfer_client.h"
#include "support/part_file_record.h"

#include <boost/optional/optional_io.hpp>

namespace {

using namespace ServerTest;
using Veltrane::Core::Client::RemoteClient;
using Veltrane::Core::Common::User::UserAccountData;

// The message of any failure, or "<no failure>".
std::string AnyFailureOf(const std::function<void()>& action)
{
    // Only exceptions derived from std::exception become text here; anything else passes through
    // and fails the test in the framework.
    try {
        action();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "<no failure>";
}

// Each call takes a new application ID, so several clients in one test never share one.
RemoteClient MakeClient(ChannelType defaultChannelType = ChannelType::Tcp)
{
    return RemoteClient(Types::Identifiers::ClientApplicationID::NewID(), false, defaultChannelType, boost::none,
                        boost::none, 60);
}

// Nothing is returned or checked here: a login that fails shows through an exception from Open or
// through the calls that follow.
void LogIn(RemoteClient& client, const TestSupport::TestUser& user,
           const boost::optional<ChannelType>& channelType = boost::none)
{
    client.Open("127.0.0.1", user.name, user.password, channelType, Types::Configuration::ClientType::TransferClient);
}

// The transfer's status once it has ended, polled as the programs poll it.
boost::optional<Channel::TransferStatusRecord> WaitUntilFinished(RemoteClient& client)
{
    // The steady clock keeps the time limit right even when the wall clock is set during a test.
    const auto deadline = std::chrono::steady_clock::now() + TransferTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto status = client.GetOverallStatus();
        // Both the overall status and the transfer status inside it may be absent, so each is
        // tested before it is used. The record is returned as a copy, because the status it
        // belongs to goes at the end of this round.
        if (status && status->GetTransferStatus() != nullptr && status->GetTransferStatus()->IsFinished())
            return *status->GetTransferStatus();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Time ran out. Callers assert on the result before they read its state, as finished and
    // completed are checked separately.
    return boost::none;
}

class ClientEndToEnd : public LiveServerTest {
protected:
    void SetUp() override
    {
        // The base goes first, since the next line already asks the host for its root.
        LiveServerTest::SetUp();
        local = host->Root() + "/local";
        fs::create_directories(local);
    }
    std::string local;
};

class ClientEachChannel : public ClientEndToEnd, public ::testing::WithParamInterface<ChannelType> {};

TEST_P(ClientEachChannel, UploadsAndDownloadsATreeByteForByte)
{
    const fs::path tree = MakeTree(local);
    RemoteClient client = MakeClient();
    // The channel under test is chosen at login, while the client's own default stays Tcp; the Udp
    // case therefore rests on the login's choice.
    LogIn(client, TestSupport::Alice, GetParam());
    client.Upload("DornavellCopyTransfer", "Source", "Destination", {boost::filesystem::path(tree.string())}, "Files", "", boost::none, true);
    const auto uploaded = WaitUntilFinished(client);
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->transferState, Channel::TransferState::Completed);
    ChannelTest::ExpectSameTree(tree, host->SharePath("Files") + "/tree");
    // Part files carry a transfer's unfinished data. Once it has completed, none may remain beside
    // the real files.
    EXPECT_TRUE(ChannelTest::PartFilesBelow(host->SharePath("Files")).empty());

    // A folder of its own keeps the download apart from the tree it is compared with.
    fs::create_directories(local + "/back");
    client.Download("DornavellCopyTransfer", "Source", "Destination", "Files", {"tree"}, local + "/back", boost::none,
                    true);
    const auto downloaded = WaitUntilFinished(client);
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(downloaded->transferState, Channel::TransferState::Completed);
    ChannelTest::ExpectSameTree(tree, local + "/back/tree");
    EXPECT_TRUE(ChannelTest::PartFilesBelow(local + "/back").empty());
    client.Close();
    // The confirmation of the download reached the user report.
    EXPECT_TRUE(host->WaitForCall("LoginDone alice", std::chrono::seconds(5)));
    // One call for the upload and one for the download. Counting after the wait above gives the
    // server's reports time to arrive.
    EXPECT_EQ(host->CountCalls("Transfer "), 2u);
}

// The lambda gives each case a readable suffix, so a failing run ends in /Tcp or /Udp instead of
// an index.
INSTANTIATE_TEST_SUITE_P(Channels, ClientEachChannel, ::testing::Values(ChannelType::Tcp, ChannelType::Udp),
                         [](const auto& info) { return info.param == ChannelType::Tcp ? "Tcp" : "Udp"; });

TEST_F(ClientEndToEnd, ResumesAnUploadFromThePartFileOnTheServer)
{
    const fs::path tree = MakeTree(local);
    // The part file lies where the upload will put data.bin, under the final name plus the suffix;
    // at another path it would not belong to this file.
    const std::string part = host->SharePath("Files") + "/tree/sub/nested/data.bin.veltrane_part";
    fs::create_directories(fs::path(part).parent_path());
    fs::copy_file(tree / "sub" / "nested" / "data.bin", part);
    // The copy is cut to its first 10000 bytes, a true beginning of the source, so that a resumed
    // file can still match byte for byte. The source must be longer than that: resize_file would
    // fill a shorter one up with zeros.
    fs::resize_file(part, 10000);
    TestSupport::RecordPartFileSourceOf(part, (tree / "sub" / "nested" / "data.bin").string());
    RemoteClient client = MakeClient();
    LogIn(client, TestSupport::Alice);
    client.Upload("resume", "Source", "Destination", {boost::filesystem::path(tree.string())}, "Files", "", boost::none, true);
    const auto status = WaitUntilFinished(client);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->transferState, Channel::TransferState::Completed);
    ChannelTest::ExpectSameTree(tree, host->SharePath("Files") + "/tree");
}

TEST_F(ClientEndToEnd, CancelsARunningUpload)
{
    WritePatternFile(local + "/big.bin", 4 * ChannelTest::MiB, 7);
    RemoteClient client = MakeClient();
    LogIn(client, TestSupport::Alice);
    // The bandwidth limit keeps the upload running long enough to be cancelled: 4 MiB are
    // 33,554,432 bits, which take over eight seconds at 4,000,000 bits a second.
    const auto ids = client.Upload("cancel", "Source", "Destination", {boost::filesystem::path(local + "/big.bin")}, "Files", "",
                                   BandwidthBitsPerSecond(4000000), true);
    // Cancelled while the server runs it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Leaves as soon as a transfer status appears, or after ten seconds without one; the
    // cancellation is tried in both cases.
    for (;;) {
        const auto status = client.GetOverallStatus();
        if ((status && status->GetTransferStatus() != nullptr) || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(client.CancelTransfer(ids.GetTransferID()));
    // The report is matched by this transfer's ID and awaited before the share is looked at, so
    // the file check does not race the server's own ending of the transfer.
    EXPECT_TRUE(host->WaitForCall("Transfer " + ids.GetTransferID().ToString() + " state 4", std::chrono::seconds(10)));
    EXPECT_FALSE(fs::exists(host->SharePath("Files") + "/big.bin"));
    // The session goes on.
    EXPECT_EQ(client.GetMountPoints().size(), 2u);
}

TEST_F(ClientEndToEnd, EveryAdministrativeRequestIsRefusedForAUserAndTheHostNeverAsked)
{
    RemoteClient client = MakeClient();
    LogIn(client, TestSupport::Alice);
    // The login is reported after its answer is sent: let it land first.
    ASSERT_TRUE(host->WaitForCall("LoginSuccess alice", std::chrono::seconds(5)));
    // A login report landing after this point would be taken for a call made by one of the
    // requests below.
    host->ClearCalls();
    const std::function<void()> requests[] = {
        [&] { client.GetUserAccountData(); },
        [&] { client.SetUserAccountData({}, true); },
        [&] { client.GetMountPointInformation(); },
        [&] { client.SetMountPointInformation({}); },
        [&] { client.GetAdvancedInformation(); },
        [&] { client.SetAdvancedInformation(ChannelType::Udp); },
        [&] { client.GetServerLogInformation(); },
        [&] { client.GetActualMountPoints(); },
    };
    for (const auto& request : requests)
        EXPECT_NE(AnyFailureOf(request), "<no failure>");
    // The account look-up is the one call allowed. With a start position of 0, rfind returns 0
    // only if the text begins with that name.
    for (const std::string& call : host->Calls())
        EXPECT_EQ(call.rfind("GetUserAccountDataByName", 0), 0u) << call;
}

TEST_F(ClientEndToEnd, AReadOnlyUsersWritesAreRefusedAndTheShareStaysAsItWas)
{
    TestSupport::WriteFile(host->SharePath("Files") + "/kept.txt", "kept");
    const fs::path tree = MakeTree(local);
    RemoteClient client = MakeClient();
    LogIn(client, TestSupport::Reader);
    EXPECT_EQ(client.IsReadOnly(), true);
    EXPECT_NE(AnyFailureOf([&] { client.CreateDirectory("Files", "made"); }), "<no failure>");
    EXPECT_NE(AnyFailureOf([&] { client.RemoveFilesOrDirectories("Files", {"kept.txt"}); }),
              "<no failure>");
    EXPECT_NE(AnyFailureOf([&] { client.RenameFileOrDirectory("Files", "kept.txt", "moved.txt"); }),
              "<no failure>");
    EXPECT_NE(AnyFailureOf([&] {
                  client.Upload("up", "Source", "Destination", {boost::filesystem::path(tree.string())}, "Files", "", boost::none, true);
              }),
              "<no failure>");
    std::size_t entries = 0;
    // Counts the share's direct entries, where kept.txt alone gives 1. A created folder or an
    // uploaded tree would make it 2; a rename would leave it at 1 and is caught by reading the old
    // name below.
    for (fs::directory_iterator it(host->SharePath("Files")); it != fs::directory_iterator(); ++it)
        ++entries;
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(TestSupport::ReadFile(host->SharePath("Files") + "/kept.txt"), "kept");
    // Reading is his.
    EXPECT_EQ(client.GetFileList("Files", "", 3).size(), 1u);
}

TEST_F(ClientEndToEnd, ALockedUserSeesOnlyHisHome)
{
    // Each share gets a different file, so the listing below tells which of the two he was shown.
    TestSupport::WriteFile(host->SharePath("Home") + "/mine.txt", "mine");
    TestSupport::WriteFile(host->SharePath("Files") + "/theirs.txt", "theirs");
    RemoteClient client = MakeClient();
    LogIn(client, TestSupport::Homer);
    EXPECT_EQ(client.IsLockedToHome(), true);
    const auto shares = client.GetMountPoints();
    // An assertion, since the next line indexes the first element and an empty list has none.
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0].GetDisplayName(), "/");
    const auto files = client.GetFileList("/", "", 3);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].GetPath(), "mine.txt");
    EXPECT_TRUE(client.CreateDirectory("/", "made"));
    // Looked up on disk, this shows that the "/" he sees is the Home share's folder.
    EXPECT_TRUE(fs::is_directory(host->SharePath("Home") + "/made"));
}

TEST_F(ClientEndToEnd, ReplacingTheAccountsEndsTheSessionsOfUsersNoLongerListed)
{
    RemoteClient admin = MakeClient();
    RemoteClient alice = MakeClient();
    RemoteClient homer = MakeClient();
    LogIn(admin, TestSupport::Administrator);
    LogIn(alice, TestSupport::Alice);
    LogIn(homer, TestSupport::Homer);
    // All three sessions must be counted first; otherwise a count of 2 could mean a login still
    // under way.
    ASSERT_TRUE(WaitForSessionCount(3));
    // The new list is the current one less alice, so the administrator and homer stay listed and
    // should keep their sessions.
    std::vector<UserAccountData> accounts = admin.GetUserAccountData();
    accounts.erase(std::remove_if(accounts.begin(), accounts.end(),
                                  [](const UserAccountData& account) { return account.GetUserName() == "alice"; }),
                   accounts.end());
    admin.SetUserAccountData(accounts, true);
    ASSERT_TRUE(WaitForSessionCount(2));
    EXPECT_NE(AnyFailureOf([&] { alice.GetMountPoints(); }), "<no failure>");
    EXPECT_EQ(homer.GetMountPoints().size(), 1u);
    EXPECT_EQ(admin.GetMountPoints().size(), 2u);
    EXPECT_EQ(host->CountCalls("LoginDone alice"), 1u);
    // Both clients are still open here, so a report for either would mean that the replacement
    // ended a session it should have kept.
    EXPECT_EQ(host->CountCalls("LoginDone homer") + host->CountCalls("LoginDone admin"), 0u);
}

} // namespace
