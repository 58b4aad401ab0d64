// The remote client against the real server core on its test host: logins,
// reconnection, every request of a session, and transfers through real data
// channels on both ends.

#include "core/client/remote_client.h"

#include "client_tree.h"
#include "core/client/control_channel_offline_exception.h"
#include "core/common/channel/transfer_tree.h"
#include "core/types/io/part_file.h"
#include "pal/io/file_operations.h"
#include "pal/network/ssl_stream_exception.h"
#include "real_server.h"
#include "support/failure_text.h"
#include "support/part_file_record.h"
#include "support/thread_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace ClientTest {
namespace {

namespace fs = std::filesystem;
namespace IO = Veltrane::Core::Types::IO;
using ChannelTest::ExpectSameTree;
using ChannelTest::MiB;
using ChannelTest::WritePatternFile;
using TestSupport::FailureOf;
using Veltrane::Core::Common::Channel::TransferState::Completed;
using Veltrane::Core::Common::User::UserAccountData;
using IO::FileFolderType::FilesAndDirectories;

// Polls the client's status of its transfer until it holds at least the
// bytes; false when that did not happen in time.
// The running transfer's bytes so far; -1 while the client reports none.
std::int64_t BytesMoved(Client::RemoteClient& client)
{
    // The status can be absent, as it is while the control channel is lost, and so can the
    // transfer within it. Since 0 is a genuine count, both cases give -1.
    const auto status = client.GetOverallStatus();
    return status && status->GetTransferStatus() != nullptr ? status->GetTransferStatus()->bytesTransferred : -1;
}

bool WaitForBytes(Client::RemoteClient& client, std::int64_t bytes)
{
    // Measured on the steady clock, so a change of the system time neither shortens nor extends
    // the 30 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        // A client that reports no transfer gives -1, which does not satisfy a wait for 0 bytes or
        // more; it simply counts as not there yet.
        if (BytesMoved(client) >= bytes)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Gives each test a server of its own, already running, and a local folder for the client's side
// of a transfer.
class RemoteClientEndToEnd : public RealServerTest {
protected:
    void SetUp() override
    {
        // The base starts the server and calls the virtual Configure first, so a derived fixture's
        // settings are in place before the server opens.
        RealServerTest::SetUp();
        fs::create_directories(local_);
    }
    // A folder of the client's, beside the server's shares.
    const std::string local_ = host_.Root() + "/local";
};

// ---- The session

TEST_F(RemoteClientEndToEnd, LogsInByPasswordAndKeepsTheSessionUntilItCloses)
{
    Client::RemoteClient client = MakeRemoteClient();
    LogIn(client, TestSupport::Alice);
    // A copy, because the client forgets its own session identifier on Close while the last check
    // still needs it.
    const auto session = client.GetSessionID();
    ASSERT_TRUE(session);
    // The host's record of calls is awaited rather than read at once, since the server works on
    // its own threads and may write it a little after the client's login returns.
    EXPECT_TRUE(host_.WaitForCall("LoginSuccess alice " + session->ToString(), std::chrono::seconds(5)));
    EXPECT_EQ(client.GetVeltraneID(), boost::make_optional(serverID_));
    EXPECT_TRUE(client.GetConnectionID());
    EXPECT_EQ(client.GetServerSoftwareVersion(), Veltrane::Core::Common::Rpc::MajorMinorVersion(7, 7));
    EXPECT_EQ(client.IsAdministrator(), false);
    EXPECT_EQ(client.IsReadOnly(), false);
    EXPECT_EQ(client.IsLockedToHome(), false);
    EXPECT_EQ(client.CanGetOverallStatusOfAllSessions(), true);
    EXPECT_EQ(client.SupportsConnectionPreferences(), true);
    EXPECT_EQ(client.GetChannelType(), boost::make_optional(ChannelType::Tcp));
    EXPECT_FALSE(client.GetUploadBandwidthLimit());
    EXPECT_TRUE(client.IsCurrentSession(*session));
    EXPECT_FALSE(client.IsCurrentSession(Ids::SessionID::NewID()));

    client.Close();
    EXPECT_TRUE(client.IsClosed());
    EXPECT_FALSE(client.GetSessionID());
    EXPECT_TRUE(host_.WaitForCall("LoginDone alice " + session->ToString(), std::chrono::seconds(5)));
}

// The connection ID outlives the session in which it was issued: the first client is closed before
// the second one uses it. Both clients carry the same application ID.
TEST_F(RemoteClientEndToEnd, LogsInByConnectionIDWithoutThePassword)
{
    const auto application = Ids::ClientApplicationID::NewID();
    Client::RemoteClient first = MakeRemoteClient(ChannelType::Tcp, boost::none, false, application);
    LogIn(first, TestSupport::Alice);
    const auto connectionID = *first.GetConnectionID();
    first.Close();

    Client::RemoteClient again = MakeRemoteClient(ChannelType::Tcp, boost::none, false, application);
    again.OpenByConnectionID("127.0.0.1", TestSupport::Alice.name, connectionID, boost::none,
                             ClientType::TransferClient);
    EXPECT_EQ(again.GetUserName(), "alice");
    // One call of this kind shows that the second login went by the connection ID and that the
    // first, by password, did not.
    EXPECT_EQ(host_.CountCalls("AuthenticateUserByConnectionID alice"), 1u);
    EXPECT_EQ(again.GetMountPoints().size(), 2u);
}

// A wrong password, the Ghost account and an unknown name all give the same text, so the caller
// cannot tell which of them applied.
TEST_F(RemoteClientEndToEnd, ARefusedLoginLeavesTheClientClosed)
{
    for (const TestSupport::TestUser& user :
         {TestSupport::TestUser{"alice", "wrong"}, TestSupport::Ghost, TestSupport::TestUser{"nobody", "x"}}) {
        SCOPED_TRACE(user.name);
        // A new client for each user, so that no state from one refusal carries over to the next.
        Client::RemoteClient client = MakeRemoteClient();
        EXPECT_EQ(FailureOf([&] { LogIn(client, user); }), "Cannot authenticate user.");
        EXPECT_TRUE(client.IsClosed());
        EXPECT_FALSE(client.GetSessionID());
    }
}

TEST_F(RemoteClientEndToEnd, OpensAgainAfterCloseAndClosesAnOpenSessionFirst)
{
    Client::RemoteClient client = MakeRemoteClient();
    LogIn(client, TestSupport::Alice);
    const auto first = *client.GetSessionID();
    client.Close();
    LogIn(client, TestSupport::Alice);
    const auto second = *client.GetSessionID();
    // Opened without a Close in between: the client has to end the second session itself before it
    // starts the third.
    LogIn(client, TestSupport::Alice);
    // A request that succeeds shows that the third session is usable after the change.
    EXPECT_EQ(client.GetMountPoints().size(), 2u);
    // The first session was ended by Close and the second by the repeated login. The server must
    // have seen the end of both.
    EXPECT_TRUE(host_.WaitForCall("LoginDone alice " + first.ToString(), std::chrono::seconds(5)));
    EXPECT_TRUE(host_.WaitForCall("LoginDone alice " + second.ToString(), std::chrono::seconds(5)));

    // A client moved over an open one ends that one's session too.
    const auto third = *client.GetSessionID();
    // The identifier was copied beforehand because the assignment replaces the client that held
    // it. The session must end as part of the assignment, without a call to Close.
    client = MakeRemoteClient();
    EXPECT_TRUE(host_.WaitForCall("LoginDone alice " + third.ToString(), std::chrono::seconds(5)));
}

// The server ends Alice's session when an administrator drops her account;
// once she is listed again, her connection ID opens a new one.
TEST_F(RemoteClientEndToEnd, ReconnectsAfterTheServerDroppedTheChannel)
{
    // A separate session that survives the change, since only Alice's account is removed from the
    // list. It is needed again later to restore her.
    Client::RemoteClient admin = MakeRemoteClient();
    LogIn(admin, TestSupport::Administrator);
    Client::RemoteClient client = MakeRemoteClient();
    LogIn(client, TestSupport::Alice);
    const auto first = client.GetSessionID();
    // The full list is kept so that it can be put back unchanged.
    const std::vector<UserAccountData> everyone = admin.GetUserAccountData();
    std::vector<UserAccountData> others;
    std::copy_if(everyone.begin(), everyone.end(), std::back_inserter(others),
                 [](const UserAccountData& account) { return account.GetUserName() != "alice"; });
    // With true the list replaces the stored accounts, so leaving Alice out removes her. Otherwise
    // the call would have no reason to end her session.
    admin.SetUserAccountData(others, true);
    // The server drops the session in its own time. Without this wait the next request could still
    // be answered over the old channel.
    ASSERT_TRUE(host_.WaitForCall("LoginDone alice", std::chrono::seconds(10)));

    EXPECT_THROW(client.GetMountPoints(), Pal::Network::SslStreamException);
    // Puts the client into the reconnecting state, in which the status is empty rather than an
    // exception.
    client.MarkControlChannelLost();
    EXPECT_TRUE(client.IsTryingToReconnect());
    EXPECT_FALSE(client.GetOverallStatus());
    // Not listed: no new session.
    EXPECT_THROW(client.ReconnectControlChannel(), Client::ControlChannelOfflineException);
    // A refused attempt does not end the reconnecting state, so the caller can try again.
    EXPECT_TRUE(client.IsTryingToReconnect());

    admin.SetUserAccountData(everyone, true);
    client.ReconnectControlChannel();
    EXPECT_FALSE(client.IsTryingToReconnect());
    // Reconnecting opens a new session; the old one is not resumed. Callers must not hold on to
    // the earlier session identifier.
    EXPECT_NE(client.GetSessionID(), first);
    EXPECT_EQ(client.GetMountPoints().size(), 2u);
    // Two attempts reached the server: the one refused while Alice was unlisted and the one that
    // succeeded.
    EXPECT_EQ(host_.CountCalls("AuthenticateUserByConnectionID alice"), 2u);
}

// The same failure must come back on the second attempt, which shows that the first neither closes
// the client nor changes how the next one fails.
TEST_F(RemoteClientEndToEnd, CannotReconnectWhileTheServerIsDown)
{
    Client::RemoteClient client = MakeRemoteClient();
    LogIn(client, TestSupport::Alice);
    Stop();
    EXPECT_THROW(client.GetMountPoints(), Pal::Network::SslStreamException);
    client.MarkControlChannelLost();
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(client.ReconnectControlChannel(), Client::ControlChannelOfflineException);
        EXPECT_TRUE(client.IsTryingToReconnect());
    }
}

// Another server now answers at the address: the session is not taken up
// there, even though it accepts the connection ID.
TEST_F(RemoteClientEndToEnd, RefusesToReconnectWhenTheServersIDChanged)
{
    Client::RemoteClient client = MakeRemoteClient();
    LogIn(client, TestSupport::Alice);
    Stop();
    // The host object is the same as before, so it still knows the connection ID; the server's own
    // identity is all that differs. Stop has to come first because both servers use the same fixed
    // ports.
    Start(Ids::ServerApplicationID::NewID());
    client.MarkControlChannelLost();
    // Checks the type as well as the text, since callers rely on the type to recognise that the
    // channel is still offline.
    EXPECT_EQ(TestSupport::FailureOfKind<Client::ControlChannelOfflineException>(
                  "control-channel-offline failure", [&] { client.ReconnectControlChannel(); }),
              "Cannot reestablish the Control Channel connection.");
    EXPECT_TRUE(client.IsTryingToReconnect());
    // The server was asked once and accepted the connection ID. The refusal therefore came
    // afterwards, when the identities were compared.
    EXPECT_EQ(host_.CountCalls("AuthenticateUserByConnectionID alice"), 1u);
    // The client keeps the identity of the server it first logged in to, so a later attempt is
    // still measured against that one.
    EXPECT_EQ(client.GetVeltraneID(), boost::make_optional(serverID_));
}

// The preference is set on the host before the server opens, so the first login already receives
// it.
class PreferringUdp : public RemoteClientEndToEnd {
protected:
    void Configure(TestSupport::TestServerHost& host) override { host.SetPreferredChannelType(ChannelType::Udp); }
};

TEST_F(PreferringUdp, TransfersTakeTheServersChannelTypeUnlessTheCallerChose)
{
    Client::RemoteClient client = MakeRemoteClient();
    LogIn(client, TestSupport::Alice);
    EXPECT_EQ(client.GetChannelType(), boost::make_optional(ChannelType::Udp));
    // Logs in over the open session. A type passed to the login takes precedence over the server's
    // preference.
    LogIn(client, TestSupport::Alice, ChannelType::Tcp);
    EXPECT_EQ(client.GetChannelType(), boost::make_optional(ChannelType::Tcp));
}

// ---- Requests of a session

TEST_F(RemoteClientEndToEnd, ListsCreatesRenamesAndRemovesInAShare)
{
    TestSupport::WriteFile(Share() + "/docs/x.txt", "12345");
    Client::RemoteClient client = MakeRemoteClient();
    LogIn(client, TestSupport::Alice);

    // Listing "/" with an empty path yields the shares themselves as entries.
    const auto root = client.GetFileList("/", "", FilesAndDirectories);
    ASSERT_EQ(root.size(), 2u);
    EXPECT_EQ(root[0].GetPath(), "Files");
    const auto docs = client.GetFileList("Files", "docs", FilesAndDirectories);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].GetSize(), 5);

    EXPECT_TRUE(client.CreateDirectory("Files", "made/below"));
    EXPECT_TRUE(fs::is_directory(Share() + "/made/below"));
    // Two dots inside a file name are not a step to the parent folder and must pass on both sides.
    client.RenameFileOrDirectory("Files", "docs/x.txt", "docs/a..b.txt");
    EXPECT_EQ(TestSupport::ReadFile(Share() + "/docs/a..b.txt"), "12345");
    // Removes a file and a folder that is not empty in a single request.
    EXPECT_TRUE(client.RemoveFilesOrDirectories("Files", {"docs/a..b.txt", "made"}));
    EXPECT_FALSE(fs::exists(Share() + "/made"));
    EXPECT_TRUE(client.GetFileList("Files", "docs", FilesAndDirectories).empty());
    // What the server could not do is no success.
    EXPECT_NE(FailureOf([&] { client.RenameFileOrDirectory("Files", "gone.txt", "other.txt"); }), "<no failure>");
}

