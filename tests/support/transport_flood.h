#pragma once

// Header-less connections of the reliable UDP transport, opened as a cheap
// attacker opens them: from one local address and port, none sending the
// data connection's header. For the server's tests and its flood benchmark;
// no test framework.

#include "core/common/channel/data_socket_setup.h"
#include "pal/network/udt_socket.h"
#include "udt/udt.h"

#include <netinet/in.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

struct TransportFlood {
    // Held open until the flood goes.
    std::vector<std::vector<Pal::Network::UdtSocket>> sockets;
    // How many completed their handshake.
    int connected = 0;
};

// `count` connections from sourceAddress to 127.0.0.1:port, opened from
// eight threads. Each is kept small (32 packets in flight, small buffers),
// so what is measured is the server, not the attacker.
inline TransportFlood OpenTransportFlood(const std::string& sourceAddress, int port, int count)
{
    namespace Channel = Veltrane::Core::Common::Channel;
    Pal::Network::UdtSocket first = Channel::MakeUdtDataSocket(Channel::DefaultUdtMaximumSegmentSize, 0);
    first.Bind(sourceAddress, 0);
    sockaddr_in bound{};
    int length = sizeof(bound);
    if (UDT::getsockname(first.GetHandle(), reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        throw std::runtime_error("no port for the flood");
    const int localPort = ntohs(bound.sin_port);

    constexpr int Threads = 8;
    TransportFlood flood;
    flood.sockets.resize(Threads + 1);
    flood.sockets[Threads].push_back(std::move(first));
    std::atomic<int> connected{0};
    std::vector<std::thread> openers;
    for (int t = 0; t < Threads; ++t) {
        openers.emplace_back([&, t] {
            for (int i = t; i < count; i += Threads) {
                Pal::Network::UdtSocket& socket = flood.sockets[static_cast<std::size_t>(t)].emplace_back();
                const int packets = 32;
                UDT::setsockopt(socket.GetHandle(), static_cast<int>(UDT::UdtOption::FlightFlagSize), &packets,
                                sizeof(packets));
                socket.SetReceiveBufferSize(64 * 1024);
                socket.SetSendBufferSize(64 * 1024);
                // Sockets share the local port when their segment sizes match.
                socket.SetMaximumSegmentSize(Channel::DefaultUdtMaximumSegmentSize);
                try {
                    socket.Bind(sourceAddress, localPort);
                    socket.Connect("127.0.0.1", port, 1);
                    ++connected;
                } catch (const std::exception&) {
                    // A refused handshake is a refused connection too.
                }
            }
        });
    }
    for (std::thread& opener : openers)
        opener.join();
    flood.connected = connected;
    return flood;
}

} // namespace TestSupport
