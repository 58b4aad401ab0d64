/*
 * Wraps the system's socket calls on a bare descriptor. A host that does not resolve throws, while
 * a refused system call usually comes back as false or -1, often with a trace. Connecting runs
 * from the name lookup through connect to SocketFinishConnect; that step and SocketAccept both
 * wait in SocketWait, which keeps the deadline and resumes after signals. Errno carries the reason
 * of a failed connect to the caller, so the cleanup of a timed connect must not disturb it.
 */
#include "pal/network/socket_functions.h"

#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/network/host_lookup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <vector>

namespace Pal::Network {

namespace {

void TraceAt(int level, const std::string& text)
{
    if (Pal::Diagnostics::IsTraceEnabled(level))
        Pal::Diagnostics::Trace(level, text);
}

[[noreturn]] void ThrowWithErrorText(const char* prefix)
{
    auto message = Pal::MessageStream();
    message << prefix << NetworkUtilities::LastErrorText();
    Pal::ThrowRuntimeException(message);
}

const char* Word(bool value)
{
    return value ? "true" : "false";
}

// Restores the descriptor's status flags on every way out of a timed
// connect, keeping the errno the connect left for the caller.
class StatusFlagsRestorer {
public:
    StatusFlagsRestorer(int descriptor, int flags)
        : descriptor_(descriptor)
        , flags_(flags)
    {
    }
    ~StatusFlagsRestorer()
    {
        // The fcntl below may overwrite errno, and this destructor runs after the return value is
        // set but before the caller can look at errno.
        const int saved = errno;
        fcntl(descriptor_, F_SETFL, flags_);
        errno = saved;
    }
    // A copy would put the flags back a second time, at the end of its own life.
    StatusFlagsRestorer(const StatusFlagsRestorer&) = delete;
    StatusFlagsRestorer& operator=(const StatusFlagsRestorer&) = delete;

private:
    int descriptor_;
    int flags_;
};

// Joins both parts of the timeval into milliseconds: 1 second and 500000 microseconds give 1500. A
// rest below one millisecond is dropped, and the result is 0 when the option cannot be read.
bool ReadTimeout(int descriptor, int option, std::int64_t* timeout)
{
    SocketCheckValid(descriptor);
    Pal::ThrowIfNull(timeout, "timeout");
    *timeout = 0;
    timeval value = {};
    socklen_t length = sizeof(value);
    if (getsockopt(descriptor, SOL_SOCKET, option, &value, &length) != 0)
        return false;
    *timeout = static_cast<std::int64_t>(value.tv_sec) * 1000 + value.tv_usec / 1000;
    return true;
}

bool WriteTimeout(int descriptor, int option, std::int64_t milliseconds)
{
    SocketCheckValid(descriptor);
    timeval value = {};
    value.tv_sec = static_cast<time_t>(milliseconds / 1000);
    // What the whole seconds leave over, in microseconds: 1500 ms gives tv_sec 1 and (1500 - 1000)
    // * 1000 = 500000 here. The system refuses a tv_usec outside 0 to 999999.
    value.tv_usec = static_cast<suseconds_t>((milliseconds - value.tv_sec * 1000) * 1000);
    return setsockopt(descriptor, SOL_SOCKET, option, &value, sizeof(value)) == 0;
}

// True means that the system accepted the call, not that it granted the size, which is read back
// only to trace a difference. With a Linux cap of 212992, a request for 1000000 is stored as
// 425984, read back as 212992, traced, and still returns true.
bool SetBuffer(int descriptor, bool receive, int size)
{
    SocketCheckValid(descriptor);
    const char* name = receive ? "SO_RCVBUF" : "SO_SNDBUF";
    if (setsockopt(descriptor, SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF, &size, sizeof(size)) != 0) {
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info))
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Info,
                std::string("setsockopt(") + name + ", " + std::to_string(size) + ")");
        return false;
    }
    int granted = 0;
    if (!SocketReadBufferSize(descriptor, receive, &granted)) {
        TraceAt(Pal::Diagnostics::TraceLevel::Warning, std::string("getsockopt(") + name + ")");
        // The size has been set even though it cannot be read back, so this counts as success.
        return true;
    }
    if (granted != size && Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info)) {
        Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Info,
            std::string(receive ? "SocketReceiveBuffer(" : "SocketSendBuffer(") + std::to_string(size) + ") got "
                + std::to_string(granted));
    }
    return true;
}

} // namespace

void SocketCheckValid(int descriptor)
{
    if (descriptor < 0)
        Pal::ThrowRuntimeException("Invalid socket");
}

