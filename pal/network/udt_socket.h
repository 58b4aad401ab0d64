#pragma once

#include <cstdint>
#include <string>

namespace Pal::Network {

class NetworkError;

// A socket of the reliable UDP transport, shaped like the TCP socket: it
// owns one transport socket id (-1: none), throws on failed set-up, and
// reports failed reads and writes through a NetworkError (1 time-out,
// 3 would block or a finite time-out, 4 failure). One thread at a time.
class UdtSocket {
public:
    // A new IPv4 stream socket; "Cannot create UDP socket." on failure.
    UdtSocket();
    // Adopts an existing id (-1 makes an invalid socket).
    explicit UdtSocket(std::int32_t id);
    ~UdtSocket();
    UdtSocket(UdtSocket&& other) noexcept;
    // Swaps: the source closes this socket's former id when it goes.
    UdtSocket& operator=(UdtSocket&& other) noexcept;
    UdtSocket(const UdtSocket&) = delete;
    UdtSocket& operator=(const UdtSocket&) = delete;

    void Close();
    // Safe from any thread while the owner sends or receives: closes the
    // transport connection, so that a blocked call fails at once. The id is
    // kept; the owner still calls Close.
    void Interrupt() const;
    bool IsValid() const { return id_ != -1; }
    std::int32_t GetHandle() const { return id_; }

    // Every operation below throws "Socket is currently closed." on an
    // invalid socket, before looking at its arguments.

    // The bytes queued or read, 0 when a finite time-out ran out (code 3),
    // -1 on failure (code 4, or 1 for the transport's time-out).
    std::int32_t Send(const char* data, std::int32_t length, NetworkError* error = nullptr);
    std::int32_t Receive(char* buffer, std::int32_t length, NetworkError* error = nullptr);
    // Repeat through time-outs until every byte is through; "Cannot write
    // UDP data." or "Cannot read UDP data." on failure.
    void SendFully(const char* data, std::int32_t length);
    void ReceiveFully(char* buffer, std::int32_t length);
    // As Send, but the socket points at the bytes instead of copying them:
    // the caller leaves them as they are until TakeBackLent or Close.
    std::int32_t SendLent(const char* data, std::int32_t length, NetworkError* error = nullptr);
    // The socket copies what it still holds of lent bytes into its own
    // buffer. Never throws: a closed socket took them back as it closed.
    void TakeBackLent() noexcept;
    // As Receive, but the buffer stays lent past the bytes read: datagrams
    // that arrive in order may land in their place in it and are not
    // copied again. The caller leaves the bytes past those read as they are
    // until a ReceiveLent that goes on where this one ended,
    // TakeBackReceived or Close.
    std::int32_t ReceiveLent(char* buffer, std::int32_t length, NetworkError* error = nullptr);
    void TakeBackReceived() noexcept;

    // Packets the socket has taken that the peer has not acknowledged yet:
    // 0 once everything sent has arrived, -1 (code 4) when some has not and
    // the connection is no longer established. With linger off, closing
    // drops what is unacknowledged, so a sender waits for 0 first.
    std::int32_t GetUnacknowledgedPackets(NetworkError* error = nullptr);

    // False when the transport refuses the value. The buffer setters keep
    // the transport's default for 0.
    bool SetLinger(bool enable);
    bool SetSendTimeout(std::int32_t seconds);
    bool SetReceiveTimeout(std::int32_t seconds);
    bool SetMaximumSegmentSize(std::int32_t bytes);
    bool SetSendBufferSize(std::int32_t bytes);
    bool SetReceiveBufferSize(std::int32_t bytes);
    bool SetUdpSendBufferSize(std::int32_t bytes);
    bool SetUdpReceiveBufferSize(std::int32_t bytes);

    void Bind(const std::string& host, std::int32_t port);
    void Listen(std::int32_t backlog);
    // Retries at once until timeoutSeconds have passed; 0 or less: one try.
    void Connect(const std::string& host, std::int32_t port, std::int64_t timeoutSeconds);
    UdtSocket Accept();
    // The dotted IPv4 address of the connected peer; empty when the
    // transport cannot tell.
    std::string GetRemoteHost() const;
    // The local UDP port the socket is bound to; 0 when it has none yet.
    std::int32_t GetLocalPort() const;

private:
    void RequireValid() const;
    std::int32_t Transfer(bool sending, char* buffer, std::int32_t length, NetworkError* error, bool lend = false);
    void TransferFully(bool sending, char* buffer, std::int32_t length);
    bool SetOption(int option, const void* value, int length);
    bool SetBufferOption(int option, std::int32_t bytes);

    std::int32_t id_;
};

// The platform start-up's optional setting, kept with the transport.
void SetUdtGlobalOption(std::int32_t value);
std::int32_t GetUdtGlobalOption();

// The level-4 line of a failed transport call: the label, then the
// calling thread's last transport error code and text.
void TraceUdtError(const char* label);

} // namespace Pal::Network
