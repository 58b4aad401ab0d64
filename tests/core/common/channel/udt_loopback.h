#pragma once

// A connection of the reliable UDP transport over loopback, both ends set up
// as data sockets. Shared by the transfer tests and the data channel
// benchmark; it uses no test framework.

#include "core/common/channel/data_socket_setup.h"
#include "pal/network/udt_socket.h"
#include "udt/udt.h"

#include <netinet/in.h>

#include <cstdint>
#include <stdexcept>

namespace ChannelTest {

struct ConnectedUdtPair {
    Pal::Network::UdtSocket client{-1};
    Pal::Network::UdtSocket server{-1};
};

constexpr std::uint32_t DefaultUdtLoopbackBufferSize = 4 * 1024 * 1024;

// A data socket listening on 127.0.0.1 at a port the system picks.
struct UdtLoopbackListener {
    explicit UdtLoopbackListener(std::uint32_t bufferSize = DefaultUdtLoopbackBufferSize)
    {
        namespace Channel = Veltrane::Core::Common::Channel;
        socket = Channel::MakeUdtDataSocket(Channel::DefaultUdtMaximumSegmentSize, bufferSize);
        socket.Bind("127.0.0.1", 0);
        socket.Listen(1);
        sockaddr_in address{};
        int length = sizeof(address);
        if (UDT::getsockname(socket.GetHandle(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no port for the loopback listener");
        port = ntohs(address.sin_port);
    }

    Pal::Network::UdtSocket socket{-1};
    int port = 0;
};

// A listener on 127.0.0.1 and a port the system picks, a connection to it
// and the accepted end of that connection. The accepted end takes the
// listener's set-up, as on the server.
inline ConnectedUdtPair ConnectUdtOverLoopback(std::uint32_t bufferSize = DefaultUdtLoopbackBufferSize)
{
    namespace Channel = Veltrane::Core::Common::Channel;
    UdtLoopbackListener listener(bufferSize);
    ConnectedUdtPair pair;
    pair.client = Channel::MakeUdtDataSocket(Channel::DefaultUdtMaximumSegmentSize, bufferSize);
    // The listener queues the connection during the handshake, so it can
    // be accepted once the connect returned.
    pair.client.Connect("127.0.0.1", listener.port, 5);
    pair.server = listener.socket.Accept();
    return pair;
}

} // namespace ChannelTest