TEST_F(RemoteClientEndToEnd, TellsTheSharesTheirCapacityAndWhatTheServerLacks)
{
    Client::RemoteClient client = MakeRemoteClient();
    LogIn(client, TestSupport::Alice);
    const auto shares = client.GetMountPoints();
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[1].GetDisplayName(), "Home");
    const Pal::IO::BytesTotalAndFree space = client.GetCapacity("Files");
    EXPECT_GT(space.GetTotal(), 0);

    // The server holds one of the two files as it is here.
    TestSupport::WriteFile(local_ + "/same.txt", "same");
    TestSupport::WriteFile(local_ + "/new.txt", "new");
    TestSupport::WriteFile(Share() + "/in/same.txt", "same");
    // The two files were written at different moments. Copying the time across makes the server's
    // file agree with the local one in time as well as in content.
    Pal::IO::FileSystem::SetLastWriteTime(Share() + "/in/same.txt",
                                          Pal::IO::FileSystem::GetLastWriteTime(local_ + "/same.txt"));
    // Names go in relative to the local folder, and the files that differ come back with their
    // full local paths.
    const auto differing = client.ResolveFileDifferences(local_, {"same.txt", "new.txt"}, "Files", "in");
    ASSERT_EQ(differing.size(), 1u);
    EXPECT_EQ(differing[0].GetPath().string(), local_ + "/new.txt");
}

