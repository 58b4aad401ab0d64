#pragma once

#include "pal/diagnostics/non_copyable.h"
#include "pal/threading/annotated_mutex.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace Udt {

class UdtConnection;

// The sockets of a multiplexer that wait for a handshake answer, regular or
// rendezvous, by the address they wait on. Thread-safe.
class UdtRendezvousQueue : Pal::NonCopyable {
public:
    void Insert(std::int32_t id, std::shared_ptr<UdtConnection> connection, int ipVersion, const sockaddr* address,
        std::uint64_t deadline);
    // Removes the first entry of the id; the connection goes with it (or is
    // handed back, so that the caller can let go of it outside the lock).
    std::shared_ptr<UdtConnection> Remove(std::int32_t id);
    // The connection of the first entry whose address equals the given one
    // and, when id is not UdtPacket::NoDestination, whose socket id equals
    // id; id becomes its socket id. Null when none matches.
    std::shared_ptr<UdtConnection> Retrieve(const sockaddr* address, std::int32_t* id);
    // Resends requests that got no answer for 250 ms and ends the attempts
    // whose deadline has passed.
    void UpdateStatus();
    void Clear();

private:
    struct Entry {
        std::int32_t id;
        std::shared_ptr<UdtConnection> connection;
        int ipVersion;
        sockaddr_in6 address; // IPv4 uses the first 16 bytes
        std::uint64_t deadline; // microseconds
    };

    Pal::Threading::Mutex lock_;
    std::list<Entry> entries_ GUARDED_BY(lock_);
};

} // namespace Udt
