#pragma once

#include <cstdint>
#include <string>

// Plain functions over a bare socket descriptor. They never close the
// descriptor on a failure: the caller owns it. Time-outs are whole seconds
// for connecting and accepting and milliseconds for the send and receive
// options.
namespace Pal::Network {

// Throws "Invalid socket" for a negative descriptor.
void SocketCheckValid(int descriptor);

// The new descriptor, or -1 after a level-1 trace. A positive linger time
// switches SO_LINGER on with it.
int SocketCreate(int domain, int type, int protocol, std::int64_t lingerSeconds);
// An IPv4 stream socket lingering 30 seconds.
int SocketCreateTcp();

bool SocketLinger(int descriptor, bool on, std::int64_t seconds);

// Sets the variable to -1 first, then shuts the connection down and closes
// the descriptor. Never throws; a null pointer or -1 does nothing.
void SocketClose(int* descriptor) noexcept;
// Shuts both directions down and leaves the descriptor open, so that a
// call blocked on it in another thread returns. Never throws.
void SocketShutdown(int descriptor) noexcept;

// Resolves the host (a failed resolution throws) and connects to its first
// IPv4 address. A negative time-out waits as long as the system does. A
// refused connection is a failure. Errno tells why it failed (EINPROGRESS
// after a time-out).
bool SocketConnect(int descriptor, const std::string& host, int port, std::int64_t timeoutSeconds = -1);

// An empty host or "INADDR_ANY" binds to every interface, "INADDR_BROADCAST"
// to 255.255.255.255 (exact, case-sensitive), anything else is resolved.
// Port 0 throws "Invalid port". SO_REUSEADDR is set first.
bool SocketBind(int descriptor, const std::string& host, int port);
bool SocketBind(int descriptor, std::uint32_t address, int port);

// Waits for a pending connection and accepts it: the new descriptor, 0 when
// none arrived in time, -1 on failure. The peer's dotted address and port go
// to address and port.
int SocketAccept(int descriptor, std::string* address, std::uint32_t* port, std::int64_t timeoutSeconds = -1);

// Sets no option on this platform.
bool SocketCork(int descriptor, bool on);
bool SocketNoDelay(int descriptor, bool on);
bool SocketNonBlocking(int descriptor, bool on);

// Sets the buffer size. Sizes are read back as the size in force, that is
// half the doubled value Linux reports.
bool SocketSendBuffer(int descriptor, int size);
bool SocketReceiveBuffer(int descriptor, int size);
// The size in force of SO_RCVBUF (receive) or SO_SNDBUF; false when the
// option cannot be read.
bool SocketReadBufferSize(int descriptor, bool receive, int* size);

bool SocketMaxSegmentSize(int descriptor, int* maximumSegmentSize);

// 0 means no time-out.
bool SocketSetSendTimeout(int descriptor, std::int64_t milliseconds);
bool SocketGetSendTimeout(int descriptor, std::int64_t* timeout);
bool SocketSetReceiveTimeout(int descriptor, std::int64_t milliseconds);
bool SocketGetReceiveTimeout(int descriptor, std::int64_t* timeout);

// Waits for a connect in progress (negative: without limit) and takes its
// outcome from SO_ERROR, so a refused connection fails here instead of at
// the first read. False with errno telling why (EINPROGRESS after the time).
bool SocketFinishConnect(int descriptor, std::int64_t timeoutMilliseconds);

// One poll of one descriptor that resumes after a signal with the time
// left. A negative time-out waits without limit. The poll result: 1 ready,
// 0 time-out, -1 failure (errno set).
int SocketWait(int descriptor, short events, std::int64_t timeoutMilliseconds, short* returnedEvents = nullptr);

} // namespace Pal::Network
