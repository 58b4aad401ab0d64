#pragma once

#include "core/common/rpc/packaged_result.h"
#include "core/common/rpc/protocol/control/session_messages.h"
#include "core/types/configuration/client_type.h"
#include "core/types/identifiers.h"
#include "core/types/network/bandwidth_bits_per_second.h"
#include "pal/diagnostics/non_copyable.h"
#include "pal/network/endpoint.h"
#include "pal/system/guid.h"
#include "pal/time/date_time_offset.h"

#include <boost/optional.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace Veltrane::Core::Client::Detail {

// The client end of one control channel: the TLS connection to the
// server's control port that carries every request of a session. It logs
// in by password or by connection ID, keeps what identifies the session,
// hands requests to its request processor, ends the session with
// closeController and opens it again after the channel was lost. It keeps
// no password.
//
// Its owner serialises the calls that change the state (open, close,
// reconnect, marking lost); requests may come from any thread and are sent
// one at a time. Each connection has a request processor of its own, so a
// closed client can be opened again.
class ControlChannelClient : private Pal::NonCopyable {
public:
    enum State : std::int32_t {
        Closed = 0,           // never opened, or closed
        Connected = 1,        // the last open succeeded
        TryingToReconnect = 2 // marked lost, or a reconnection failed
    };

    // How long a read of the control connection may wait for the server.
    static constexpr std::chrono::milliseconds DefaultReceiveTimeout{60000};

    // Closed. The time-out is only kept; receiveTimeout bounds every wait
    // for a response.
    ControlChannelClient(const Types::Identifiers::ClientApplicationID& applicationID,
                         const boost::optional<std::chrono::seconds>& timeout,
                         std::chrono::milliseconds receiveTimeout = DefaultReceiveTimeout);
    // Sends nothing; the connection is shut down and closed.
    ~ControlChannelClient();

    // Checks the arguments ("host", "username", then "port" above zero),
    // closes an open session and opens a new one.
    std::unique_ptr<Common::Rpc::Protocol::Control::AuthenticationResponse> Connect(
        const std::string& host, std::int32_t port, const std::string& username, const std::string& password,
        const boost::optional<Types::Identifiers::ConnectionID>& connectionID,
        Types::Configuration::ClientType clientType);
    // Connects (TLS with the server verified or pinned), authenticates with
    // the connection ID when one is given and else with the password, and
    // keeps the session's values. A failure leaves state and values as they
    // were. A refused login fails with the server's message.
    std::unique_ptr<Common::Rpc::Protocol::Control::AuthenticationResponse> Open(
        const std::string& host, std::int32_t port, const std::string& username, const std::string& password,
        const boost::optional<Types::Identifiers::ConnectionID>& connectionID,
        Types::Configuration::ClientType clientType);
    // When not closed: sends closeController (its failures are swallowed),
    // shuts the connection down and clears the session's values.
    void Close();
    // Closed: fails with "Attempted to reconnect a closed control channel.".
    // Connected: nothing. Lost: drops the lost connection and logs in again
    // with the kept user name and connection ID; without a connection ID,
    // or when the server is not the one of the first login, or when the
    // open fails, the state stays lost and ControlChannelOfflineException
    // "Cannot reestablish the Control Channel connection." is thrown.
    void Reconnect();
    void MarkLost();

    // "Closed, not connected or trying to reconnect." when closed.
    void EnsureConnected() const;
    // "Not currently connected to Veltrane as an administrative user."
    void EnsureAdministrator() const;

    // One request, whose response must carry its message ID; failures of
    // the connection are Pal::Network::SslStreamException, also when a lost
    // connection was dropped and not reopened. Fails with "Service stopped:
    // RpcRequestProcessor" when closed.
    Common::Rpc::PackagedResult SendRequest(std::string&& requestText, const Pal::Guid& messageID);
    // setDynamicBandwidth: the server's side of the running transfer takes
    // the limit; none is no limit.
    void SetDynamicBandwidth(const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit);

    State GetState() const;
    bool IsClosed() const;
    bool IsTryingToReconnect() const;
    // The values of the last login; false or empty when closed.
    bool IsAdministrator() const;
    bool IsReadOnly() const;
    boost::optional<Types::Identifiers::ServerApplicationID> GetVeltraneID() const;
    boost::optional<Types::Identifiers::SessionID> GetSessionID() const;
    boost::optional<Types::Identifiers::ConnectionID> GetConnectionID() const;
    std::string GetHost() const;
    std::string GetUsername() const;
    boost::optional<Pal::Time::DateTimeOffset> GetConnectionTime() const;
    boost::optional<std::chrono::seconds> GetTimeout() const;
    // The connection's ends while it is connected.
    boost::optional<Pal::Network::Endpoint> GetLocalEndpoint() const;
    boost::optional<Pal::Network::Endpoint> GetRemoteEndpoint() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Veltrane::Core::Client::Detail
