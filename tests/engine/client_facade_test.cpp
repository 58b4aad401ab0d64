// The engine's clients against the server core that the engine itself runs
// in-process: posted tasks with their synchronous twins, reconnection of a
// lost control channel, the sentences of a lost channel, and the local
// file system as an endpoint.

#include "core/client/control_channel_offline_exception.h"
#include "core/types/exceptions/user_exception.h"
#include "core/types/io/file_folder_types.h"
#include "engine_test_support.h"
#include "pal/network/socket.h"
#include "pal/network/ssl_stream_exception.h"
#include "support/failure_text.h"
#include "support/scoped_environment.h"

#include <boost/filesystem/operations.hpp>
#include <boost/optional/optional_io.hpp>

#include <functional>

namespace EngineTest {
namespace {

using TestSupport::FailureOf;
using Veltrane::Core::Client::ControlChannelOfflineException;
using Veltrane::Core::Types::IO::FileFolderType::FilesAndDirectories;

std::string OfflineFailureOf(const std::function<void()>& action)
{
    return TestSupport::FailureOfKind<ControlChannelOfflineException>("control-channel-offline failure", action);
}

class ClientFacade : public EngineWithServer {};

TEST_F(ClientFacade, OpensReadsItsStatusClosesAndOpensAgain)
{
    auto client = MakeClient();
    EXPECT_TRUE(client->IsClosed());
    const auto first = client->Open("127.0.0.1", "alice", "alice-secret", boost::none, ClientType::TransferClient);
    EXPECT_EQ(client->GetSessionID(), first);
    EXPECT_EQ(client->GetVeltraneID(), serverID_);
    EXPECT_EQ(client->GetUserName(), "alice");
    EXPECT_TRUE(client->GetTimeout() == std::chrono::seconds(60));

    const auto status = client->GetOverallStatus();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->GetSessionID(), first);
    EXPECT_EQ(status->GetUserName(), "alice");
    EXPECT_EQ(client->GetMountPoints().size(), 2u);

    client->Close();
    EXPECT_TRUE(client->IsClosed());
    EXPECT_TRUE(host_.WaitForCall("LoginDone alice " + first.ToString(), std::chrono::seconds(5)));
    // Nothing reconnects a closed client.
    EXPECT_EQ(FailureOf([&] { client->GetMountPoints(); }), "Attempted to reconnect a closed control channel.");