// Alice's client makes no request of its own; her session is there to be counted in the last
// check.
TEST_F(RemoteClientEndToEnd, AnAdministratorReadsAndReplacesWhatTheServerKeeps)
{
    Client::RemoteClient admin = MakeRemoteClient();
    LogIn(admin, TestSupport::Administrator);
    Client::RemoteClient alice = MakeRemoteClient();
    LogIn(alice, TestSupport::Alice);

    // The server's own disk.
    EXPECT_FALSE(admin.GetActualMountPoints().empty());
    EXPECT_FALSE(admin.GetActualFileList("/", "", FilesAndDirectories).empty());
    EXPECT_GT(admin.GetActualCapacity("/").GetTotal(), 0);

    // The current definitions are read, extended by one and sent back as a whole, so the two
    // existing shares are kept.
    auto definitions = admin.GetMountPointInformation();
    ASSERT_EQ(definitions.size(), 2u);
    // The folder has to exist before the definition that points at it is used.
    fs::create_directories(host_.Root() + "/shares/Third");
    definitions.emplace_back("Third", host_.Root() + "/shares/Third", false, "");
    admin.SetMountPointInformation(definitions);
    // The new share works within the same session, without a restart or a new login.
    EXPECT_TRUE(admin.CreateDirectory("Third", "made"));

    auto accounts = admin.GetUserAccountData();
    EXPECT_EQ(accounts.size(), 5u);
    admin.SetUserAccountData(accounts, true);
    // The host notes the number of accounts and the replaceAll flag, which confirms that both
    // arrived as sent.
    EXPECT_EQ(host_.CountCalls("SetUserAccountData 5 replaceAll"), 1u);

    admin.SetAdvancedInformation(ChannelType::Udp);
    EXPECT_EQ(admin.GetAdvancedInformation().GetPreferredChannelType(), boost::make_optional(ChannelType::Udp));

    // A period may be one second, or less than one.
    const auto start = Pal::Time::LocalDateTime::Parse("2024-05-06T07:08:09");
    EXPECT_TRUE(admin.GetUserReportLogInformation(start, start).empty());
    // 500000 microseconds are half a second, so the two bounds are less than a second apart. The
    // check asks for no failure and leaves the content open.
    const auto later = Pal::Time::LocalDateTime::FromMicroseconds(start.Microseconds() + 500000);
    EXPECT_NO_THROW(admin.GetUserReportLogInformation(later, start));
    EXPECT_EQ(admin.GetServerLogInformation(), "the test server's log");
    // One entry for the administrator and one for Alice.
    EXPECT_EQ(admin.GetOverallStatusOfAllSessions().size(), 2u);
}

