/*
 * Keeps one authenticated TLS control channel to a server, sends requests over it and logs in
 * again after a loss. A login runs on a new connection before that connection becomes current;
 * only then are it and the session data swapped in under one mutex. Requests take a shared copy of
 * the current connection and use it outside that lock, so a slow exchange does not hold up the
 * getters. The state goes from Closed to Connected by a login, to TryingToReconnect by MarkLost,
 * and back by Reconnect, which does nothing while the state is still Connected.
 */
#include "core/client/control_channel_client.h"

#include "core/client/control_channel_offline_exception.h"
#include "core/client/rpc_exchange.h"
#include "core/client/rpc_request_processor.h"
#include "core/common/rpc/protocol/control/transfer_messages.h"
#include "core/common/rpc/secure_channel.h"
#include "core/common/rpc/version.h"
#include "pal/diagnostics/trace.h"
#include "pal/network/ssl_stream.h"
#include "pal/network/ssl_stream_exception.h"
#include "pal/threading/annotated_mutex.h"

#include <atomic>
#include <utility>

namespace Veltrane::Core::Client::Detail {

namespace Control = Common::Rpc::Protocol::Control;
using Control::AuthenticationResponse;

namespace {

// One TLS connection and the worker that alone reads and writes it. The
// worker is joined before the stream is shut down, and a connection that
// broke off mid-exchange is cut first, so that shutting it down waits for
// nothing the peer may never send.
struct Connection {
    // Members are initialised in declaration order: the endpoints are read from stream, because
    // tls has already been moved from, and the processor comes last, because its callbacks use
    // stream.
    explicit Connection(Pal::Network::SslStream&& tls)
        : stream(std::move(tls)),
          localEndpoint(stream.GetLocalEndpoint()),
          remoteEndpoint(stream.GetRemoteEndpoint()),
          processor([this](const std::string& text) { stream.Write(text); }, [this]() { return stream.Read(); })
    {
    }
    ~Connection()
    {
        // This body runs before any member is destroyed, so the interrupt comes ahead of the
        // processor's destruction and can end a read the worker is still blocked in.
        if (processor.IsOutOfStep())
            stream.Interrupt();
    }
    // The processor's callbacks hold this object's address, so it must stay where it was built; it
    // is created on the heap and shared by pointer.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Common::Rpc::PackagedResult Send(std::string&& text, const Pal::Guid& messageID)
    {
        return processor.Process(std::move(text), messageID);
    }

    Pal::Network::SslStream stream;
    // Taken at the start: only the worker may touch the stream.
    const boost::optional<Pal::Network::Endpoint> localEndpoint;
    const boost::optional<Pal::Network::Endpoint> remoteEndpoint;
    // Destroyed first.
    RpcRequestProcessor processor;
};

// What identifies the session of the last login.
struct Session {
    // Taken from the local clock when the login is installed, and renewed by each reconnect; empty
    // until the first login and again after Close.
    boost::optional<Pal::Time::DateTimeOffset> connectionTime;
    bool isAdministrator = false;
    bool isReadOnly = false;
    boost::optional<Types::Identifiers::ServerApplicationID> veltraneID;
    boost::optional<Types::Identifiers::SessionID> sessionID;
    boost::optional<Types::Identifiers::ConnectionID> connectionID;
    std::string host;
    // Empty means that no login is recorded. Reconnect checks this before it dereferences the
    // value.
    boost::optional<std::int32_t> port;
    std::string username;
    boost::optional<Types::Configuration::ClientType> clientType;
};

// The result of a login that is not yet current. If it is dropped before Install, its connection
// goes with it and the client's own state is untouched.
struct OpenedConnection {
    std::shared_ptr<Connection> connection;
    std::unique_ptr<AuthenticationResponse> response;
};

// Adapts a connection to the callable that Exchange takes. It holds only a reference, so the
// caller must keep the connection alive until the exchange has ended.
auto SenderOf(Connection& connection)
{
    return [&connection](std::string&& text, const Pal::Guid& messageID) {
        return connection.Send(std::move(text), messageID);
    };
}

// The detailed reason goes to the trace only; the caller gets one exception type with a fixed
// text, whichever step of the reconnect failed.
[[noreturn]] void ThrowCannotReconnect(const std::string& reason)
{
    if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
        Pal::Diagnostics::Trace(
            Pal::Diagnostics::TraceLevel::Warning, "Reconnecting the control channel failed: " + reason);
    throw ControlChannelOfflineException("Cannot reestablish the Control Channel connection.");
}

} // namespace

struct ControlChannelClient::Impl {
    Impl(const Types::Identifiers::ClientApplicationID& id, const boost::optional<std::chrono::seconds>& time,
         std::chrono::milliseconds receive)
        : applicationID(id), timeout(time), receiveTimeout(receive)
    {
    }

