/*
 * Wraps one socket descriptor together with its settings and endpoints. Non-blocking mode, linger
 * and no-delay are stored and applied by Open, which Connect and Listen call when there is no
 * descriptor yet. Connect gives a connected socket; Listen gives a bound one, whose Accept returns
 * connected sockets with the same stored settings. Read and Write share ReadRaw and WriteRaw and
 * differ in how they report failure: by a throw or through a NetworkError. The state sits behind
 * impl_, which is null after a move.
 */
#include "pal/network/socket.h"

#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/network/host_lookup.h"
#include "pal/network/io_vector.h"
#include "pal/network/network_error.h"
#include "pal/network/socket_address.h"
#include "pal/network/socket_functions.h"
#include "pal/network/socket_select.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace Pal::Network {

namespace {

constexpr int InfiniBandAddressFamily = 27;
// The number of connections that may queue up for Accept; Linux caps it at its own system-wide
// limit.
constexpr int ListenBacklog = 128;

void TraceSocket(int level, const std::string& text)
{
    if (Pal::Diagnostics::IsTraceEnabled(level))
        Pal::Diagnostics::Trace(level, text);
}

[[noreturn]] void ThrowConnectFailed(const std::string& host, int port, const std::string& errorText)
{
    auto message = Pal::MessageStream();
    message << "Connect to '" << host << " :" << port << " ' failed: " << errorText;
    Pal::ThrowRuntimeException(message);
}

int BufferSizeInForce(const Socket& socket, bool receive, const char* failure)
{
    int size = 0;
    if (!socket.GetBufferSize(receive, &size)) {
        auto message = Pal::MessageStream();
        message << failure << NetworkUtilities::LastErrorText();
        Pal::ThrowRuntimeException(message);
    }
    return size;
}

// The local side of a connected descriptor as dotted address and port.
bool LocalEndpointOf(int descriptor, Endpoint* endpoint)
{
    sockaddr_in local = {};
    socklen_t length = sizeof(local);
    // On failure the output stays untouched. Both Connect overloads ignore the result, so a
    // connection does not fail for want of its local address.
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return false;
    *endpoint = Endpoint(NetworkUtilities::Ipv4AddressToText(local.sin_addr.s_addr), ntohs(local.sin_port));
    return true;
}

// The setters' passes; a grant below the request is traced, none at all
// throws.
void SetBufferSizeOrThrow(Socket& socket, bool receive, int requested, int* granted)
{
    Pal::ThrowIfNull(granted, "granted");
    // A request below 1 means no change: neither the socket nor *granted is touched.
    if (requested < 1)
        return;
    // Starting at 0 makes a size that was never written count as no grant. The result of the next
    // call is not needed, because the size in force tells a full, a partial and a missing grant
    // apart.
    int inForce = 0;
    socket.TrySetBufferSize(receive, requested, &inForce);
    if (inForce < 1) {
        auto message = Pal::MessageStream();
        message << (receive ? "Set receive buffer size failed, size: " : "Set send buffer size failed, size: ")
                << requested;
        Pal::ThrowRuntimeException(message);
    }
    *granted = inForce;
    if (inForce < requested && Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning)) {
        Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning,
            std::string(receive ? "Socket receive" : "Socket send") + " buffer size " + std::to_string(requested)
                + " requested, " + std::to_string(inForce) + " granted");
    }
}

} // namespace

// The settings live beside the descriptor, so they can be chosen before there is one. Impl has no
// destructor that closes the descriptor; Socket has to do that.
struct Socket::Impl {
    int descriptor = -1;
    SocketProtocol protocol = SocketProtocol::Tcp;
    bool connected = false;
    bool bound = false;
    bool nonBlocking = false;
    // In seconds; a negative value switches lingering off.
    std::int64_t linger = 3;
    bool noDelay = false;
    // The endpoint given to Listen, or what getsockname reports after a connect; an accepted
    // socket copies the listener's.
    Endpoint localEndpoint;
    Endpoint remoteEndpoint;
};

Socket::Socket()
    : impl_(std::make_unique<Impl>())
{
}

// Used by Accept to wrap a state that already holds its descriptor.
Socket::Socket(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl))
{
}

Socket::~Socket()
{
    // Works for a moved-from socket too, because Close starts with IsValid, which tests impl_ for
    // null.
    Close();
}

Socket::Socket(Socket&& other) noexcept = default;

