// The remote client's session: opening and closing it, what it keeps of the
// login reply, its status reports and the engine's hooks.

#include "core/client/remote_client.h"

#include "client_test_support.h"
#include "core/client/control_channel_offline_exception.h"
#include "core/types/job/upload_data.h"
#include "scripted_server.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ClientTest {
namespace {

using TestSupport::FailureOf;
using Veltrane::Core::Common::Channel::TransferStatusRecord;

// The message element of a request text.
struct ParsedRequest {
    explicit ParsedRequest(const std::string& text)
        : message(Veltrane::Core::Common::Rpc::ParseRequestPayload(text, &document))
    {
    }
    tinyxml2::XMLDocument document;
    const tinyxml2::XMLElement* message;
};

// Answers overallStatus with a transfer record the server thinks it
// receives.
Reply StatusWithTransfer(const tinyxml2::XMLElement* message)
{
    auto record = std::make_unique<TransferStatusRecord>();
    record->transferID = Ids::TransferID::NewID();
    record->transferState = 1;
    record->networkDirection = 1;
    Control::OverallStatusResponse response;
    response.overallStatus = SessionStatus(std::move(record));
    return Reply::With(Answer(message, std::move(response), &Control::WriteOverallStatusResponse));
}

using RemoteClientTest = ClientTestBase;

TEST_F(RemoteClientTest, AClientNeverOpenedKnowsNothing)
{
    Client::RemoteClient client = MakeRemoteClient();
    EXPECT_TRUE(client.IsClosed());
    EXPECT_FALSE(client.IsTryingToReconnect());
    EXPECT_EQ(UserFailureOf([&] { client.GetOverallStatus(); }), "user error 7");
    EXPECT_FALSE(client.GetSessionID());
    EXPECT_FALSE(client.GetVeltraneID());
    EXPECT_FALSE(client.GetServerSoftwareVersion());
    EXPECT_FALSE(client.GetChannelType());
    EXPECT_FALSE(client.IsAdministrator());
    EXPECT_FALSE(client.IsSimulated());
    EXPECT_EQ(client.GetHostName(), "");
    EXPECT_EQ(client.GetUserName(), "");
    EXPECT_EQ(FailureOf([&] { client.GetOperatingSystemType(); }), "Cannot determine remote operating system type.");
    EXPECT_EQ(FailureOf([&] { client.GetUploadBandwidthLimit(); }),
              "Cannot determine the upload bandwidth limit for this user/server combination.");
    EXPECT_EQ(FailureOf([&] { client.GetDownloadBandwidthLimit(); }),
              "Cannot determine the download bandwidth limit for this user/server combination.");
    EXPECT_FALSE(client.GetClientID().IsEmpty());
    EXPECT_EQ(client.GetAbsolutePath("share", "a"), "");
    EXPECT_EQ(FailureOf([&] { client.ReconnectControlChannel(); }),
              "Attempted to reconnect a closed control channel.");
}

TEST_F(RemoteClientTest, KeepsTheControlTimeOutUnlessItIsNegative)
{
    const auto make = [](const boost::optional<std::int64_t>& seconds) {
        return Client::RemoteClient(Ids::ClientApplicationID::NewID(), false, ChannelType::Tcp, boost::none,
                                    boost::none, seconds);
    };
    EXPECT_TRUE(make(60).GetTimeout() == std::chrono::seconds(60));
    EXPECT_FALSE(make(-1).GetTimeout());
    EXPECT_FALSE(make(boost::none).GetTimeout());
}

TEST_F(RemoteClientTest, KeepsWhatTheLoginReplySaysUntilItCloses)
{
    LoginSettings settings;
    settings.limits = Veltrane::Core::Types::Network::UploadDownloadLimits(
        Veltrane::Core::Types::Network::BandwidthBitsPerSecond(2000000), boost::none);
    ScriptedServer server(settings);
    Client::RemoteClient client = MakeRemoteClient();
    const Ids::SessionID session = LogIn(client);

    EXPECT_EQ(session, server.LastSessionID());
    EXPECT_FALSE(client.IsClosed());
    EXPECT_EQ(client.GetSessionID(), boost::make_optional(session));
    EXPECT_EQ(client.GetVeltraneID(), boost::make_optional(server.GetVeltraneID()));
    EXPECT_EQ(client.GetConnectionID(), boost::make_optional(server.GetConnectionID()));
    EXPECT_EQ(client.GetServerSoftwareVersion(), Veltrane::Core::Common::Rpc::MajorMinorVersion(7, 7));
    EXPECT_EQ(client.GetOperatingSystemType(), 1);
    EXPECT_EQ(client.GetHostName(), "127.0.0.1");
    EXPECT_EQ(client.GetUserName(), "user");
    EXPECT_EQ(client.IsAdministrator(), true);
    EXPECT_EQ(client.IsReadOnly(), false);
    EXPECT_EQ(client.IsSimulated(), false);
    EXPECT_EQ(client.GetUploadBandwidthLimit()->GetBitsPerSecond(), 2000000);
    EXPECT_FALSE(client.GetDownloadBandwidthLimit());
    EXPECT_TRUE(client.IsCurrentSession(session));
    EXPECT_FALSE(client.IsCurrentSession(Ids::SessionID::NewID()));

    client.Close();
    EXPECT_TRUE(client.IsClosed());
    EXPECT_FALSE(client.GetSessionID());
    EXPECT_FALSE(client.GetServerSoftwareVersion());
    EXPECT_FALSE(client.IsCurrentSession(session));
    EXPECT_EQ(server.RequestNames(), (std::vector<std::string>{"authentication", "closeController"}));
}

TEST_F(RemoteClientTest, OpeningAnOpenClientClosesTheOldSessionFirst)
{
    ScriptedServer server;
    Client::RemoteClient client = MakeRemoteClient();
    const Ids::SessionID first = LogIn(client);
    const Ids::SessionID second = client.OpenByConnectionID("127.0.0.1", "user", server.GetConnectionID(),
                                                            boost::none, ClientType::TransferClient);
    EXPECT_NE(first, second);
    EXPECT_EQ(server.RequestNames(),
              (std::vector<std::string>{"authentication", "closeController", "authentication"}));
}

TEST_F(RemoteClientTest, OpensAgainAfterClose)
{
    ScriptedServer server;
    server.On(Control::MessageNames::OverallStatus, StatusWithTransfer);
    Client::RemoteClient client = MakeRemoteClient();
    LogIn(client);
    client.Close();
    const Ids::SessionID again = LogIn(client);
    EXPECT_EQ(client.GetSessionID(), boost::make_optional(again));
    EXPECT_TRUE(client.GetOverallStatus());
}

TEST_F(RemoteClientTest, AClientMovedOverAnOpenOneClosesItsSession)
{
    ScriptedServer server;
    Client::RemoteClient client = MakeRemoteClient();
    LogIn(client);
    client = MakeRemoteClient();

    EXPECT_TRUE(server.WaitFor(Control::MessageNames::CloseController)) << server.LastFailure();
    EXPECT_TRUE(client.IsClosed());
}

TEST_F(RemoteClientTest, AFailedOpenLeavesTheClientClosed)
{
    struct Case {
        std::string host;
        std::string password;
        std::string failure;
    };
    for (const Case& c : std::vector<Case>{
             {"127.0.0.1", "wrong", "Cannot authenticate user."},
             {"", "secret", "Object is not expected to be empty: host"},
         }) {
        SCOPED_TRACE(c.failure);
        ScriptedServer server;
        Client::RemoteClient client = MakeRemoteClient();
        EXPECT_EQ(FailureOf([&] { client.Open(c.host, "user", c.password, boost::none, ClientType::TransferClient); }),
                  c.failure);
        EXPECT_TRUE(client.IsClosed());
        EXPECT_FALSE(client.GetSessionID());
    }
}

// A reply that cannot be used ends the session it opened.
TEST_F(RemoteClientTest, AnUnreadableServerVersionClosesTheNewSession)
{
    LoginSettings settings;
    settings.softwareVersion = "unknown";
    ScriptedServer server(settings);
    Client::RemoteClient client = MakeRemoteClient();
    EXPECT_THROW(LogIn(client), std::exception);
    EXPECT_TRUE(client.IsClosed());
    EXPECT_TRUE(server.WaitFor(Control::MessageNames::CloseController));
}

TEST_F(RemoteClientTest, ChoosesTheChannelTypeOfTheCallerElseTheServerElseItsOwn)
{
    struct Case {
        boost::optional<ChannelType> callers;
        boost::optional<ChannelType> servers;
        ChannelType own;
        ChannelType chosen;
    };
    for (const Case& c : std::vector<Case>{
             {ChannelType::Tcp, ChannelType::Udp, ChannelType::Udp, ChannelType::Tcp},
             {boost::none, ChannelType::Udp, ChannelType::Tcp, ChannelType::Udp},
             {boost::none, boost::none, ChannelType::Udp, ChannelType::Udp},
             {boost::none, boost::none, ChannelType::Tcp, ChannelType::Tcp},
         }) {
        LoginSettings settings;
        settings.preferredChannelType = c.servers;
        ScriptedServer server(settings);
        Client::RemoteClient client = MakeRemoteClient(c.own);
        LogIn(client, c.callers);
        EXPECT_EQ(client.GetChannelType(), boost::make_optional(c.chosen));
    }
}

TEST_F(RemoteClientTest, ServerVersionsDecideWhatIsSent)
{
    struct Case {
        std::string version;
        bool allSessions;
        bool preferences;
    };
    for (const Case& c : std::vector<Case>{
             {"", false, false},
             {"5.6", false, false},
             {"5.7.1", true, false},
             {"6.5", true, false},
             {"6.6", true, true},
             {"7.7.0", true, true},
         }) {
        SCOPED_TRACE(c.version);
        LoginSettings settings;
        settings.softwareVersion = c.version;
        ScriptedServer server(settings);
        server.On(Control::MessageNames::GetOverallStatusOfAllSessions, [](const tinyxml2::XMLElement* message) {
            Control::GetOverallStatusOfAllSessionsResponse response;
            response.overallStatuses = {SessionStatus(), SessionStatus()};
            return Reply::With(
                Answer(message, std::move(response), &Control::WriteGetOverallStatusOfAllSessionsResponse));
        });
        server.On(Control::MessageNames::GetAdvancedInformation, [](const tinyxml2::XMLElement* message) {
            return Reply::With(Answer(message, Control::GetAdvancedInformationResponse(),
                                      &Control::WriteGetAdvancedInformationResponse));
        });
        server.On(Control::MessageNames::SetAdvancedInformation, [](const tinyxml2::XMLElement* message) {
            return Reply::With(Answer(message, Control::SetAdvancedInformationResponse(),
                                      &Control::WriteSetAdvancedInformationResponse));
        });
        Client::RemoteClient client = MakeRemoteClient();
        LogIn(client);
        EXPECT_EQ(client.CanGetOverallStatusOfAllSessions(), c.allSessions);
        EXPECT_EQ(client.SupportsConnectionPreferences(), c.preferences);
        if (c.allSessions)
            EXPECT_EQ(client.GetOverallStatusOfAllSessions().size(), 2u);
        else
            EXPECT_EQ(UserFailureOf([&] { client.GetOverallStatusOfAllSessions(); }), "user error 6");
        client.SetAdvancedInformation(ChannelType::Udp);
        EXPECT_FALSE(client.GetAdvancedInformation().GetPreferredChannelType());
        EXPECT_EQ(server.CountOf(Control::MessageNames::GetOverallStatusOfAllSessions), c.allSessions ? 1u : 0u);
        EXPECT_EQ(server.CountOf(Control::MessageNames::SetAdvancedInformation), c.preferences ? 1u : 0u);
        EXPECT_EQ(server.CountOf(Control::MessageNames::GetAdvancedInformation), c.preferences ? 1u : 0u);
    }
}

TEST_F(RemoteClientTest, TheOneShareRootLocksAUserToHome)
{
    struct Case {
        bool administrator;
        std::vector<std::string> shares;
        bool lockedToHome;
        bool allSessions;
    };
    for (const Case& c : std::vector<Case>{
             {false, {"/"}, true, false},
             {true, {"/"}, true, true},
             {false, {"a", "b"}, false, true},
         }) {
        LoginSettings settings;
        settings.isAdministrator = c.administrator;
        settings.shares = c.shares;
        ScriptedServer server(settings);
        Client::RemoteClient client = MakeRemoteClient();
        LogIn(client);
        EXPECT_EQ(client.IsLockedToHome(), c.lockedToHome);
        EXPECT_EQ(client.CanGetOverallStatusOfAllSessions(), c.allSessions);
    }
}

TEST_F(RemoteClientTest, TheServersStatusCarriesTheFirstFourJobsAndIsReportedAsSent)
{
    ScriptedServer server;
    server.On(Control::MessageNames::OverallStatus, StatusWithTransfer);
    Client::RemoteClient client = MakeRemoteClient(ChannelType::Udp);
    LogIn(client);
    for (int i = 0; i < 6; ++i)
        client.EnqueueTransfer(std::make_unique<Veltrane::Core::Types::Job::UploadData>(
            Pal::Guid::NewGuid(), client.GetClientID(), "job " + std::to_string(i), "source", "destination", "",
            "share", 1, std::make_shared<Client::RemoteClient>(MakeRemoteClient()),
            std::vector<boost::filesystem::path>{}, "folder", boost::none, true));

    const auto status = client.GetOverallStatus();
    ASSERT_TRUE(status);
    ASSERT_NE(status->GetTransferStatus(), nullptr);
    EXPECT_EQ(status->GetTransferStatus()->networkDirection, 0u);

    const auto request = Control::ReadOverallStatusRequest(
        ParsedRequest(server.TextsOf(Control::MessageNames::OverallStatus).at(0)).message);
    ASSERT_EQ(request->pendingJobsSnapshots.size(), 4u);
    EXPECT_EQ(request->pendingJobsSnapshots[0].GetName(), "job 0");
    EXPECT_EQ(request->pendingJobsSnapshots[3].GetName(), "job 3");
    EXPECT_EQ(request->pendingJobsSnapshots[0].GetChannelType(), ChannelType::Udp);
    EXPECT_EQ(client.GetTransferCount(), 6u);
}

TEST_F(RemoteClientTest, ALostChannelReportsNoStatusUntilItIsReconnected)
{
    ScriptedServer server;
    server.On(Control::MessageNames::OverallStatus, StatusWithTransfer);
    Client::RemoteClient client = MakeRemoteClient();
    LogIn(client);
    const auto firstSession = client.GetSessionID();
    server.DropConnection();
    client.MarkControlChannelLost();
    EXPECT_TRUE(client.IsTryingToReconnect());
    EXPECT_FALSE(client.GetOverallStatus());
    EXPECT_EQ(server.CountOf(Control::MessageNames::OverallStatus), 0u);

    client.ReconnectControlChannel();
    EXPECT_FALSE(client.IsTryingToReconnect());
    EXPECT_NE(client.GetSessionID(), firstSession);
    EXPECT_TRUE(client.GetOverallStatus());
}

TEST_F(RemoteClientTest, ReconnectingToAServerThatIsDownLeavesTheClientLost)
{
    auto server = std::make_unique<ScriptedServer>();
    Client::RemoteClient client = MakeRemoteClient();
    LogIn(client);
    server.reset();
    client.MarkControlChannelLost();
    EXPECT_THROW(client.ReconnectControlChannel(), Client::ControlChannelOfflineException);
    EXPECT_TRUE(client.IsTryingToReconnect());
}

} // namespace
} // namespace ClientTest