// ---- Transfers

class RemoteClientEachChannel : public RemoteClientEndToEnd, public testing::WithParamInterface<ChannelType> {};

// Runs once over TCP and once over UDP. The tree goes up and comes back, so the second comparison
// covers both directions against the original.
TEST_P(RemoteClientEachChannel, UploadsAndDownloadsATreeByteForByte)
{
    const fs::path tree = MakeTree(local_);
    Client::RemoteClient client = MakeRemoteClient(GetParam());
    LogIn(client, TestSupport::Alice);
    const auto up = client.Upload("Transfer", "Source", "Destination", Sources({tree}), "Files", "", boost::none, true);
    // The data channel is already open when Upload returns; the transfer itself goes on in the
    // background.
    EXPECT_TRUE(client.IsDataChannelOpen());
    const auto uploaded = WaitUntilFinished(client);
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->transferState, Completed);
    EXPECT_EQ(uploaded->transferID, up.GetTransferID());
    // Direction 0 is an upload and 1, further down, a download, as seen from the client.
    EXPECT_EQ(uploaded->networkDirection, 0u);
    ExpectSameTree(tree, Share() + "/tree");

    const std::string back = local_ + "/back";
    // A folder of its own, so that the download cannot land on the source tree and make the
    // comparison meaningless.
    fs::create_directories(back);
    const auto down = client.Download("Transfer", "Source", "Destination", "Files", {"tree"}, back, boost::none, true);
    const auto downloaded = WaitUntilFinished(client);
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(downloaded->transferState, Completed);
    EXPECT_EQ(downloaded->networkDirection, 1u);
    ExpectSameTree(tree, back + "/tree");
    // Part files exist while data is arriving; after a completed transfer none may remain.
    EXPECT_TRUE(ChannelTest::PartFilesBelow(back).empty());
    // The server asked to hear of the download's end, with every entry.
    EXPECT_TRUE(host_.WaitForCall("Transfer " + down.GetTransferID().ToString() + " state 3 files 7",
                                  std::chrono::seconds(10)));
}

