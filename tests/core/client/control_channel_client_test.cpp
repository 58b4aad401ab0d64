/*
 * Drives a ControlChannelClient against a ScriptedServer in the same process, through login,
 * requests, loss of the connection, reconnecting and closing. A test scripts the server's reply to
 * a message by name, acts on the client, then checks both the client's state and the messages the
 * server recorded. Counting those messages shows when the client refused a request by itself
 * instead of sending it. After a broken request the connection stays unusable until MarkLost and
 * Reconnect are called, in that order.
 */
#include "core/client/control_channel_client.h"

#include "client_test_support.h"
#include "core/client/control_channel_offline_exception.h"
#include "pal/network/ssl_stream_exception.h"
#include "scripted_server.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace ClientTest {
namespace {

using Client::Detail::ControlChannelClient;
using TestSupport::FailureOf;

// Bounds how long the stalled request test waits for an answer that is being held back.
constexpr auto ShortReceiveTimeout = std::chrono::milliseconds(1500);

// The base class sets up the private network and the pin folder before the members here are built,
// so both are in place before a test opens a connection.
class ControlChannelClientTest : public ClientTestBase {
protected:
    std::unique_ptr<Control::AuthenticationResponse> Connect(ControlChannelClient& client,
                                                             const std::string& password = "secret")
    {
        // No connection ID is passed, so this is a login by password.
        return client.Connect("127.0.0.1", ControlPort, "user", password, boost::none, ClientType::TransferClient);
    }

    // A request the scripted server answers as told.
    void SendGetMountPoints(ControlChannelClient& client)
    {
        Control::GetMountPointsRequest request;
        // Must come before the request is written and sent: it sets the message ID, which goes
        // into the text and is dereferenced for SendRequest. The client needs that ID to tell
        // whether an answer belongs to this request.
        Control::SetNewRequestHeader(request);
        client.SendRequest(Control::WriteGetMountPointsRequest(request), *request.messageID);
    }

