#pragma once

#include <cstdint>

namespace Pal::Network {
class Socket;
}

// Preparing a data connection before its tributary is made.
namespace Veltrane::Core::Common::Channel {

// Which time-outs SetSocketBufferSizes and SetSocketTimeouts set, chosen by
// the connection's direction. Any other value sets none.
enum SocketTimeoutMode : int {
    SendAndReceiveTimeouts = 0,
    ReceiveTimeoutOnly = 1,
    NoSocketTimeouts = 2,
};

constexpr std::int64_t DataSocketTimeoutMilliseconds = 5000;

// A socket set to TCP that has no descriptor yet.
Pal::Network::Socket MakeTcpDataSocket();

// Size 0 leaves the system's sizes. Otherwise asks for the size (capped at
// the largest int) for sending, then for receiving; a grant that differs is
// traced at level 2 and the socket goes on with it. A socket without a
// descriptor fails.
void SetTcpBufferSizes(Pal::Network::Socket& socket, std::uint32_t size);
// SetTcpBufferSizes, then the time-outs of the mode.
void SetSocketBufferSizes(Pal::Network::Socket& socket, std::uint32_t size, int mode);
void SetSocketTimeouts(Pal::Network::Socket& socket, int mode);

// The buffers of the UDP socket under a reliable-UDP transport socket: size
// 0 leaves them; otherwise the send buffer, then the receive buffer. A
// template so that it serves the transport's socket wrapper without this
// file depending on it; the third argument is accepted for the callers'
// sake and not used.
template <typename TransportSocket>
void SetUdtSocketBufferSizes(TransportSocket& socket, std::uint32_t size, int /*unused*/ = 0)
{
    if (size == 0)
        return;
    const auto bytes = static_cast<std::int32_t>(size > 0x7FFFFFFFu ? 0x7FFFFFFFu : size);
    socket.SetUdpSendBufferSize(bytes);
    socket.SetUdpReceiveBufferSize(bytes);
}

} // namespace Veltrane::Core::Common::Channel