int SocketCreate(int domain, int type, int protocol, std::int64_t lingerSeconds)
{
    const int descriptor = socket(domain, type, protocol);
    if (descriptor < 0) {
        TraceAt(Pal::Diagnostics::TraceLevel::Failure, "socket()");
        return -1;
    }
    // A time of 0 must not switch the option on: lingering for 0 seconds makes close reset the
    // connection and drop unsent data. The result is ignored, so a failure leaves a trace and a
    // usable descriptor.
    if (lingerSeconds > 0)
        SocketLinger(descriptor, true, lingerSeconds);
    // Linux has no per-socket SIGPIPE switch: the platform start-up ignores
    // the signal and writes pass MSG_NOSIGNAL.
    return descriptor;
}

int SocketCreateTcp()
{
    return SocketCreate(AF_INET, SOCK_STREAM, 0, 30);
}

bool SocketLinger(int descriptor, bool on, std::int64_t seconds)
{
    SocketCheckValid(descriptor);
    linger value = {};
    value.l_onoff = on ? 1 : 0;
    value.l_linger = static_cast<int>(seconds);
    if (setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &value, sizeof(value)) != 0) {
        TraceAt(Pal::Diagnostics::TraceLevel::Warning, "setsockopt(SO_LINGER)");
        return false;
    }
    return true;
}

void SocketClose(int* descriptor) noexcept
{
    if (descriptor == nullptr)
        return;
    // With the caller's variable cleared before the system calls, a second SocketClose on it finds
    // -1 and cannot close a number that the system has meanwhile given to something else.
    const int old = *descriptor;
    *descriptor = -1;
    if (old < 0)
        return;
    shutdown(old, SHUT_RD);
    // ENOTCONN is the normal answer for a socket that was never connected or whose connection is
    // already gone, so it leaves no trace.
    if (shutdown(old, SHUT_RDWR) != 0 && errno != ENOTCONN)
        TraceAt(Pal::Diagnostics::TraceLevel::Failure, "shutdown()");
    // Not repeated on failure: Linux frees the descriptor even when close reports EINTR, and a
    // second close could hit one opened in the meantime.
    if (close(old) != 0)
        TraceAt(Pal::Diagnostics::TraceLevel::Failure, "close()");
}

void SocketShutdown(int descriptor) noexcept
{
    if (descriptor >= 0)
        shutdown(descriptor, SHUT_RDWR);
}

bool SocketConnect(int descriptor, const std::string& host, int port, std::int64_t timeoutSeconds)
{
    SocketCheckValid(descriptor);
    if (host.empty()) {
        TraceAt(Pal::Diagnostics::TraceLevel::Warning, "Invalid hostname");
        return false;
    }
    // Has to precede the cast to 16 bits below, which would turn 65536 into 0.
    if (port < 1 || port > 65535) {
        TraceAt(Pal::Diagnostics::TraceLevel::Warning, "Invalid port");
        return false;
    }
    std::vector<std::uint32_t> addresses;
    if (!NetworkUtilities::LookupIpv4HostByName(host, &addresses)) {
        auto message = Pal::MessageStream();
        message << "Unable to resolve hostname " << host << ": " << NetworkUtilities::LastErrorText();
        Pal::ThrowRuntimeException(message);
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // The looked-up address is used as it comes, in network byte order; only the port needs
    // converting. Taking the front relies on a successful lookup giving at least one address.
    address.sin_addr.s_addr = addresses.front();
    const auto* target = reinterpret_cast<const sockaddr*>(&address);

    // This branch leaves the descriptor's flags alone, so a blocking descriptor waits inside
    // connect until the system gives up.
    if (timeoutSeconds < 0) {
        if (connect(descriptor, target, sizeof(address)) == 0)
            return true;
        // An interrupted connect goes on in the background: wait for it
        // instead of starting it again.
        if (errno == EINTR)
            return SocketFinishConnect(descriptor, -1);
        TraceAt(Pal::Diagnostics::TraceLevel::Detail, "Connect error.");
        return false;
    }

    // F_SETFL replaces the whole set of status flags, so the old ones are read first, both to add
    // O_NONBLOCK to them and to put them back afterwards.
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0)
        ThrowWithErrorText("fcntl(GET): ");
    if (fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) < 0)
        ThrowWithErrorText("fcntl(SET, nonblock): ");
    // Created only once the flags have changed, so the throws above have nothing to undo. From
    // here on each return puts the old flags back.
    StatusFlagsRestorer restorer(descriptor, flags);

    if (connect(descriptor, target, sizeof(address)) == 0)
        return true;
    // Both codes mean that the connect goes on in the background; any other is final.
    if (errno != EINPROGRESS && errno != EINTR) {
        TraceAt(Pal::Diagnostics::TraceLevel::Detail,
            "Socket connect() on non-blocking socket did not report 'in progress' (EINPROGRESS)");
        return false;
    }
    // 5 seconds become 5000 ms. 0 makes a single check, so a connect that has not finished by then
    // fails with EINPROGRESS.
    return SocketFinishConnect(descriptor, timeoutSeconds * 1000);
}

