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

// Answers overallStatus with a transfer record the server thinks it
// receives.
Reply StatusWithTransfer(const tinyxml2::XMLElement* message)
{
    // The direction is the server's view: 1 on its side is an upload on the client's side. The ID
    // is new for each answer, so the record matches no transfer the client knows.
    auto record = std::make_unique<TransferStatusRecord>();
    record->transferID = Ids::TransferID::NewID();
    record->transferState = 1;
    record->networkDirection = 1;
    Control::OverallStatusResponse response;
    // The record is handed over to the status, and `record` is null from here on.
    response.overallStatus = SessionStatus(std::move(record));
    return Reply::With(Answer(message, std::move(response), &Control::WriteOverallStatusResponse));
}

using RemoteClientTest = ClientTestBase;

TEST_F(RemoteClientTest, AClientNeverOpenedKnowsNothing)
{
    Client::RemoteClient client = MakeRemoteClient();
    EXPECT_TRUE(client.IsClosed());
    EXPECT_FALSE(client.IsTryingToReconnect());
    // Asking for the status needs a session and throws, whereas the getters below answer with an
    // empty optional, false or an empty string.
    EXPECT_EQ(UserFailureOf([&] { client.GetOverallStatus(); }), "user error 7");
    EXPECT_FALSE(client.GetSessionID());
    EXPECT_FALSE(client.GetVeltraneID());
    EXPECT_FALSE(client.GetServerSoftwareVersion());
    EXPECT_FALSE(client.GetChannelType());
    EXPECT_FALSE(client.IsAdministrator());
    EXPECT_FALSE(client.IsSimulated());
    EXPECT_EQ(client.GetHostName(), "");
    EXPECT_EQ(client.GetUserName(), "");
    // The system type and the two bandwidth limits have no empty value to return, so without a
    // login they throw a message that names what is missing.
    EXPECT_EQ(FailureOf([&] { client.GetOperatingSystemType(); }), "Cannot determine remote operating system type.");
    EXPECT_EQ(FailureOf([&] { client.GetUploadBandwidthLimit(); }),
              "Cannot determine the upload bandwidth limit for this user/server combination.");
    EXPECT_EQ(FailureOf([&] { client.GetDownloadBandwidthLimit(); }),
              "Cannot determine the download bandwidth limit for this user/server combination.");
    // The client's own ID exists from construction on and does not wait for a login.
    EXPECT_FALSE(client.GetClientID().IsEmpty());
    EXPECT_EQ(client.GetAbsolutePath("share", "a"), "");
    // Reconnecting is meant for a session that was opened before. A client that was never opened
    // counts as closed and is refused.
    EXPECT_EQ(FailureOf([&] { client.ReconnectControlChannel(); }),
              "Attempted to reconnect a closed control channel.");
}

TEST_F(RemoteClientTest, KeepsTheControlTimeOutUnlessItIsNegative)
{
    // Builds a client that differs in its last constructor argument alone, the time-out in
    // seconds.
    const auto make = [](const boost::optional<std::int64_t>& seconds) {
        return Client::RemoteClient(Ids::ClientApplicationID::NewID(), false, ChannelType::Tcp, boost::none,
                                    boost::none, seconds);
    };
    EXPECT_TRUE(make(60).GetTimeout() == std::chrono::seconds(60));
    // A negative number and a missing one end the same way, with no time-out set. The -1 is not
    // kept as a duration.
    EXPECT_FALSE(make(-1).GetTimeout());
    EXPECT_FALSE(make(boost::none).GetTimeout());
}





TEST_F(RemoteClientTest, AnEmptyHostIsRefusedBeforeConnecting)
{
    // No server is running in this test, so an attempt to connect would fail with another message
    // than the one about the empty host.
    Client::RemoteClient client = MakeRemoteClient();
    EXPECT_EQ(FailureOf([&] { client.Open("", "user", "secret", boost::none, ClientType::TransferClient); }),
              "Object is not expected to be empty: host");
    EXPECT_TRUE(client.IsClosed());
}

