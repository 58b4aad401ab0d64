#pragma once

#include "pal/threading/annotated_mutex.h"
#include "udt/socket_status.h"

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

namespace Udt {

class UdtConnection;

// One transport socket as the socket manager keeps it. Shared, so that a
// thread waiting in accept or connect keeps it alive while the collector
// lets go of it.
struct UdtSocketEntry {
    std::atomic<UdtSocketStatus> status{UdtSocketStatus::Init};
    std::atomic<std::uint64_t> closeTime{0}; // microseconds; 0 until closed
    int ipVersion = AF_INET;
    sockaddr_in6 selfAddress{}; // guarded by the table lock; IPv4 uses the first 16 bytes
    sockaddr_in6 peerAddress{}; // guarded by the table lock
    std::int32_t socketId = 0;
    std::int32_t listenerId = 0;     // the listener that accepted it; 0 for others
    std::int32_t peerSocketId = 0;   // accepted sockets only
    std::int32_t peerInitialSeq = 0; // accepted sockets only
    std::shared_ptr<UdtConnection> connection;

    Pal::Threading::Mutex acceptLock; // with acceptCondition
    std::condition_variable acceptCondition;
    std::set<std::int32_t> queuedSockets GUARDED_BY(acceptLock); // arrived, waiting for accept
    std::int32_t backlog = 0;

    std::int32_t multiplexerId = -1; // guarded by the table lock
    Pal::Threading::Mutex controlLock; // serialises bind, listen, connect and close
};

} // namespace Udt