bool SocketBind(int descriptor, const std::string& host, int port)
{
    SocketCheckValid(descriptor);
    // Tested before the lookup, so that port 0 throws without a name query. The other overload
    // tests again for callers that come with a ready address.
    if (port == 0)
        Pal::ThrowRuntimeException("Invalid port");
    // Held in network byte order, as the other overload expects: the constants go through htonl,
    // while lookup results are used as they come.
    std::uint32_t address = 0;
    if (host.empty() || host == "INADDR_ANY") {
        address = htonl(INADDR_ANY);
    } else if (host == "INADDR_BROADCAST") {
        address = htonl(INADDR_BROADCAST);
    } else {
        std::vector<std::uint32_t> addresses;
        if (!NetworkUtilities::LookupIpv4HostByName(host, &addresses)) {
            auto message = Pal::MessageStream();
            message << "Unable to resolve hostname to IPV4 address '" << host
                    << "': " << NetworkUtilities::LastErrorText();
            Pal::ThrowRuntimeException(message);
        }
        address = addresses.front();
    }
    return SocketBind(descriptor, address, port);
}

bool SocketBind(int descriptor, std::uint32_t address, int port)
{
    SocketCheckValid(descriptor);
    if (port == 0)
        Pal::ThrowRuntimeException("Invalid port");
    const int on = 1;
    // Has to come before bind to affect it: the port can then be taken while old connections on it
    // are still in TIME_WAIT. A failure is only traced, since bind may succeed without the option.
    if (setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0)
        TraceAt(Pal::Diagnostics::TraceLevel::Warning, "setsockopt(SO_REUSEADDR)");

    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    local.sin_addr.s_addr = address;
    if (bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0)
        return true;
    if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Detail)) {
        std::ostringstream text;
        text << "bind(" << std::hex << address << std::dec << ", " << port << ")";
        Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Detail, text.str());
    }
    return false;
}

int SocketAccept(int descriptor, std::string* address, std::uint32_t* port, std::int64_t timeoutSeconds)
{
    Pal::ThrowIfNull(address, "address");
    Pal::ThrowIfNull(port, "port");
    // Both outputs are reset before the descriptor check and the wait, so a time-out or failure
    // never leaves an earlier peer in them.
    address->clear();
    *port = 0;
    SocketCheckValid(descriptor);

    const int ready = SocketWait(descriptor, POLLIN, timeoutSeconds < 0 ? -1 : timeoutSeconds * 1000);
    if (ready < 0) {
        TraceAt(Pal::Diagnostics::TraceLevel::Failure, "select(" + std::to_string(descriptor) + ")");
        return -1;
    }
    if (ready == 0)
        return 0;

    sockaddr_in peer = {};
    socklen_t length = sizeof(peer);
    // On Linux the new descriptor does not inherit O_NONBLOCK from the listening one; it starts
    // out blocking.
    const int accepted = accept(descriptor, reinterpret_cast<sockaddr*>(&peer), &length);
    if (accepted < 0) {
        TraceAt(Pal::Diagnostics::TraceLevel::Failure, "accept(" + std::to_string(descriptor) + ")");
        return -1;
    }
    *address = NetworkUtilities::Ipv4AddressToText(peer.sin_addr.s_addr);
    *port = ntohs(peer.sin_port);
    return accepted;
}

bool SocketCork(int descriptor, bool)
{
    // The check keeps this in line with the other setters: a negative descriptor throws even
    // though there is nothing to set.
    SocketCheckValid(descriptor);
    return true;
}

bool SocketNoDelay(int descriptor, bool on)
{
    SocketCheckValid(descriptor);
    const int value = on ? 1 : 0;
    // The option belongs to TCP, so a datagram socket is refused here and the result is false.
    if (setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value)) != 0) {
        TraceAt(Pal::Diagnostics::TraceLevel::Info, std::string("setsockopt(TCP_NODELAY, ") + Word(on) + ")");
        return false;
    }
    return true;
}

bool SocketNonBlocking(int descriptor, bool on)
{
    SocketCheckValid(descriptor);
    // Failing to read the flags throws, while failing to write them below returns false.
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0)
        ThrowWithErrorText("fcntl(GET): ");
    // Only the O_NONBLOCK bit changes; the other status flags are written back as they were read.
    const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (fcntl(descriptor, F_SETFL, wanted) < 0) {
        TraceAt(Pal::Diagnostics::TraceLevel::Info, std::string("fcntl(SET, NONBLOCK=") + Word(on) + ")");
        return false;
    }
    return true;
}

bool SocketSendBuffer(int descriptor, int size)
{
    return SetBuffer(descriptor, false, size);
}