// A reply that cannot be used ends the session it opened.
TEST_F(RemoteClientTest, AnUnreadableServerVersionClosesTheNewSession)
{
    LoginSettings settings;
    // The login itself is answered, but this text cannot be read as a version number.
    settings.softwareVersion = "unknown";
    ScriptedServer server(settings);
    Client::RemoteClient client = MakeRemoteClient();
    EXPECT_THROW(LogIn(client), std::exception);
    EXPECT_TRUE(client.IsClosed());
    // The exception alone does not show that the server was told. The client also has to send the
    // request that closes the session, and the test waits for it to arrive.
    EXPECT_TRUE(server.WaitFor(Control::MessageNames::CloseController));
}


TEST_F(RemoteClientTest, ServerVersionsDecideWhatIsSent)
{
    // The two flags are what the client should conclude from the version: whether it may ask for
    // the status of the other sessions, and whether it may exchange connection preferences.
    struct Case {
        std::string version;
        bool allSessions;
        bool preferences;
    };
    // The versions stand on both sides of each boundary: 5.6 and 5.7.1 for the status of all
    // sessions, 6.5 and 6.6 for the preferences. An empty version is accepted at login and counts
    // as supporting neither, unlike the unreadable one in the test before.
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
        // The three handlers are installed whatever the version, so a request sent to a server
        // that is too old gets an ordinary answer and shows up in the counts at the end.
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
        // Both answers come from what the login reply said, before one of these requests has been
        // sent.
        EXPECT_EQ(client.CanGetOverallStatusOfAllSessions(), c.allSessions);
        EXPECT_EQ(client.SupportsConnectionPreferences(), c.preferences);
        if (c.allSessions)
            EXPECT_EQ(client.GetOverallStatusOfAllSessions().size(), 2u);
        else
            EXPECT_EQ(UserFailureOf([&] { client.GetOverallStatusOfAllSessions(); }), "user error 6");
        // On an older server this call returns normally without sending, unlike the status of all
        // sessions, which throws. A caller learns the difference from
        // SupportsConnectionPreferences().
        client.SetAdvancedInformation(ChannelType::Udp);
        // Empty in both cases: a newer server answers here with a default response, and an older
        // one is not asked. The type set just before is not handed back from memory.
        EXPECT_FALSE(client.GetAdvancedInformation().GetPreferredChannelType());
        // The counts prove what went out. For 6.5 they are 1, 0 and 0, for 6.6 they are 1, 1 and
        // 1.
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
    // Being locked to home depends on the share list and not on the account, as the first two rows
    // show. The status of all sessions is withheld from the ordinary user with the one share "/",
    // while an administrator with the same share may ask for it.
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
    // The client is made for UDP, and the job snapshots in the request are expected to show that
    // channel type.
    Client::RemoteClient client = MakeRemoteClient(ChannelType::Udp);
    LogIn(client);
    // Six jobs are two more than a status request carries, so the cut after the fourth becomes
    // visible. They are queued and not started.
    for (int i = 0; i < 6; ++i)
        client.EnqueueTransfer(std::make_unique<Veltrane::Core::Types::Job::UploadData>(
            Pal::Guid::NewGuid(), client.GetClientID(), "job " + std::to_string(i), "source", "destination", "",
            "share", 1, std::make_shared<Client::RemoteClient>(MakeRemoteClient()),
            std::vector<boost::filesystem::path>{}, "folder", boost::none, true));

    const auto status = client.GetOverallStatus();
    ASSERT_TRUE(status);
    ASSERT_NE(status->GetTransferStatus(), nullptr);
    // The server said 1, receiving. The client turns this into its own view, in which the same
    // transfer is one it sends, hence 0.
    EXPECT_EQ(status->GetTransferStatus()->networkDirection, 0u);

    const auto request = Control::ReadOverallStatusRequest(
        ParsedRequest(server.TextsOf(Control::MessageNames::OverallStatus).at(0)).message);
    // The snapshots keep the order of the queue: positions 0 to 3 are job 0 to job 3, and the two
    // jobs added last are left out.
    ASSERT_EQ(request->pendingJobsSnapshots.size(), 4u);
    EXPECT_EQ(request->pendingJobsSnapshots[0].GetName(), "job 0");
    EXPECT_EQ(request->pendingJobsSnapshots[3].GetName(), "job 3");
    EXPECT_EQ(request->pendingJobsSnapshots[0].GetChannelType(), ChannelType::Udp);
    // Reporting the jobs takes none of them off the queue.
    EXPECT_EQ(client.GetTransferCount(), 6u);
}



} // namespace
} // namespace ClientTest