    // Connects and logs in without touching the mutex, the state or the session. If the exchange
    // throws, the new connection is destroyed on the way out and whatever was current stays so.
    OpenedConnection OpenConnection(const std::string& host, std::int32_t port, const std::string& username,
                                    const std::string& password,
                                    const boost::optional<Types::Identifiers::ConnectionID>& connectionID,
                                    Types::Configuration::ClientType clientType) const
    {
        OpenedConnection opened;
        // The timeout is passed as a count of milliseconds: a receiveTimeout of 30 seconds arrives
        // here as 30000.
        opened.connection = std::make_shared<Connection>(
            Common::Rpc::ConnectClientSslStream(host, port, static_cast<std::int64_t>(receiveTimeout.count())));
        Control::AuthenticationRequest request;
        request.username = username;
        // A connection ID takes the place of the password: when one is given, the password
        // argument is ignored and the field is sent empty.
        request.cleartextPassword = connectionID ? std::string() : password;
        request.softwareVersionText = Common::Rpc::GetProductVersionString();
        request.clientType = clientType;
        request.connectionID = connectionID;
        request.clientApplicationID = applicationID;
        opened.response = Exchange(SenderOf(*opened.connection), request, &Control::WriteAuthenticationRequest,
                                   &Control::ReadAuthenticationResponse);
        return opened;
    }

    // Makes the opened connection the current one; the one it replaces is
    // handed back, to be released outside the lock.
    std::shared_ptr<Connection> Install(OpenedConnection& opened, const std::string& host, std::int32_t port,
                                        const std::string& username, Types::Configuration::ClientType clientType)
    {
        const AuthenticationResponse& response = *opened.response;
        Pal::Threading::LockGuard lock(mutex);
        // After the swap, opened.connection holds the replaced connection, or null on a first
        // login. The response stays in opened, so the reference above remains valid and Open can
        // still return it.
        std::swap(connection, opened.connection);
        session.veltraneID = response.veltraneID;
        session.sessionID = response.sessionID;
        session.connectionID = response.connectionID;
        session.isAdministrator = response.isAdministrator;
        session.isReadOnly = response.isReadOnly;
        session.host = host;
        session.port = port;
        session.username = username;
        session.clientType = clientType;
        session.connectionTime = Pal::Time::DateTimeOffset::Now();
        // Set last and still under the lock, so a thread that reads Connected without the lock and
        // then takes it finds the new connection and session, not the old ones.
        state = Connected;
        return std::move(opened.connection);
    }

    // The returned copy keeps the connection alive even if Close or Reconnect takes it out of the
    // client meanwhile; the last holder destroys it. Null when there is no current connection.
    std::shared_ptr<Connection> CurrentConnection() const
    {
        Pal::Threading::LockGuard lock(mutex);
        return connection;
    }

    // Copies one field under the lock. Two calls in a row may straddle a Close or a new login, so
    // their values need not belong to the same session.
    template <typename Value>
    Value Read(Value Session::*field) const
    {
        Pal::Threading::LockGuard lock(mutex);
        return session.*field;
    }

    const Types::Identifiers::ClientApplicationID applicationID;
    const boost::optional<std::chrono::seconds> timeout;
    const std::chrono::milliseconds receiveTimeout;
    // Atomic because it is read, and by MarkLost also written, without the mutex.
    std::atomic<State> state{Closed};

