#pragma once

#include <boost/optional.hpp>

namespace TestSupport {

// The kernel's buffer sizes of a socket, as it reports them: twice what it
// granted, the other half being its bookkeeping.
struct SocketBuffers {
    int send = 0;
    int receive = 0;
};

// Those of this process's IPv4 socket of the type (SOCK_STREAM, SOCK_DGRAM)
// bound to the port; of a stream socket, a connected one, not the listener.
boost::optional<SocketBuffers> BuffersOfPort(int type, int port);

} // namespace TestSupport
