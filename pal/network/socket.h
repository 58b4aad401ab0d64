#pragma once

#include "pal/network/endpoint.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Pal::Network {

class IOVector;
class NetworkError;
class SocketAddress;

enum class SocketProtocol : std::int32_t {
    Tcp = 0,        // IPv4 stream
    Udp = 1,        // IPv4 datagram; linger and no-delay do not apply
    InfiniBand = 2, // address family 27, stream
};

// The system's stream socket: owns one descriptor and remembers its
// settings, its state and the two endpoints of its connection. One thread at
// a time uses it; it moves between threads by moving the object.
//
// A moved-from socket has no state: IsValid, Close, Shutdown, ToString,
// Accept, SetCork, the buffer-size setters and the data transfers (which
// throw "Socket invalid") are safe on it; nothing else may be called.
class Socket {
public:
    Socket();
    ~Socket();
    Socket(Socket&& other) noexcept;
    // Closes the socket this one held before taking the other's.
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Settings. The protocol can only change while there is no descriptor.
    void SetProtocol(SocketProtocol protocol);
    SocketProtocol GetProtocol() const;
    void SetNonBlocking(bool on);
    bool IsNonBlocking() const;
    // Seconds; negative switches lingering off. TCP only.
    void SetLinger(std::int64_t seconds);
    std::int64_t GetLinger() const;
    // TCP only.
    void SetNoDelay(bool on);
    bool GetNoDelay() const;
    bool SetCork(bool on);

    // Buffer sizes are the sizes in force (Linux reports twice the value).
    // A request is halved while the system refuses it; when the system
    // grants less than asked (Linux caps at net.core.wmem_max/rmem_max) the
    // socket goes on with the grant and a level-2 trace. A request below 1
    // changes nothing and leaves granted alone.
    void SetSendBufferSize(int requested, int* granted);
    void SetReceiveBufferSize(int requested, int* granted);
    int GetSendBufferSize() const;
    int GetReceiveBufferSize() const;
    // The passes of the setters without their checks: true when the size in
    // force reaches the request (of the last pass), false otherwise.
    bool TrySetBufferSize(bool receive, int requested, int* granted);
    bool SetBufferSize(bool receive, int size);
    bool GetBufferSize(bool receive, int* size) const;

    // Milliseconds; 0 means none. An expired time-out fails the call with
    // EAGAIN.
    void SetReceiveTimeout(std::int64_t milliseconds);
    std::int64_t GetReceiveTimeout() const;
    void SetSendTimeout(std::int64_t milliseconds);
    std::int64_t GetSendTimeout() const;

    bool IsValid() const;
    bool IsConnected() const;
    bool IsBound() const;
    int GetDescriptor() const;
    const Endpoint& GetLocalEndpoint() const;
    const Endpoint& GetRemoteEndpoint() const;
    std::string ToString() const;

    void Open();
    // Whole seconds, negative for the system's own limit. Returns at once
    // when already connected. The remote endpoint keeps the host as given.
    void Connect(const std::string& host, int port, std::int64_t timeoutSeconds);
    void Connect(const SocketAddress& address);
    // Binds (with address reuse) and, for TCP, listens with a backlog of
    // 128. Port 0 throws "Invalid port". Returns at once when bound.
    void Listen(const Endpoint& endpoint);
    void Listen(const std::string& host, int port);
    // Whole seconds, negative for no limit.
    Socket Accept(std::int64_t timeoutSeconds);
    // Shuts both directions down; the descriptor stays open.
    void Shutdown();
    // Keeps the settings and endpoints, so the socket can be opened again.
    void Close() noexcept;

    // Mode 0 readable, 1 writable.
    bool Poll(int timeoutMilliseconds, int mode);
    // Reads and discards until a second passes without data or the stream
    // ends.
    void Drain();

    // One system call each; no retry after EINTR or EAGAIN. The forms with
    // an error record report a failed transfer there (result -1) instead of
    // throwing. Read returns 0 at the end of the stream.
    int Read(void* buffer, int length);
    int Read(void* buffer, int length, NetworkError* error);
    int Write(const void* buffer, int length);
    int Write(const void* buffer, int length, NetworkError* error);
    int ReadRaw(void* buffer, int length);
    int WriteRaw(const void* buffer, int length);
    // All length bytes or an exception; the end of the stream before that is
    // a failure.
    void ReadFully(void* buffer, int length);
    void WriteFully(const void* buffer, int length);
    int RecvFrom(void* buffer, int length, SocketAddress* from);
    int ReadV(IOVector& vector);
    int WriteV(IOVector& vector);

private:
    struct Impl;
    explicit Socket(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

} // namespace Pal::Network