    mutable Pal::Threading::Mutex mutex;
    std::shared_ptr<Connection> connection GUARDED_BY(mutex);
    Session session GUARDED_BY(mutex);
};

ControlChannelClient::ControlChannelClient(const Types::Identifiers::ClientApplicationID& applicationID,
                                           const boost::optional<std::chrono::seconds>& timeout,
                                           std::chrono::milliseconds receiveTimeout)
    : impl_(std::make_unique<Impl>(applicationID, timeout, receiveTimeout))
{
}

ControlChannelClient::~ControlChannelClient() = default;

std::unique_ptr<AuthenticationResponse> ControlChannelClient::Connect(
    const std::string& host, std::int32_t port, const std::string& username, const std::string& password,
    const boost::optional<Types::Identifiers::ConnectionID>& connectionID, Types::Configuration::ClientType clientType)
{
    // The arguments are checked before Close, so a bad one leaves the existing session running.
    // Port 0 is rejected, port 1 passes.
    Pal::ThrowIfEmpty(host, "host");
    Pal::ThrowIfEmpty(username, "username");
    if (port <= 0)
        Pal::ThrowRuntimeException("Object is not expected to be less than or equal to zero: port");
    // The old session ends before the new login is tried, so a failed login leaves the client
    // Closed rather than back on the former connection.
    Close();
    return Open(host, port, username, password, connectionID, clientType);
}

std::unique_ptr<AuthenticationResponse> ControlChannelClient::Open(
    const std::string& host, std::int32_t port, const std::string& username, const std::string& password,
    const boost::optional<Types::Identifiers::ConnectionID>& connectionID, Types::Configuration::ClientType clientType)
{
    OpenedConnection opened = impl_->OpenConnection(host, port, username, password, connectionID, clientType);
    std::shared_ptr<Connection> previous = impl_->Install(opened, host, port, username, clientType);
    // Released here, after Install has given up the lock, because destroying a connection joins
    // its worker and may take time.
    previous.reset();
    return std::move(opened.response);
}

// Ends the session in three steps: take the connection out under the lock, say goodbye to the
// server without the lock, then clear the session under the lock. Calling it when already Closed
// does nothing.
void ControlChannelClient::Close()
{
    if (impl_->state.load() == Closed)
        return;
    std::shared_ptr<Connection> connection;
    {
        Pal::Threading::LockGuard lock(impl_->mutex);
        // From here SendRequest finds no connection, so no new request can start on the one being
        // closed; calls that already hold a copy may still finish.
        std::swap(connection, impl_->connection);
    }
    if (connection) {
        // Telling the server is best effort. On a lost connection this exchange may well fail, and
        // the failure is only traced so that the local clean-up below still happens.
        try {
            Control::CloseControllerRequest request;
            Exchange(SenderOf(*connection), request, &Control::WriteCloseControllerRequest,
                     &Control::ReadCloseControllerResponse);
        } catch (const std::exception& e) {
            if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Detail))
                Pal::Diagnostics::Trace(
                    Pal::Diagnostics::TraceLevel::Detail, std::string("closeController failed: ") + e.what());
        }
        connection.reset();
    }
    Pal::Threading::LockGuard lock(impl_->mutex);
    // Resets what the getters return: the flags to false, the strings and optionals to empty. The
    // connection ID goes too, so a later login cannot resume this session from here.
    impl_->session = Session();
    impl_->state = Closed;
}

// Any failure after the state checks leaves the state at TryingToReconnect and the session as it
// was, so the call can be repeated.
void ControlChannelClient::Reconnect()
{
    const State state = impl_->state.load();
    if (state == Closed)
        Pal::ThrowRuntimeException("Attempted to reconnect a closed control channel.");
    if (state == Connected)
        return;
    // The lost connection goes first: what it might still deliver belongs
    // to no request, and the server's end of it is released.
    Session kept;
    std::shared_ptr<Connection> lost;
    {
        Pal::Threading::LockGuard lock(impl_->mutex);
        // A copy, because the login below runs without the lock and needs these values throughout.
        kept = impl_->session;
        std::swap(lost, impl_->connection);
    }
    if (lost) {
        // Interrupting acts on the stream itself, so it also reaches threads that still share this
        // connection; the reset only gives up this thread's share.
        lost->stream.Interrupt();
        lost.reset();
    }
    // Logging in again without a password needs the connection ID the
    // server gave; an empty password is never sent in its place.
    if (!kept.connectionID || !kept.port || !kept.clientType)
        ThrowCannotReconnect("the server gave no connection ID at login.");
    OpenedConnection opened;
    try {
        // The empty password is not used, since the connection ID was checked above. The login
        // reply may carry a new ID, which Install stores for the next reconnect.
        opened = impl_->OpenConnection(kept.host, *kept.port, kept.username, std::string(), kept.connectionID,
                                       *kept.clientType);
    } catch (const std::exception& e) {
        ThrowCannotReconnect(e.what());
    }
    // Whoever answers now at that address must be the server of the first
    // login, not another one that took its place.
    if (kept.veltraneID && opened.response->veltraneID != *kept.veltraneID)
        ThrowCannotReconnect("the server's ID changed from " + kept.veltraneID->ToString() + " to " +
                             opened.response->veltraneID.ToString() + ".");
    std::shared_ptr<Connection> previous = impl_->Install(opened, kept.host, *kept.port, kept.username,
                                                          *kept.clientType);
    previous.reset();
}

