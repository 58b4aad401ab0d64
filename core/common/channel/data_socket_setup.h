#pragma once

#include <chrono>
#include <cstdint>

namespace Pal::Network {
class Socket;
class UdtSocket;
} // namespace Pal::Network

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
// What the time-outs below are: the constant, or the idle limit of the
// tributaries when that is shorter (a test's), so that a blocked read or
// write comes back to notice it in time.
std::chrono::milliseconds DataSocketTimeout();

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
// 0 leaves them; otherwise the send buffer, then the receive buffer (capped
// at the largest int32). The transport traces a grant below the request.
// The third argument is accepted for the callers' sake and not used.
void SetUdtSocketBufferSizes(Pal::Network::UdtSocket& socket, std::uint32_t size, int unused = 0);

// The largest datagram of a UDP data connection when none is configured.
constexpr std::int32_t DefaultUdtMaximumSegmentSize = 1400;

// A new, unconnected reliable-UDP socket set up as a data connection is:
// linger off, send and receive time-outs of DataSocketTimeout in whole
// seconds (at least one), the maximum segment
// size, then the transport's receive buffer, the UDP receive buffer, the
// transport's send buffer and the UDP send buffer, each bufferSize bytes
// (0 keeps the defaults). Options the transport refuses keep their
// defaults and are traced at level 4.
Pal::Network::UdtSocket MakeUdtDataSocket(std::int32_t maximumSegmentSize, std::uint32_t bufferSize);

} // namespace Veltrane::Core::Common::Channel
