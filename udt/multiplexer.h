#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace Udt {

class Ticker;
class UdpChannel;
class UdtReceiveQueue;
class UdtSendQueue;

// One local UDP port of the transport: its channel, its timer and its two
// queues with their workers, shared by every socket bound to the port. The
// socket manager owns it; its fields are guarded by the manager's table lock.
struct UdtMultiplexer {
    std::shared_ptr<Ticker> timer;
    std::shared_ptr<UdpChannel> channel;
    std::unique_ptr<UdtSendQueue> sendQueue;
    std::unique_ptr<UdtReceiveQueue> receiveQueue;
    sockaddr_in6 address{}; // the channel's local address; IPv4 uses the first 16 bytes
    std::int32_t port = 0;  // host order
    int ipVersion = 0;
    std::int32_t mss = 0;
    std::int32_t referenceCount = 0;
    bool reusable = false;

    // Gives the port back now: joins both workers, then closes the UDP
    // socket. The queues stay, idle, for the connections that still point
    // at them until they are freed. Called outside every lock, never from a
    // worker, once no socket but a closed listener is left on the port. Of
    // callers at the same time (a closing listener, a bind waiting for the
    // port) one does it and the others wait until it is done.
    void Shutdown();

private:
    std::once_flag shutdown_;
};

} // namespace Udt