// Each transfer over UDP is a connection of its own, as a watched folder of
// small files makes them one after the other. They share the client's one
// port of the transport, so no transfer leaves a port with its two workers
// behind it until the transport's collector gets to them.
TEST_F(RemoteClientEndToEnd, SuccessiveUdpTransfersLeaveNoThreadsBehind)
{
    WritePatternFile(local_ + "/small.bin", 3000, 1);
    Client::RemoteClient client = MakeRemoteClient(ChannelType::Udp);
    LogIn(client, TestSupport::Alice);
    std::vector<std::size_t> threads;
    for (int transfer = 0; transfer < 12; ++transfer) {
        // Each round has its own target folder, "up0" to "up11", so a transfer cannot find the
        // previous one's file already in place.
        client.Upload("Transfer", "Source", "Destination", Sources({local_ + "/small.bin"}), "Files",
                      "up" + std::to_string(transfer), boost::none, false);
        const auto record = WaitUntilFinished(client);
        ASSERT_TRUE(record);
        // Stops at the first transfer that fails, since thread counts after a failure would say
        // nothing about the ones that ended properly.
        ASSERT_EQ(record->transferState, Completed) << "transfer " << transfer;
        threads.push_back(TestSupport::ThreadCount());
    }
    const std::size_t most = *std::max_element(threads.begin(), threads.end());
    // The first count is the baseline and four threads are allowed for ordinary variation. If each
    // transfer left its two workers behind, the eleven later ones would add up to 22 and go well
    // past that.
    EXPECT_LE(most, threads.front() + 4) << "threads after each transfer: " << testing::PrintToString(threads);
    // Compares the contents too, so a low thread count cannot hide a transfer that delivered
    // nothing.
    for (int transfer = 0; transfer < 12; ++transfer)
        EXPECT_EQ(TestSupport::ReadFile(Share() + "/up" + std::to_string(transfer) + "/small.bin"),
                  TestSupport::ReadFile(local_ + "/small.bin"));
}