// Changes only the state. The connection stays in place until Reconnect or Close takes it out.
void ControlChannelClient::MarkLost()
{
    impl_->state = TryingToReconnect;
}

// Throws only in the Closed state; a channel that is trying to reconnect passes.
void ControlChannelClient::EnsureConnected() const
{
    if (impl_->state.load() == Closed)
        Pal::ThrowRuntimeException("Closed, not connected or trying to reconnect.");
}

void ControlChannelClient::EnsureAdministrator() const
{
    // Judged by the flag from the last login, which is kept while the channel is lost and is false
    // after Close.
    if (!IsAdministrator())
        Pal::ThrowRuntimeException("Not currently connected to Veltrane as an administrative user.");
}

Common::Rpc::PackagedResult ControlChannelClient::SendRequest(std::string&& requestText, const Pal::Guid& messageID)
{
    // The local copy keeps the connection alive for the whole exchange, even if another thread
    // closes the client.
    std::shared_ptr<Connection> connection = impl_->CurrentConnection();
    if (!connection) {
        // The exception type tells the two cases apart: a lost channel is reported as a stream
        // failure, like a break in the network, and a closed one as a plain runtime error.
        if (impl_->state.load() == TryingToReconnect)
            throw Pal::Network::SslStreamException("The control channel is lost and not reconnected.");
        Pal::ThrowRuntimeException("Service stopped: RpcRequestProcessor");
    }
    return connection->Send(std::move(requestText), messageID);
}

void ControlChannelClient::SetDynamicBandwidth(const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit)
{
    Control::SetDynamicBandwidthRequest request;
    request.bandwidthLimit = limit;
    // Goes through SendRequest and so uses whichever connection is current, unlike the login and
    // close exchanges, which are tied to one particular connection.
    Exchange([this](std::string&& text, const Pal::Guid& messageID) { return SendRequest(std::move(text), messageID); },
             request, &Control::WriteSetDynamicBandwidthRequest, &Control::ReadSetDynamicBandwidthResponse);
}

ControlChannelClient::State ControlChannelClient::GetState() const
{
    return impl_->state.load();
}

bool ControlChannelClient::IsClosed() const
{
    return GetState() == Closed;
}

bool ControlChannelClient::IsTryingToReconnect() const
{
    return GetState() == TryingToReconnect;
}

bool ControlChannelClient::IsAdministrator() const
{
    return impl_->Read(&Session::isAdministrator);
}

bool ControlChannelClient::IsReadOnly() const
{
    return impl_->Read(&Session::isReadOnly);
}

boost::optional<Types::Identifiers::ServerApplicationID> ControlChannelClient::GetVeltraneID() const
{
    return impl_->Read(&Session::veltraneID);
}

boost::optional<Types::Identifiers::SessionID> ControlChannelClient::GetSessionID() const
{
    return impl_->Read(&Session::sessionID);
}

boost::optional<Types::Identifiers::ConnectionID> ControlChannelClient::GetConnectionID() const
{
    return impl_->Read(&Session::connectionID);
}

std::string ControlChannelClient::GetHost() const
{
    return impl_->Read(&Session::host);
}

std::string ControlChannelClient::GetUsername() const
{
    return impl_->Read(&Session::username);
}

boost::optional<Pal::Time::DateTimeOffset> ControlChannelClient::GetConnectionTime() const
{
    return impl_->Read(&Session::connectionTime);
}

boost::optional<std::chrono::seconds> ControlChannelClient::GetTimeout() const
{
    // Fixed at construction, so it needs no lock and survives Close.
    return impl_->timeout;
}

boost::optional<Pal::Network::Endpoint> ControlChannelClient::GetLocalEndpoint() const
{
    std::shared_ptr<Connection> connection = impl_->CurrentConnection();
    // The endpoints are constants captured at connect time, so reading them never touches the
    // stream the worker is using. The result is none after Close and while Reconnect has no
    // connection installed.
    return connection ? connection->localEndpoint : boost::none;
}

boost::optional<Pal::Network::Endpoint> ControlChannelClient::GetRemoteEndpoint() const
{
    std::shared_ptr<Connection> connection = impl_->CurrentConnection();
    return connection ? connection->remoteEndpoint : boost::none;
}

} // namespace Veltrane::Core::Client::Detail