Socket& Socket::operator=(Socket&& other) noexcept
{
    // Without this test, a move to itself would close the socket's own descriptor. The old
    // descriptor must be closed before impl_ is replaced, or it would leak.
    if (this != &other) {
        Close();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

void Socket::SetProtocol(SocketProtocol protocol)
{
    // Open picks the address family and socket type from the protocol, so it is fixed once a
    // descriptor exists.
    if (impl_->descriptor >= 0)
        Pal::ThrowRuntimeException("Unable to set protocol on established socket");
    impl_->protocol = protocol;
}

SocketProtocol Socket::GetProtocol() const
{
    return impl_->protocol;
}

void Socket::SetNonBlocking(bool on)
{
    // Stored in either case: Open applies it to a later descriptor, and Accept hands it on to new
    // sockets.
    impl_->nonBlocking = on;
    if (impl_->descriptor >= 0)
        SocketNonBlocking(impl_->descriptor, on);
}

bool Socket::IsNonBlocking() const
{
    return impl_->nonBlocking;
}

void Socket::SetLinger(std::int64_t seconds)
{
    // Tests the protocol as it is now, so SetProtocol must come first. For other protocols the
    // stored value stays as it was.
    if (impl_->protocol != SocketProtocol::Tcp) {
        TraceSocket(Pal::Diagnostics::TraceLevel::Info, "Unable to set linger timeout on non-TCP socket");
        return;
    }
    impl_->linger = seconds;
    // The sign is the switch: 3 passes true and 3, while -1 passes false and -1.
    if (impl_->descriptor >= 0)
        SocketLinger(impl_->descriptor, seconds >= 0, seconds);
}

std::int64_t Socket::GetLinger() const
{
    return impl_->linger;
}

void Socket::SetNoDelay(bool on)
{
    if (impl_->protocol != SocketProtocol::Tcp) {
        TraceSocket(Pal::Diagnostics::TraceLevel::Info, "Unable to set TCP_NODELAY on non-TCP socket");
        return;
    }
    // Kept even if setsockopt fails below, which is only traced; GetNoDelay therefore reports the
    // request rather than the system's state.
    impl_->noDelay = on;
    if (impl_->descriptor < 0)
        return;
    const int value = on ? 1 : 0;
    if (setsockopt(impl_->descriptor, IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value)) != 0)
        TraceSocket(Pal::Diagnostics::TraceLevel::Warning, "setsockopt(TCP_NODELAY, " + std::to_string(value) + ")");
}

bool Socket::GetNoDelay() const
{
    return impl_->noDelay;
}

bool Socket::SetCork(bool on)
{
    // Cork is not stored for a later Open, unlike linger and no-delay, so it needs an open
    // descriptor.
    if (!IsValid())
        Pal::ThrowRuntimeException("Cannot set cork on invalid socket");
    return SocketCork(impl_->descriptor, on);
}

void Socket::SetSendBufferSize(int requested, int* granted)
{
    if (!IsValid())
        Pal::ThrowRuntimeException("Set send buffers size on invalid socket");
    SetBufferSizeOrThrow(*this, false, requested, granted);
}

void Socket::SetReceiveBufferSize(int requested, int* granted)
{
    if (!IsValid())
        Pal::ThrowRuntimeException("Cannot set receive buffer size on invalid socket");
    SetBufferSizeOrThrow(*this, true, requested, granted);
}

bool Socket::TrySetBufferSize(bool receive, int requested, int* granted)
{
    Pal::ThrowIfNull(granted, "granted");
    int request = requested;
    // Halves the request for as long as the system refuses it: 100000, then 50000, then 25000. If
    // 25000 is accepted and in force, the result is true although less than the first request was
    // granted. Callers that care must compare *granted with their own number, as
    // SetBufferSizeOrThrow does.
    for (;;) {
        const bool accepted = SetBufferSize(receive, request);
        // Read back even after a refusal, since the size already in force may satisfy the request.
        GetBufferSize(receive, granted);
        if (*granted >= request)
            return true;
        // A size the system accepted but capped will not grow by asking for
        // less; only a refusal is worth a smaller request.
        if (accepted || request < 2)
            return false;
        request /= 2;
    }
}

bool Socket::SetBufferSize(bool receive, int size)
{
    if (!IsValid())
        return false;
    return setsockopt(impl_->descriptor, SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF, &size, sizeof(size)) == 0;
}

bool Socket::GetBufferSize(bool receive, int* size) const
{
    if (!IsValid())
        return false;
    return SocketReadBufferSize(impl_->descriptor, receive, size);
}

int Socket::GetSendBufferSize() const
{
    return BufferSizeInForce(*this, false, "Get Send Buffer size failed: ");
}

int Socket::GetReceiveBufferSize() const
{
    return BufferSizeInForce(*this, true, "Get Receive Buffer size failed: ");
}

void Socket::SetReceiveTimeout(std::int64_t milliseconds)
{
    if (!SocketSetReceiveTimeout(GetDescriptor(), milliseconds))
        Pal::ThrowRuntimeException("Cannot set socket receive timeout");
}

std::int64_t Socket::GetReceiveTimeout() const
{
    std::int64_t timeout = 0;
    if (!SocketGetReceiveTimeout(GetDescriptor(), &timeout))
        Pal::ThrowRuntimeException("Cannot get socket receive timeout");
    return timeout;
}

void Socket::SetSendTimeout(std::int64_t milliseconds)
{
    if (!SocketSetSendTimeout(GetDescriptor(), milliseconds))
        Pal::ThrowRuntimeException("Cannot set socket send timeout");
}

std::int64_t Socket::GetSendTimeout() const
{
    std::int64_t timeout = 0;
    if (!SocketGetSendTimeout(GetDescriptor(), &timeout))
        Pal::ThrowRuntimeException("Cannot get socket send timeout");
    return timeout;
}

bool Socket::IsValid() const
{
    return impl_ != nullptr && impl_->descriptor >= 0;
}

bool Socket::IsConnected() const
{
    return impl_ != nullptr && impl_->connected;
}

bool Socket::IsBound() const
{
    return impl_ != nullptr && impl_->bound;
}

int Socket::GetDescriptor() const
{
    // The time-out, poll and vector calls pass this value on without testing it, so a moved-from
    // socket gives them -1 rather than a null access.
    return impl_ != nullptr ? impl_->descriptor : -1;
}

const Endpoint& Socket::GetLocalEndpoint() const
{
    // Needs a socket that has not been moved from, as impl_ is used without a test; the same holds
    // for the remote endpoint.
    return impl_->localEndpoint;
}

const Endpoint& Socket::GetRemoteEndpoint() const
{
    return impl_->remoteEndpoint;
}

std::string Socket::ToString() const
{
    if (!IsValid())
        return "Invalid socket";
    return "Socket: " + std::to_string(impl_->descriptor) + ", LocalAddress: " + impl_->localEndpoint.ToString() +
           ", RemoteAddress: " + impl_->remoteEndpoint.ToString();
}

void Socket::Open()
{
    Impl& state = *impl_;
    // Written straight to the field because SetLinger ignores non-TCP sockets. It must happen
    // before SocketCreate, which takes the value.
    if (state.protocol == SocketProtocol::Udp)
        state.linger = -1;
    const int domain = state.protocol == SocketProtocol::InfiniBand ? InfiniBandAddressFamily : AF_INET;
    // InfiniBand uses a stream socket like TCP; the two differ in the address family alone.
    const int type = state.protocol == SocketProtocol::Udp ? SOCK_DGRAM : SOCK_STREAM;
    state.descriptor = SocketCreate(domain, type, 0, state.linger);
    if (state.descriptor < 0)
        Pal::ThrowRuntimeException("Socket open failed.");
    SocketNonBlocking(state.descriptor, state.nonBlocking);
    if (state.protocol == SocketProtocol::Tcp) {
        // The stored values go through the setters once more to reach the new descriptor, so
        // state.descriptor must be set by now.
        SetLinger(state.linger);
        SetNoDelay(state.noDelay);
    }
}

void Socket::Connect(const std::string& host, int port, std::int64_t timeoutSeconds)
{
    if (impl_->bound)
        Pal::ThrowRuntimeException("Unable to connect on bound socket");
    // A connected socket returns at once, even if host or port differ from the current peer.
    if (impl_->connected)
        return;
    if (impl_->descriptor < 0)
        Open();
    if (!SocketConnect(impl_->descriptor, host, port, timeoutSeconds))
        ThrowConnectFailed(host, port, NetworkUtilities::LastErrorText());
    // Set only after success, so a failed attempt leaves IsConnected false and the remote endpoint
    // as it was.
    impl_->connected = true;
    impl_->remoteEndpoint = Endpoint(host, port);
    LocalEndpointOf(impl_->descriptor, &impl_->localEndpoint);
}

void Socket::Connect(const SocketAddress& address)
{
    if (impl_->connected)
        return;
    if (impl_->descriptor < 0)
        Open();
    // Read as an IPv4 address, so the overload suits that family only. Address and port are in
    // network byte order, hence ntohs, and are decoded up front because the error messages need
    // them too.
    const auto* target = reinterpret_cast<const sockaddr_in*>(address.Get());
    const std::string host = NetworkUtilities::Ipv4AddressToText(target->sin_addr.s_addr);
    const int port = ntohs(target->sin_port);
    if (connect(impl_->descriptor, address.Get(), static_cast<socklen_t>(address.GetLength())) != 0) {
        if (errno != EINTR)
            ThrowConnectFailed(host, port, NetworkUtilities::LastErrorText());
        // The interrupted connect goes on by itself: wait for its outcome.
        TraceSocket(Pal::Diagnostics::TraceLevel::Info, "Socket connect got EINTR, connection in progress");
        if (!SocketFinishConnect(impl_->descriptor, -1))
            ThrowConnectFailed(host, port, NetworkUtilities::LastErrorText());
    }
    impl_->connected = true;
    impl_->remoteEndpoint = Endpoint(host, port);
    LocalEndpointOf(impl_->descriptor, &impl_->localEndpoint);
}

void Socket::Listen(const Endpoint& endpoint)
{
    // A bound socket returns at once and keeps its first endpoint.
    if (impl_->bound)
        return;
    if (impl_->descriptor < 0)
        Open();
    if (!SocketBind(impl_->descriptor, endpoint.GetHost(), endpoint.GetPort())) {
        auto message = Pal::MessageStream();
        message << "Bind to '" << endpoint.ToString() << "' failed.";
        Pal::ThrowRuntimeException(message);
    }
    // A UDP socket needs no listen: it has no connections to queue and can receive as soon as it
    // is bound.
    if (impl_->protocol == SocketProtocol::Tcp && listen(impl_->descriptor, ListenBacklog) != 0) {
        auto message = Pal::MessageStream();
        message << "Socket listen '" << endpoint.ToString() << "' failed: " << NetworkUtilities::LastErrorText()
                << ".";
        Pal::ThrowRuntimeException(message);
    }
    // Set last, so that after a failed bind or listen IsBound stays false and Accept refuses the
    // socket.
    impl_->bound = true;
    impl_->localEndpoint = endpoint;
}

void Socket::Listen(const std::string& host, int port)
{
    Listen(Endpoint(host, port));
}

Socket Socket::Accept(std::int64_t timeoutSeconds)
{
    if (!IsValid())
        Pal::ThrowRuntimeException("Socket invalid");
    if (impl_->connected)
        Pal::ThrowRuntimeException("Unable to accept on connected socket");
    if (!impl_->bound)
        Pal::ThrowRuntimeException("Socket not bound");

    // On a blocking listener accept has no time limit of its own, so the wait in Select is what
    // applies timeoutSeconds.
    SocketSet readSet{this};
    if (!NetworkUtilities::Select(&readSet, nullptr, nullptr, timeoutSeconds))
        Pal::ThrowRuntimeException("Select on socket failed");

    sockaddr_in peer = {};
    socklen_t length = sizeof(peer);
    int accepted = accept(impl_->descriptor, reinterpret_cast<sockaddr*>(&peer), &length);
    if (accepted < 0) {
        auto message = Pal::MessageStream();
        message << "Socket accept failed: " << NetworkUtilities::LastErrorText();
        Pal::ThrowRuntimeException(message);
    }
    // Until the new Socket takes it over, the accepted descriptor has no owner, so whatever throws
    // in this block must close it.
    try {
        auto state = std::make_unique<Impl>();
        state->protocol = impl_->protocol;
        state->nonBlocking = impl_->nonBlocking;
        // Linger and no-delay are only recorded here, not set again: on Linux an accepted TCP
        // socket inherits both from its listener.
        state->linger = impl_->linger;
        state->noDelay = impl_->noDelay;
        state->connected = true;
        state->localEndpoint = impl_->localEndpoint;
        state->remoteEndpoint =
            Endpoint(NetworkUtilities::Ipv4AddressToText(peer.sin_addr.s_addr), ntohs(peer.sin_port));
        // Linux does not pass the listener's non-blocking mode on.
        if (state->nonBlocking)
            SocketNonBlocking(accepted, true);
        // Handed over last. Nothing after this line throws, so the catch block cannot close a
        // descriptor that a Socket already owns.
        state->descriptor = accepted;
        return Socket(std::move(state));
    } catch (...) {
        SocketClose(&accepted);
        throw;
    }
}

void Socket::Shutdown()
{
    if (!IsValid())
        return;
    // Ends both directions but keeps the descriptor, which Close releases. The flags are cleared
    // whatever the call returns.
    if (impl_->connected || impl_->bound)
        shutdown(impl_->descriptor, SHUT_RDWR);
    impl_->connected = false;
    impl_->bound = false;
}

void Socket::Close() noexcept
{
    if (!IsValid())
        return;
    // Comes before the close because closing alone ends a connection only when the last copy of
    // the descriptor goes, for instance one that a forked child still holds.
    Shutdown();
    SocketClose(&impl_->descriptor);
}

bool Socket::Poll(int timeoutMilliseconds, int mode)
{
    if (mode != 0 && mode != 1) {
        auto message = Pal::MessageStream();
        message << "Poll socket '" << GetLocalEndpoint().ToString() << "' unsupported mode: " << mode;
        Pal::ThrowRuntimeException(message);
    }
    // Mode 0 waits for data to read, mode 1 for room to write.
    const short events = mode == 0 ? POLLRDNORM : POLLOUT;
    short returned = 0;
    const int result = SocketWait(GetDescriptor(), events, timeoutMilliseconds, &returned);
    if (result < 0) {
        auto message = Pal::MessageStream();
        message << "Poll socket '" << GetLocalEndpoint().GetHost() << " :" << GetLocalEndpoint().GetPort()
                << " ' failed: " << NetworkUtilities::LastErrorText();
        Pal::ThrowRuntimeException(message);
    }
    // A result of 0 gives false. So does a wake-up that lacks the requested event, such as a lone
    // POLLERR, which poll reports unasked.
    return result > 0 && (returned & events) == events;
}

void Socket::Drain()
{
    char buffer[8192];
    // Each pass waits up to 1000 ms and drops at most 8192 bytes, so 20000 waiting bytes take at
    // least three. The loop ends after a second without data or when Read returns 0 because the
    // peer has closed; a peer that keeps sending keeps it running.
    while (Poll(1000, 0) && Read(buffer, sizeof(buffer)) > 0) {
    }
}

// Returns what a single read delivers, which may be less than length. On a stream, 0 for a
// non-zero length means that the peer has closed.
int Socket::Read(void* buffer, int length)
{
    const int result = ReadRaw(buffer, length);
    if (result < 0) {
        // Fetched before ToString and the message are built, since those may change errno.
        const std::string errorText = NetworkUtilities::LastErrorText();
        auto message = Pal::MessageStream();
        message << "Socket read of " << length << " bytes failed, " << ToString() << ", " << errorText;
        Pal::ThrowRuntimeException(message);
    }
    return result;
}

int Socket::Read(void* buffer, int length, NetworkError* error)
{
    // Without a record, failures throw. An invalid socket throws from ReadRaw even when a record
    // is given.
    if (error == nullptr)
        return Read(buffer, length);
    const int result = ReadRaw(buffer, length);
    if (result < 0)
        error->SetFromErrno();
    else
        error->Set(NetworkErrorCode::None);
    return result;
}

int Socket::Write(const void* buffer, int length)
{
    // Zero bytes succeed without touching the socket, so even an invalid one does not throw here.
    if (length == 0)
        return 0;
    const int result = WriteRaw(buffer, length);
    if (result < 0) {
        const std::string errorText = NetworkUtilities::LastErrorText();
        auto message = Pal::MessageStream();
        message << "Socket write of " << length << " bytes failed, " << ToString() << ", " << errorText;
        Pal::ThrowRuntimeException(message);
    }
    return result;
}

int Socket::Write(const void* buffer, int length, NetworkError* error)
{
    if (length == 0)
        return 0;
    if (error == nullptr)
        return Write(buffer, length);
    const int result = WriteRaw(buffer, length);
    if (result < 0)
        error->SetFromErrno();
    else
        error->Set(NetworkErrorCode::None);
    return result;
}

int Socket::ReadRaw(void* buffer, int length)
{
    if (!IsValid())
        Pal::ThrowRuntimeException("Socket invalid");
    // One system call without a retry: an interruption returns -1 like other failures, and the
    // NetworkError overload reports it as Interrupted.
    return static_cast<int>(read(impl_->descriptor, buffer, static_cast<size_t>(length)));
}

int Socket::WriteRaw(const void* buffer, int length)
{
    if (!IsValid())
        Pal::ThrowRuntimeException("Socket invalid");
    // With MSG_NOSIGNAL, a closed connection fails with EPIPE instead of raising SIGPIPE, even if
    // the platform start has not run.
    return static_cast<int>(send(impl_->descriptor, buffer, static_cast<size_t>(length), MSG_NOSIGNAL));
}

void Socket::ReadFully(void* buffer, int length)
{
    if (buffer == nullptr)
        Pal::ThrowRuntimeException("Null buffer pointer passed.");
    if (length < 0)
        Pal::ThrowRuntimeException("Length cannot be zero");
    auto* bytes = static_cast<char*>(buffer);
    int done = 0;
    // For a length of 10, reads of 4 and 6 bytes move done to 4 and then 10. A length of 0 skips
    // the loop.
    while (done < length) {
        // Read throws on errors, so count is not negative. An expired time-out or an interruption
        // also ends the loop that way, and the bytes read so far are then gone from the socket.
        const int count = Read(bytes + done, length - done);
        // Without this exit, a closed peer would keep the loop spinning, since done would no
        // longer grow.
        if (count == 0) {
            auto message = Pal::MessageStream();
            message << "Socket read of " << length << " bytes failed, " << ToString()
                    << ", the peer closed the connection after " << done << " bytes";
            Pal::ThrowRuntimeException(message);
        }
        done += count;
    }
}

void Socket::WriteFully(const void* buffer, int length)
{
    if (buffer == nullptr)
        Pal::ThrowRuntimeException("Null buffer pointer passed.");
    if (length < 0)
        Pal::ThrowRuntimeException("Length cannot be zero");
    const auto* bytes = static_cast<const char*>(buffer);
    int done = 0;
    while (done < length) {
        // If 6 of 10 bytes are taken, the next pass offers the last 4. After a throw, the bytes
        // already taken count as sent, so repeating the whole call would send them twice.
        const int count = Write(bytes + done, length - done);
        if (count == 0) {
            auto message = Pal::MessageStream();
            message << "Socket write of " << length << " bytes failed, " << ToString() << ", no progress after "
                    << done << " bytes";
            Pal::ThrowRuntimeException(message);
        }
        done += count;
    }
}

int Socket::RecvFrom(void* buffer, int length, SocketAddress* from)
{
    if (!IsValid())
        Pal::ThrowRuntimeException("Socket invalid");
    Pal::ThrowIfNull(from, "from");
    // Cleared before the call, so that a failed receive does not leave an earlier sender in place.
    from->Clear();
    sockaddr_in sender = {};
    socklen_t senderLength = sizeof(sender);
    // On a UDP socket each call takes one datagram. Whatever exceeds length is lost, and a result
    // of 0 may be an empty datagram.
    const ssize_t result = recvfrom(impl_->descriptor, buffer, static_cast<size_t>(length), 0,
                                    reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (result < 0) {
        auto message = Pal::MessageStream();
        message << "Socket read(" << length << ") failed";
        Pal::ThrowRuntimeException(message);
    }
    from->Set(sender);
    return static_cast<int>(result);
}

int Socket::ReadV(IOVector& vector)
{
    // Fills the records in order: with lengths 4 and 100, ten bytes put 4 in the first and 6 in
    // the second. The caller works out from the total where the data ends.
    const ssize_t result = readv(GetDescriptor(), vector.GetData(), vector.GetCount());
    if (result < 0) {
        // Saved first, because building the message may change errno.
        const int number = errno;
        auto message = Pal::MessageStream();
        message << "readv failed, error code: " << number << " (" << NetworkUtilities::LastErrorText() << ")";
        Pal::ThrowRuntimeException(message);
    }
    return static_cast<int>(result);
}

int Socket::WriteV(IOVector& vector)
{
    // sendmsg gathers the records as writev would, but also accepts MSG_NOSIGNAL. The zeroed
    // header names no destination, so the socket must have a peer.
    msghdr header = {};
    header.msg_iov = vector.GetData();
    header.msg_iovlen = static_cast<size_t>(vector.GetCount());
    const ssize_t result = sendmsg(GetDescriptor(), &header, MSG_NOSIGNAL);
    if (result < 0) {
        const int number = errno;
        auto message = Pal::MessageStream();
        message << "writev failed, error code: " << number << " (" << NetworkUtilities::LastErrorText() << ")";
        Pal::ThrowRuntimeException(message);
    }
    // May be less than the sum of the record lengths. The records are not advanced, so a caller
    // that sends the rest must adjust them first.
    return static_cast<int>(result);
}

} // namespace Pal::Network