// The generator puts "Tcp" or "Udp" in the test's name in place of an index. Test names may
// contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Channels, RemoteClientEachChannel, testing::Values(ChannelType::Tcp, ChannelType::Udp),
                         [](const auto& info) { return info.param == ChannelType::Tcp ? "Tcp" : "Udp"; });

TEST_F(RemoteClientEndToEnd, ResumesAnInterruptedDownloadFromItsPartFile)
{
    WritePatternFile(Share() + "/tree/x.bin", 20000, 5);
    const std::string whole = TestSupport::ReadFile(Share() + "/tree/x.bin");
    // What an interrupted run left: 10000 bytes, of which the whole pages
    // count. They differ from the server's, so what was not sent again
    // shows.
    TestSupport::WriteFile(local_ + "/tree/" + IO::PartFile::AddSuffix("x.bin"), std::string(10000, 'Z'));
    // Notes which source the part file belongs to, so it has to run after both files have been
    // written.
    TestSupport::RecordPartFileSourceOf(local_ + "/tree/" + IO::PartFile::AddSuffix("x.bin"), Share() + "/tree/x.bin");
    Client::RemoteClient client = MakeRemoteClient();
    LogIn(client, TestSupport::Alice);
    client.Download("Transfer", "Source", "Destination", "Files", {"tree"}, local_, boost::none, true);
    const auto record = WaitUntilFinished(client);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->transferState, Completed);
    // With pages of 4096 bytes, 10000 bytes hold two whole pages, or 8192 bytes. Those stay 'Z',
    // and the server sends the 11808 bytes from there to the end of the 20000, including the 1808
    // left over from the part file. A fresh download would contain no 'Z' prefix and fail here.
    EXPECT_EQ(TestSupport::ReadFile(local_ + "/tree/x.bin"), std::string(8192, 'Z') + whole.substr(8192));
    EXPECT_FALSE(fs::exists(local_ + "/tree/" + IO::PartFile::AddSuffix("x.bin")));
}

class LimitedServer : public RemoteClientEndToEnd {
protected:
    void Configure(TestSupport::TestServerHost& host) override
    {
        // 8000000 bits are 1000000 bytes a second in each direction. At that rate a 4 MiB file
        // takes about four seconds, long enough to be observed and cancelled while it runs.
        host.SetBandwidthMaxima(Veltrane::Core::Types::Network::UploadDownloadLimits(
            BandwidthBitsPerSecond(8000000), BandwidthBitsPerSecond(8000000)));
    }
};