    const auto second = client->Open("127.0.0.1", "alice", "alice-secret", boost::none, ClientType::TransferClient);
    EXPECT_NE(second, first);
    EXPECT_EQ(client->GetCapacity("Files").GetTotal() > 0, true);
    EXPECT_TRUE(engine_->ReleaseClient(client));
    EXPECT_TRUE(host_.WaitForCall("LoginDone alice " + second.ToString(), std::chrono::seconds(5)));
}

TEST_F(ClientFacade, ANeverOpenedClientSendsNothing)
{
    auto client = MakeClient();
    host_.ClearCalls();
    EXPECT_EQ(FailureOf([&] { client->GetMountPointsAsync().get(); }),
              "Attempted to reconnect a closed control channel.");
    // The hook runs first: not the remote client's own user error 7.
    EXPECT_EQ(FailureOf([&] { client->GetOverallStatus(); }), "Attempted to reconnect a closed control channel.");
    EXPECT_EQ(host_.CountCalls("GetMountPoints"), 0u);
    EXPECT_FALSE(client->IsTryingToReconnect());
}

TEST_F(ClientFacade, TasksRunOneAtATimeInTheOrderPosted)
{
    auto client = LoggedIn(TestSupport::Alice);
    // Each task asks the server and returns; their ends must come in order.
    std::vector<std::future<bool>> created;
    for (int i = 0; i < 5; ++i)
        created.push_back(client->CreateDirectoryAsync("Files", "d" + std::to_string(i)));
    auto listing = client->GetFileListAsync("Files", "", FilesAndDirectories);
    for (auto& each : created)
        EXPECT_TRUE(each.get());
    // Posted after the five, the listing sees all of them.
    EXPECT_EQ(listing.get().size(), 5u);
}

TEST_F(ClientFacade, CopiesTheArgumentsOfATask)
{
    auto client = LoggedIn(TestSupport::Alice);
    std::future<bool> created;
    {
        std::string name = "kept";
        created = client->CreateDirectoryAsync("Files", name);
        name = "changed";
    }
    EXPECT_TRUE(created.get());
    EXPECT_TRUE(boost::filesystem::is_directory(Share() + "/kept"));
}

// The server ends Alice's session: the next guarded call hears the loss
// under its own sentence, and the one after it logs in again by
// connection ID.
TEST_F(ClientFacade, ALostChannelIsReconnectedByTheNextGuardedCall)
{
    auto client = LoggedIn(TestSupport::Alice);
    const auto first = client->GetSessionID();
    DropSessionsOf("alice");
    RestoreAccounts();

    EXPECT_EQ(OfflineFailureOf([&] { client->GetFileList("Files", "", FilesAndDirectories); }),
              "Error, control channel lost while getting a file/directory listing.");
    EXPECT_TRUE(client->IsTryingToReconnect());

    EXPECT_EQ(client->GetMountPoints().size(), 2u);
    EXPECT_FALSE(client->IsTryingToReconnect());
    EXPECT_NE(client->GetSessionID(), first);
    EXPECT_EQ(host_.CountCalls("AuthenticateUserByConnectionID alice"), 1u);
}

// Once the server reports a dropped login done, that session serves no
// request: one sent while the report is still being made hears the loss.
TEST_F(ClientFacade, ARequestSentOnceTheLoginIsReportedDoneHearsTheLoss)
{
    auto client = LoggedIn(TestSupport::Alice);
    TestSupport::Gate& reported = host_.HoldLoginDoneOf("alice");
    auto dropped = std::async(std::launch::async, [&] { DropSessionsOf("alice"); });
    ASSERT_TRUE(reported.WaitUntilEntered());
    EXPECT_EQ(OfflineFailureOf([&] { client->GetMountPoints(); }),
              "Error, control channel lost while getting the mount points.");
    reported.Open();
    dropped.get();
}

TEST_F(ClientFacade, AFailedReconnectionGivesItsOwnSentenceUntilTheServerTakesTheClientBack)
{
    auto client = LoggedIn(TestSupport::Alice);
    const auto connectionID = *client->GetConnectionID();
    DropSessionsOf("alice");
    EXPECT_EQ(OfflineFailureOf([&] { client->GetMountPoints(); }),
              "Error, control channel lost while getting the mount points.");
    // Alice is not listed: no new session, for as long as that lasts.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(OfflineFailureOf([&] { client->GetCapacity("Files"); }),
                  "Cannot reestablish the Control Channel connection.");
        EXPECT_TRUE(client->IsTryingToReconnect());
    }
    // Open runs no hook: it logs in anew once the server accepts her.
    RestoreAccounts();
    client->OpenByConnectionID("127.0.0.1", "alice", connectionID, boost::none, ClientType::TransferClient);
    EXPECT_FALSE(client->IsTryingToReconnect());
    EXPECT_EQ(client->GetMountPoints().size(), 2u);
}

// Open is a plain task: a TLS failure reaches its caller as it is, and
// nothing is marked lost. Here the port answers but closes at once.
TEST_F(ClientFacade, AFailedOpenIsPassedOnAsItIs)
{
    engine_->StopServer();
    stopped_.get();
    Pal::Network::Socket listener;
    listener.Listen("127.0.0.1", 30303);
    auto hangUp = std::async(std::launch::async, [&] { listener.Accept(30); });
    auto client = MakeClient();
    EXPECT_THROW(client->Open("127.0.0.1", "alice", "alice-secret", boost::none, ClientType::TransferClient),
                 Pal::Network::SslStreamException);
    hangUp.get();
    EXPECT_TRUE(client->IsClosed());
    EXPECT_FALSE(client->IsTryingToReconnect());
}

// A transfer and the other locked operations pass a broken stream on as it
// is and mark nothing: only a guarded call does.
TEST_F(ClientFacade, ALockedOperationPassesTheBrokenStreamOnUnchanged)
{
    auto client = LoggedIn(TestSupport::Alice);
    TestSupport::WriteFile(host_.Root() + "/local/a.txt", "abc");
    DropSessionsOf("alice");
    EXPECT_THROW(client->Upload("t", "Source", "Destination", {host_.Root() + "/local/a.txt"}, "Files", "", boost::none,
                                false),
                 Pal::Network::SslStreamException);
    EXPECT_FALSE(client->IsTryingToReconnect());
}