    Ids::ClientApplicationID applicationID_ = Ids::ClientApplicationID::NewID();
};

// A well-formed answer with no mount points. It is built from the incoming message, because the
// client rejects an answer whose message ID is not that of its request.
Reply MountPointsAnswer(const tinyxml2::XMLElement* message)
{
    return Reply::With(Answer(message, Control::GetMountPointsResponse(), &Control::WriteGetMountPointsResponse));
}

TEST_F(ControlChannelClientTest, ChecksItsArgumentsBeforeConnecting)
{
    ScriptedServer server;
    ControlChannelClient client(applicationID_, boost::none);
    struct Case {
        std::string host;
        std::int32_t port;
        std::string username;
        std::string failure;
    };
    // Each case spoils one argument and leaves the others valid, so the failure can only come from
    // that argument. Zero and -1 share one message, as the port must be greater than zero.
    for (const Case& c : std::vector<Case>{
             {"", ControlPort, "user", "Object is not expected to be empty: host"},
             {"127.0.0.1", ControlPort, "", "Object is not expected to be empty: username"},
             {"127.0.0.1", 0, "user", "Object is not expected to be less than or equal to zero: port"},
             {"127.0.0.1", -1, "user", "Object is not expected to be less than or equal to zero: port"},
         }) {
        EXPECT_EQ(FailureOf([&] {
                      client.Connect(c.host, c.port, c.username, "secret", boost::none, ClientType::TransferClient);
                  }),
                  c.failure);
    }
    // A server is running and would have recorded a login, so an empty list shows that the
    // arguments were refused before a request went out.
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(client.IsClosed());
}

TEST_F(ControlChannelClientTest, LogsInWithThePasswordAndKeepsTheSession)
{
    ScriptedServer server;
    // The 60 seconds are read back through GetTimeout below. This is a separate argument from the
    // receive time-out that the stalled request test passes third.
    ControlChannelClient client(applicationID_, std::chrono::seconds(60));
    const auto response = Connect(client);

    EXPECT_EQ(client.GetState(), ControlChannelClient::Connected);
    // The session ID is compared with the server's record and with the returned response, so the
    // client, the server and the caller must agree on it.
    EXPECT_EQ(client.GetSessionID(), boost::make_optional(server.LastSessionID()));
    EXPECT_EQ(client.GetSessionID(), boost::make_optional(response->sessionID));
    EXPECT_EQ(client.GetVeltraneID(), boost::make_optional(server.GetVeltraneID()));
    EXPECT_EQ(client.GetConnectionID(), boost::make_optional(server.GetConnectionID()));
    EXPECT_TRUE(client.IsAdministrator());
    EXPECT_EQ(client.GetHost(), "127.0.0.1");
    EXPECT_EQ(client.GetUsername(), "user");
    EXPECT_TRUE(client.GetConnectionTime());
    EXPECT_EQ(client.GetRemoteEndpoint()->ToString(), "127.0.0.1:30303");
    EXPECT_TRUE(client.GetTimeout() == std::chrono::seconds(60));

    // Checks the login as it was sent. With at(0), a login that was not recorded throws instead of
    // reading past the end.
    const std::string login = server.TextsOf(Control::MessageNames::Authentication).at(0);
    tinyxml2::XMLDocument document;
    // The element belongs to the document, so the document has to stay alive while the attributes
    // are read.
    const tinyxml2::XMLElement* message = Veltrane::Core::Common::Rpc::ParseRequestPayload(login, &document);
    EXPECT_STREQ(message->Attribute("softwareVersion"), "7.7.0");
    EXPECT_STREQ(message->Attribute("cleartextPassword"), "secret");
    EXPECT_STREQ(message->Attribute("clientType"), "1");
    EXPECT_STREQ(message->Attribute("clientApplicationID"), applicationID_.ToString().c_str());
    // A null pointer means the attribute is absent altogether, not present and empty.
    EXPECT_EQ(message->Attribute("connectionID"), nullptr);

    // Closing sends one more message, closeController, and clears what the login had set: session,
    // server ID, administrator flag, host and endpoint.
    client.Close();
    EXPECT_TRUE(client.IsClosed());
    EXPECT_FALSE(client.GetSessionID());
    EXPECT_FALSE(client.GetVeltraneID());
    EXPECT_FALSE(client.IsAdministrator());
    EXPECT_EQ(client.GetHost(), "");
    EXPECT_FALSE(client.GetRemoteEndpoint());
    EXPECT_EQ(server.RequestNames(), (std::vector<std::string>{"authentication", "closeController"}));
}

TEST_F(ControlChannelClientTest, LogsInWithTheConnectionIDAndNoPassword)
{
    ScriptedServer server;
    ControlChannelClient client(applicationID_, boost::none);
    // A password is passed on purpose: the connection ID takes precedence, and the login must go
    // out with an empty password attribute.
    client.Connect("127.0.0.1", ControlPort, "user", "ignored", server.GetConnectionID(), ClientType::TransferClient);
    tinyxml2::XMLDocument document;
    const tinyxml2::XMLElement* message = Veltrane::Core::Common::Rpc::ParseRequestPayload(
        server.TextsOf(Control::MessageNames::Authentication).at(0), &document);
    EXPECT_STREQ(message->Attribute("cleartextPassword"), "");
    EXPECT_STREQ(message->Attribute("connectionID"), server.GetConnectionID().ToString().c_str());
}




// Ties the expectation to ControlChannelOfflineException, so that a failure of another type with
// the same text does not pass.
std::string OfflineFailureOf(const std::function<void()>& action)
{
    return TestSupport::FailureOfKind<Client::ControlChannelOfflineException>("control-channel-offline failure",
                                                                              action);
}


TEST_F(ControlChannelClientTest, WithoutAConnectionIDAReconnectFailsWithoutSendingAnything)
{
    LoginSettings settings;
    // Without a connection ID from the first login, the client has nothing with which to resume
    // the session.
    settings.givesConnectionID = false;
    ScriptedServer server(settings);
    ControlChannelClient client(applicationID_, boost::none);
    Connect(client);
    server.DropConnection();
    // Dropping the connection on the server's side is not enough for the test; the client is told
    // of the loss explicitly before it is asked to reconnect.
    client.MarkLost();
    EXPECT_EQ(OfflineFailureOf([&] { client.Reconnect(); }), "Cannot reestablish the Control Channel connection.");
    // The one login counted is that of Connect. A second would mean that Reconnect had tried the
    // server before giving up.
    EXPECT_EQ(server.CountOf(Control::MessageNames::Authentication), 1u);
}


TEST_F(ControlChannelClientTest, ReconnectingAClosedChannelIsRefused)
{
    // No server is needed, as a channel that was not connected counts as closed and the three
    // calls fail on the client's own state.
    ControlChannelClient client(applicationID_, boost::none);
    EXPECT_EQ(FailureOf([&] { client.Reconnect(); }), "Attempted to reconnect a closed control channel.");
    EXPECT_EQ(FailureOf([&] { client.EnsureConnected(); }), "Closed, not connected or trying to reconnect.");
    EXPECT_EQ(FailureOf([&] { client.EnsureAdministrator(); }),
              "Not currently connected to Veltrane as an administrative user.");
}

TEST_F(ControlChannelClientTest, ClosingABrokenChannelStillClosesIt)
{
    ScriptedServer server;
    // Replaces the answer to closeController with a dropped connection, so the goodbye fails
    // halfway.
    server.On(Control::MessageNames::CloseController, [](const tinyxml2::XMLElement*) { return Reply::Drop(); });
    ControlChannelClient client(applicationID_, boost::none);
    Connect(client);
    // The failed goodbye must not reach the caller, and the session must be forgotten all the
    // same. Otherwise a client whose server had gone away could not be closed.
    EXPECT_NO_THROW(client.Close());
    EXPECT_TRUE(client.IsClosed());
    EXPECT_FALSE(client.GetSessionID());
}

// A server that does not answer: the read gives up after the receive
// time-out, and the connection is not used again, so the answer, should it
// come late, is never taken for that of the next request.
TEST_F(ControlChannelClientTest, AStalledRequestFailsAndItsLateAnswerIsNeverRead)
{
    ScriptedServer server;
    ControlChannelClient client(applicationID_, boost::none, ShortReceiveTimeout);
    Connect(client);
    // Scripted only after the login. The answer is valid but held back until Release, so the first
    // request runs into the 1500 ms time-out.
    server.On(Control::MessageNames::GetMountPoints, [&](const tinyxml2::XMLElement* message) {
        return Reply::Stall(
            Answer(message, Control::GetMountPointsResponse(), &Control::WriteGetMountPointsResponse));
    });
    EXPECT_EQ(FailureOf([&] { SendGetMountPoints(client); }), "SSL Read failure.");
    // Lets the late answer go. If the client read on from the same connection, it could take this
    // answer for that of the next request.
    server.Release();
    // From here the server would answer at once, so the next failure can only be the client's own
    // refusal.
    server.On(Control::MessageNames::GetMountPoints, MountPointsAnswer);
    EXPECT_EQ(FailureOf([&] { SendGetMountPoints(client); }),
              "The control connection broke off in an earlier request and is not used again.");
    // Still one, the stalled request: the second was refused before it was sent.
    EXPECT_EQ(server.CountOf(Control::MessageNames::GetMountPoints), 1u);

    // The way back into use: marking the connection as lost allows a reconnect, and the same
    // request then succeeds on the new connection.
    client.MarkLost();
    client.Reconnect();
    EXPECT_NO_THROW(SendGetMountPoints(client));
}

TEST_F(ControlChannelClientTest, AnAnswerCutIntoPiecesIsReadWhole)
{
    ScriptedServer server;
    server.On(Control::MessageNames::GetMountPoints, [](const tinyxml2::XMLElement* message) {
        Control::GetMountPointsResponse response;
        response.mountPoints.emplace_back("share", "share", "/srv/share");
        const std::string text = Answer(message, std::move(response), &Control::WriteGetMountPointsResponse);
        const std::size_t end = text.find("</data>");
        // The cuts fall at awkward places: two characters past "<data ", inside what follows the
        // tag name; in the middle of the text; and after "</d", inside the closing tag. A reader
        // that took one received piece for a whole message, or looked for the closing tag in a
        // single piece, would fail.
        return Reply::InPieces(text, {text.find("<data ") + 8, text.size() / 2, end + 3});
    });
    ControlChannelClient client(applicationID_, boost::none);
    Connect(client);
    Control::GetMountPointsRequest request;
    Control::SetNewRequestHeader(request);
    // Sent by hand rather than through SendGetMountPoints, which discards the result, because the
    // content must be checked too.
    const auto result = client.SendRequest(Control::WriteGetMountPointsRequest(request), *request.messageID);
    const auto response = Control::ReadGetMountPointsResponse(result.GetPayload());
    // ASSERT, since the next line reads element 0 and must not run on an empty list.
    ASSERT_EQ(response->mountPoints.size(), 1u);
    EXPECT_EQ(response->mountPoints[0].GetFullPath(), "/srv/share");
}

TEST_F(ControlChannelClientTest, AnAnswerToAnotherRequestBreaksTheConnection)
{
    ScriptedServer server;
    server.On(Control::MessageNames::GetMountPoints, [](const tinyxml2::XMLElement*) {
        Control::GetMountPointsResponse response;
        // A fresh ID that cannot match the request. The rest of the answer is well formed, so the
        // ID alone causes the failure.
        response.messageID = Pal::Guid::NewGuid();
        response.softwareVersion = Veltrane::Core::Common::Rpc::GetCurrentSoftwareVersion();
        return Reply::With(Control::WriteGetMountPointsResponse(response));
    });
    ControlChannelClient client(applicationID_, boost::none);
    Connect(client);
    const std::string failure = FailureOf([&] { SendGetMountPoints(client); });
    // Only the start is compared, because the IDs after it differ from run to run; rfind from
    // position 0 returns 0 only when the text begins with the prefix.
    EXPECT_EQ(failure.rfind("Response to another request: expected messageID ", 0), 0u) << failure;
    server.On(Control::MessageNames::GetMountPoints, MountPointsAnswer);
    // The server would now answer correctly, yet the client refuses: after a mismatched answer it
    // can no longer tell which answer belongs to which request. The count of one below shows that
    // nothing was sent.
    EXPECT_THROW(SendGetMountPoints(client), Pal::Network::SslStreamException);
    EXPECT_EQ(server.CountOf(Control::MessageNames::GetMountPoints), 1u);
}

TEST_F(ControlChannelClientTest, SendsTheDynamicBandwidthOnlyWhenALimitIsGiven)
{
    ScriptedServer server;
    server.On(Control::MessageNames::SetDynamicBandwidth, [](const tinyxml2::XMLElement* message) {
        return Reply::With(
            Answer(message, Control::SetDynamicBandwidthResponse(), &Control::WriteSetDynamicBandwidthResponse));
    });
    ControlChannelClient client(applicationID_, boost::none);
    Connect(client);
    client.SetDynamicBandwidth(Veltrane::Core::Types::Network::BandwidthBitsPerSecond(5000000));
    // No limit is still sent as a request, so two texts are expected. The attribute is left out
    // rather than written as zero or empty, while 5000000 appears as plain digits.
    client.SetDynamicBandwidth(boost::none);
    const auto texts = server.TextsOf(Control::MessageNames::SetDynamicBandwidth);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("bandwidthLimit=\"5000000\""), std::string::npos) << texts[0];
    EXPECT_EQ(texts[1].find("bandwidthLimit"), std::string::npos) << texts[1];
}

} // namespace
} // namespace ClientTest