// A megabyte a second, then an eighth of it: the sending end slows within
// half a second. The change is made once data flows, since a data channel
// keeps no limit before its tributary is set, and the rate is measured after
// that half second, so a loaded machine cannot blur the two rates.
TEST_F(LimitedServer, ChangesTheBandwidthOfTheEndThatSendsWhileItRuns)
{
    // The two files are written with different pattern arguments, one for each direction.
    WritePatternFile(local_ + "/four.bin", 4 * MiB, 9);
    WritePatternFile(Share() + "/four.bin", 4 * MiB, 10);
    fs::create_directories(local_ + "/down");
    Client::RemoteClient client = MakeRemoteClient();
    LogIn(client, TestSupport::Alice);
    // In the upload the client is the sending end and in the download the server is, so the second
    // round shows that the change reaches the other side.
    for (const bool upload : {true, false}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        const auto ids = upload ? client.Upload("Transfer", "Source", "Destination", Sources({local_ + "/four.bin"}),
                                                "Files", "up", boost::none, false)
                                : client.Download("Transfer", "Source", "Destination", "Files", {"four.bin"},
                                                  local_ + "/down", boost::none, false);
        ASSERT_TRUE(WaitForBytes(client, 1));
        // 1000000 bits are 125000 bytes a second.
        client.SetDynamicBandwidth(BandwidthBitsPerSecond(1000000));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::int64_t before = BytesMoved(client);
        // Rules out -1, which would mean that the transfer had already gone from the status and
        // that there is no rate to measure.
        ASSERT_GE(before, 0);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const std::int64_t after = BytesMoved(client);
        // Needed before the comparison below: if the status had vanished, -1 minus the earlier
        // count would be negative and pass as a slow transfer.
        ASSERT_GE(after, before);
        // Two seconds at the old rate would be 2 MB, at the new one 250 kB.
        EXPECT_LT(after - before, 1 * MiB);
        // True means that the transfer was still there to cancel. It also clears the way for the
        // next round, which uses the same client.
        EXPECT_TRUE(client.CancelTransfer(ids.GetTransferID()));
    }
    // The limit belongs to the client and outlasts the transfers it was applied to.
    EXPECT_EQ(client.GetDynamicBandwidth(), boost::make_optional(BandwidthBitsPerSecond(1000000)));
}

TEST_F(LimitedServer, CancelsARunningDownloadAndTheSessionGoesOn)
{
    WritePatternFile(Share() + "/four.bin", 4 * MiB, 12);
    Client::RemoteClient client = MakeRemoteClient();
    LogIn(client, TestSupport::Alice);
    const auto ids = client.Download("Transfer", "Source", "Destination", "Files", {"four.bin"}, local_, boost::none,
                                     false);
    // Makes sure that the download is really under way, so that the cancel interrupts moving data
    // and not a transfer that has yet to begin.
    ASSERT_TRUE(WaitForBytes(client, 1));
    // An identifier that is not the running transfer's is turned down and leaves the download
    // alone, as the successful cancel after it shows.
    EXPECT_FALSE(client.CancelTransfer(Ids::TransferID::NewID()));
    EXPECT_TRUE(client.CancelTransfer(ids.GetTransferID()));
    // The channel is closed by the time CancelTransfer returns, with no need to wait. A second
    // cancel therefore finds nothing and gives false.
    EXPECT_FALSE(client.IsDataChannelOpen());
    EXPECT_FALSE(client.CancelTransfer(ids.GetTransferID()));
    // An incomplete download must not appear under its final name.
    EXPECT_FALSE(fs::exists(local_ + "/four.bin"));
    // Only the data channel was ended; the control channel still answers requests.
    EXPECT_EQ(client.GetMountPoints().size(), 2u);
}

TEST_F(RemoteClientEndToEnd, ASimulatedDownloadWritesNothingAndIsNotReported)
{
    WritePatternFile(Share() + "/x.bin", 100000, 13);
    // The third argument makes the client simulated, which the check after the login confirms.
    Client::RemoteClient client = MakeRemoteClient(ChannelType::Tcp, boost::none, true);
    LogIn(client, TestSupport::Alice);
    EXPECT_EQ(client.IsSimulated(), true);
    const auto ids = client.Download("Transfer", "Source", "Destination", "Files", {"x.bin"}, local_, boost::none,
                                     false);
    const auto record = WaitUntilFinished(client);
    ASSERT_TRUE(record);
    // Apart from writing, a simulated transfer runs its full course and ends in the same state as
    // a real one.
    EXPECT_EQ(record->transferState, Completed);
    // Closed before the checks, so that the client has nothing further to do that could still
    // write a file or cause a report.
    client.Close();
    EXPECT_FALSE(fs::exists(local_ + "/x.bin"));
    // Searches by this transfer's identifier, so no report of its end may have reached the host,
    // whatever its state.
    EXPECT_EQ(host_.CountCalls("Transfer " + ids.GetTransferID().ToString()), 0u);
}

} // namespace
} // namespace ClientTest
