#pragma once

#include "core/common/channel/tributary.h"

#include <functional>
#include <memory>

namespace Pal::Network {
class Socket;
}

namespace Veltrane::Core::Common::Channel {

// The tributary of a connected TCP data socket: a StreamTributary whose
// writes and reads are the socket's non-throwing ones. The socket stays the
// caller's; it must outlive the tributary and is closed only after the
// tributary has been stopped (the data channel stops it in its Close).
std::unique_ptr<ITributary> MakeTcpTributary(Pal::Network::Socket& socket, std::function<void()>&& onFirstData,
                                             const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit);

// The tributary over the reliable UDP transport belongs here, as
// MakeUdpTributary (Pal::Network::UdtSocket&, onFirstData, limit): the same
// StreamTributary over UdtSocket::Send and UdtSocket::Receive. It is added
// with the transport's socket wrapper, which does not exist yet.

} // namespace Veltrane::Core::Common::Channel
