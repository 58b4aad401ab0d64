#pragma once

#include "core/common/channel/tributary.h"

#include <functional>
#include <memory>

namespace Pal::Network {
class Socket;
class UdtSocket;
} // namespace Pal::Network

namespace Veltrane::Core::Common::Channel {

// The tributary of a connected TCP data socket: a StreamTributary whose
// writes and reads are the socket's non-throwing ones. The socket stays the
// caller's; it must outlive the tributary and is closed only after the
// tributary has been stopped (the data channel stops it in its Close).
// Disconnecting shuts the socket down; its descriptor stays open.
std::unique_ptr<ITributary> MakeTcpTributary(Pal::Network::Socket& socket, std::function<void()>&& onFirstData,
                                             const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit);

// The same over a connected socket of the reliable UDP transport. Closing
// that socket drops whatever the peer has not acknowledged yet (linger is
// off), so the last segment of a transfer counts as sent only once the peer
// has acknowledged all of it: after a sending channel has completed, its
// owner may close the socket. Disconnecting ends the transport connection;
// the socket keeps its id.
std::unique_ptr<ITributary> MakeUdpTributary(Pal::Network::UdtSocket& socket, std::function<void()>&& onFirstData,
                                             const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit);

} // namespace Veltrane::Core::Common::Channel