// Every guarded operation names itself when the channel breaks under it.
// An administrator other than the one who drops the sessions may use them
// all.
TEST_F(ClientFacade, EachGuardedOperationHasItsSentence)
{
    using Veltrane::Core::Common::User::UserAccountData;
    const TestSupport::TestUser boss{"boss", "boss-secret"};
    host_.SetAccount(UserAccountData(boss.name, boost::none, true, false, false, {}, "",
                                     UserAccountData::MakePasswordHash(boss.name, boss.password)),
                     boss.password);
    auto client = LoggedIn(boss);
    const std::string actual = "/"; // the server's own disk
    TestSupport::WriteFile(host_.Root() + "/local/a.txt", "abc");
    const boost::filesystem::path local = host_.Root() + "/local";

    const std::vector<std::pair<std::string, std::function<void()>>> operations = {
        {"Error, control channel lost while getting overall status.", [&] { client->GetOverallStatus(); }},
        {"Error, control channel lost while getting the mount points.", [&] { client->GetMountPoints(); }},
        {"Error, control channel lost while getting the actual mount points.", [&] { client->GetActualMountPoints(); }},
        {"Error, control channel lost while getting a file/directory listing.",
         [&] { client->GetFileList("Files", "", FilesAndDirectories); }},
        {"Error, control channel lost while getting an actual file/directory listing.",
         [&] { client->GetActualFileList(actual, "", FilesAndDirectories); }},
        {"Error, control channel lost while creating a new directory.", [&] { client->CreateDirectory("Files", "d"); }},
        {"Error, control channel lost while getting removing files/directories.",
         [&] { client->RemoveFilesOrDirectories("Files", {"d"}); }},
        {"Error, control channel lost while renaming files/directories.",
         [&] { client->RenameFileOrDirectory("Files", "d", "e"); }},
        {"Error, control channel lost while determining the disk capacity.", [&] { client->GetCapacity("Files"); }},
        {"Error, control channel lost while determining the actual disk capacity.",
         [&] { client->GetActualCapacity(actual); }},
        {"Error, control channel lost while resolving a file differences list.",
         [&] { client->ResolveFileDifferences(local, {"a.txt"}, "Files", ""); }},
    };
    for (const auto& [sentence, operation] : operations) {
        SCOPED_TRACE(sentence);
        DropSessionsOf("boss");
        RestoreAccounts();
        EXPECT_EQ(OfflineFailureOf(operation), sentence);
        EXPECT_TRUE(client->IsTryingToReconnect());
        client->GetMountPoints(); // reconnects
    }
}

TEST_F(ClientFacade, RemoteQueueAndSegmentSizeRules)
{
    auto client = MakeClient();
    EXPECT_EQ(client->GetJobCount(), 0u);
    EXPECT_EQ(FailureOf([&] { client->TryGetFirstJob(nullptr); }), "Null pointer: transfer");
    EXPECT_EQ(FailureOf([&] { client->TryFindJobByTransferID(Ids::TransferID::NewID(), nullptr); }), "Null pointer: ret");
    for (const std::int32_t size : {1024, 9000}) {
        client->SetMaximumUdpSegmentSize(size);
        EXPECT_EQ(client->GetMaximumUdpSegmentSize(), size);
    }
    for (const std::int32_t size : {1023, 9001}) {
        SCOPED_TRACE(size);
        try {
            client->SetMaximumUdpSegmentSize(size);
            ADD_FAILURE() << "accepted";
        } catch (const Veltrane::Core::Types::Exceptions::UserException& e) {
            EXPECT_EQ(e.GetCode(), 13);
        }
        EXPECT_EQ(client->GetMaximumUdpSegmentSize(), 9000);
    }
    EXPECT_FALSE(client->CancelTransfer(Ids::TransferID::NewID()));
    // The first value is taken as it is given.
    auto unchecked = engine_->CreateRemoteClient(false, ChannelType::Tcp, boost::none, 100, boost::none);
    EXPECT_EQ(unchecked->GetMaximumUdpSegmentSize(), 100);
}

// The local file system behind the same interface: fixed answers for
// what only a server knows, its own failures unchanged.
TEST_F(ClientFacade, TheLocalClientAnswersFromTheLocalFileSystem)
{
    TestSupport::TempDir volumes;
    TestSupport::ScopedEnvironment volumesDir("VELTRANE_VOLUMES_DIR", volumes.Path());
    auto client = engine_->CreateLocalClient();
    EXPECT_EQ(client->GetChannelType(), ChannelType::Tcp);
    EXPECT_EQ(client->IsAdministrator(), false);
    EXPECT_EQ(client->GetJobCount(), 0u);
    const auto ids = client->Upload("t", "Source", "Destination", {}, "/", "", boost::none, false);
    EXPECT_TRUE(ids.GetTransferID().IsEmpty());
    EXPECT_TRUE(ids.GetSessionID().IsEmpty());
    EXPECT_TRUE(client->GetOverallStatus());

    const auto mountPoints = client->GetMountPoints();
    ASSERT_FALSE(mountPoints.empty());
    EXPECT_EQ(FailureOf([&] { client->RenameFileOrDirectory(mountPoints.front().GetDisplayName(), volumes.Path() + "/none", "x"); }),
              "Could not rename file or directory.");
    EXPECT_TRUE(engine_->ReleaseClient(client));
}

} // namespace
} // namespace EngineTest
