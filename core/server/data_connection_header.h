#pragma once

#include "core/common/channel/tributary_header.h"

#include <atomic>
#include <chrono>

namespace Pal::Network {
class Socket;
class UdtSocket;
} // namespace Pal::Network

// The tributary header of an accepted data connection, read within a
// deadline: a peer that connects and sends nothing, or only part of the
// header, gives up its connection when the deadline passes. The read also
// ends soon after `running` turns false.
namespace Veltrane::Core::Server {

// The time a data connection has to send its header.
constexpr std::chrono::seconds DataHeaderDeadline{30};

// Either form, validated; failures: "No data connection header within 30
// seconds.", "The data connection closed before its header was complete.",
// "The server is stopping.", the read's own, and the header's checks.
Common::Channel::LegacyTributaryHeader ReadDataConnectionHeader(Pal::Network::Socket& socket,
                                                                std::chrono::steady_clock::time_point deadline,
                                                                const std::atomic<bool>& running);
// The same over the UDP transport; sets a receive time-out of a second.
Common::Channel::LegacyTributaryHeader ReadDataConnectionHeader(Pal::Network::UdtSocket& socket,
                                                                std::chrono::steady_clock::time_point deadline,
                                                                const std::atomic<bool>& running);

} // namespace Veltrane::Core::Server