bool SocketReceiveBuffer(int descriptor, int size)
{
    return SetBuffer(descriptor, true, size);
}

bool SocketReadBufferSize(int descriptor, bool receive, int* size)
{
    SocketCheckValid(descriptor);
    Pal::ThrowIfNull(size, "size");
    int reported = 0;
    socklen_t length = sizeof(reported);
    // On failure size keeps what the caller had in it, unlike the time-out getters, which set 0
    // first. On success a reported 425984 becomes 212992.
    if (getsockopt(descriptor, SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF, &reported, &length) != 0)
        return false;
    // Linux doubles the requested size for its own bookkeeping and reports
    // the doubled value.
    *size = reported / 2;
    return true;
}

bool SocketMaxSegmentSize(int descriptor, int* maximumSegmentSize)
{
    SocketCheckValid(descriptor);
    Pal::ThrowIfNull(maximumSegmentSize, "maximumSegmentSize");
    socklen_t length = sizeof(*maximumSegmentSize);
    if (getsockopt(descriptor, IPPROTO_TCP, TCP_MAXSEG, maximumSegmentSize, &length) != 0) {
        TraceAt(Pal::Diagnostics::TraceLevel::Warning, "getsockopt(TCP_MAXSEG)");
        return false;
    }
    return true;
}

bool SocketSetSendTimeout(int descriptor, std::int64_t milliseconds)
{
    return WriteTimeout(descriptor, SO_SNDTIMEO, milliseconds);
}

bool SocketGetSendTimeout(int descriptor, std::int64_t* timeout)
{
    return ReadTimeout(descriptor, SO_SNDTIMEO, timeout);
}

bool SocketSetReceiveTimeout(int descriptor, std::int64_t milliseconds)
{
    return WriteTimeout(descriptor, SO_RCVTIMEO, milliseconds);
}

bool SocketGetReceiveTimeout(int descriptor, std::int64_t* timeout)
{
    return ReadTimeout(descriptor, SO_RCVTIMEO, timeout);
}

bool SocketFinishConnect(int descriptor, std::int64_t timeoutMilliseconds)
{
    // A result of 1 does not yet mean connected: poll also returns for a failed connect, since it
    // reports POLLERR and POLLHUP unasked. SO_ERROR below tells the two apart.
    const int ready = SocketWait(descriptor, POLLOUT, timeoutMilliseconds);
    if (ready == 0) {
        TraceAt(Pal::Diagnostics::TraceLevel::Detail, "Socket select() timeout");
        // Set after the trace, so that tracing cannot overwrite it. The poll itself sets no errno
        // when the time runs out.
        errno = EINPROGRESS;
        return false;
    }
    if (ready < 0) {
        TraceAt(Pal::Diagnostics::TraceLevel::Detail, "Socket select() error and it was not due to an EINTR");
        return false;
    }
    int pending = 0;
    socklen_t length = sizeof(pending);
    // Reading SO_ERROR also clears it, so the outcome can be fetched only once and has to be
    // passed on through errno below.
    if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &pending, &length) != 0)
        return false;
    if (pending != 0) {
        TraceAt(Pal::Diagnostics::TraceLevel::Detail, "Connect error.");
        // A refused connection, for example, arrives here as ECONNREFUSED and looks to the caller
        // as if connect itself had failed with it.
        errno = pending;
        return false;
    }
    return true;
}

int SocketWait(int descriptor, short events, std::int64_t timeoutMilliseconds, short* returnedEvents)
{
    using Clock = std::chrono::steady_clock;
    // Fixed once before the loop, so that signals cannot stretch the wait: with 1000 ms and a
    // signal after 400, the next poll gets about 600. For a negative time-out the deadline is not
    // used.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds < 0 ? 0 : timeoutMilliseconds);
    for (;;) {
        int waitMilliseconds = -1;
        if (timeoutMilliseconds >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // Below 0 the limit becomes 0, which gives one last check when a signal arrived after
            // the deadline. The upper bound keeps a long wait from turning negative in the cast to
            // int, which poll would take as no limit.
            waitMilliseconds = static_cast<int>(left < 0 ? 0 : (left > 0x7FFFFFFF ? 0x7FFFFFFF : left));
        }
        pollfd entry = {};
        entry.fd = descriptor;
        entry.events = events;
        const int result = poll(&entry, 1, waitMilliseconds);
        if (result < 0 && errno == EINTR)
            continue;
        // The events tell readiness from POLLERR, POLLHUP or POLLNVAL, which also give a result of
        // 1. After a time-out or a failure they are 0.
        if (returnedEvents != nullptr)
            *returnedEvents = result > 0 ? entry.revents : 0;
        return result;
    }
}

} // namespace Pal::Network
