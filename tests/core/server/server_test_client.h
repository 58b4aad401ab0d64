#pragma once

// The client side of the server's tests: a control connection that speaks
// through the landed RPC writers and readers, as the client core does.

#include "core/common/rpc/message_reader.h"
#include "core/common/rpc/packaged_result.h"
#include "core/common/rpc/protocol/control/control_messages.h"
#include "core/types/configuration/client_type.h"
#include "pal/network/ssl_stream.h"
#include "support/test_server_host.h"
#include "support/tls_test_support.h"

#include <memory>
#include <string>

namespace ServerTest {

namespace Control = Veltrane::Core::Common::Rpc::Protocol::Control;
namespace Rpc = Veltrane::Core::Common::Rpc;
namespace Types = Veltrane::Core::Types;

constexpr int ControlPort = 30303;
constexpr int TcpDataPort = 30304;
constexpr int UdpDataPort = 5001;

// One TLS control connection to the server on loopback.
class ControlConnection {
public:
    explicit ControlConnection(const std::string& host = "127.0.0.1")
        : stream_(NetworkTest::ConnectClient(ControlPort, host))
    {
    }
    explicit ControlConnection(Pal::Network::SslStream&& stream) : stream_(std::move(stream)) {}

    void Send(const std::string& text) { stream_.Write(text); }
    std::string Receive() { return Rpc::ReadEntireXmlMessage(stream_); }
    std::string Exchange(const std::string& text)
    {
        Send(text);
        return Receive();
    }
    // A request written by the landed writer; the response read by the
    // landed reader (an exception response throws its message).
    template <typename Reader>
    auto Call(const std::string& request, Reader&& reader)
    {
        Rpc::PackagedResult result(Exchange(request));
        return reader(result.GetPayload());
    }

    Pal::Network::SslStream& Stream() { return stream_; }

private:
    Pal::Network::SslStream stream_;
};

inline Control::AuthenticationRequest MakeLogin(const TestSupport::TestUser& user,
                                                Types::Configuration::ClientType clientType =
                                                    Types::Configuration::ClientType::TransferClient)
{
    Control::AuthenticationRequest request;
    Control::SetNewRequestHeader(request);
    request.username = user.name;
    request.cleartextPassword = user.password;
    request.softwareVersionText = Rpc::GetProductVersionString();
    request.clientType = clientType;
    request.clientApplicationID = Types::Identifiers::ClientApplicationID::NewID();
    return request;
}

inline std::unique_ptr<Control::AuthenticationResponse> Login(ControlConnection& connection,
                                                              const Control::AuthenticationRequest& request)
{
    return connection.Call(Control::WriteAuthenticationRequest(request), Control::ReadAuthenticationResponse);
}

inline std::unique_ptr<Control::AuthenticationResponse> Login(ControlConnection& connection,
                                                              const TestSupport::TestUser& user)
{
    return Login(connection, MakeLogin(user));
}

// A request structure with a fresh header.
template <typename Request>
Request NewRequest()
{
    Request request;
    Control::SetNewRequestHeader(request);
    return request;
}

} // namespace ServerTest
