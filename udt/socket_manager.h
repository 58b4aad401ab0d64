#pragma once

#include "pal/diagnostics/non_copyable.h"
#include "pal/threading/annotated_mutex.h"
#include "udt/socket_status.h"

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

struct timeval;

namespace Udt {

class UdtConnection;
class UdtException;
struct UdtHandshake;
struct UdtSocketEntry;

// What a connection request to a listener came to.
enum class UdtAdmission {
    // A new socket was queued for accept.
    Queued,
    // A repeated request, answered from the existing socket: the handshake
    // now holds its values.
    Repeated,
    Refused,
};

// The process-wide registry of transport sockets: hands out ids, owns each
// socket's engine, attaches sockets to multiplexers (one per local UDP port,
// shared), carries out bind, listen, accept, connect and close, turns a
// listener's connection requests into sockets queued for accept, keeps the
// per-thread last error, and runs the collector thread that retires closed
// sockets and the broken ones nobody holds (a broken socket its owner holds
// stays until the owner closes it). Failures raise UdtException.
//
// Locks, outermost first: a socket's control lock, the table lock, a
// listener's accept lock, then the engines' locks; the epoll lock is a leaf.
// Threads are joined, and engines destroyed, outside every lock.
class UdtSocketManager : Pal::NonCopyable {
public:
    static UdtSocketManager& Instance();

    // Stops and joins the collector when it still runs.
    ~UdtSocketManager();

    std::int32_t NewSocket(int af, int type);
    void Bind(std::int32_t id, const sockaddr* address, int length);
    void BindUdpSocket(std::int32_t id, int descriptor);
    void Listen(std::int32_t id, int backlog);
    // A null peer buffer is allowed; a buffer without a length is not.
    std::int32_t Accept(std::int32_t listenerId, sockaddr* peer, int* length);
    void Connect(std::int32_t id, const sockaddr* address, int length);
    // 0, or -1 for an unknown or already closed id (nothing recorded). A
    // listener with no other socket left on its port gives the UDP port
    // back before it returns.
    int Close(std::int32_t id);
    void GetPeerName(std::int32_t id, sockaddr* address, int* length);
    void GetSockName(std::int32_t id, sockaddr* address, int* length);

    // Readiness polling without epoll.
    int Select(std::set<std::int32_t>* readable, std::set<std::int32_t>* writable,
        std::set<std::int32_t>* exceptional, const timeval* timeout);
    int SelectEx(const std::vector<std::int32_t>& ids, std::vector<std::int32_t>* readable,
        std::vector<std::int32_t>* writable, std::vector<std::int32_t>* exceptional, std::int64_t timeoutMs);

    // The engine of an open socket (5004 otherwise).
    std::shared_ptr<UdtConnection> LookupConnection(std::int32_t id);
    std::shared_ptr<UdtConnection> TryLookupConnection(std::int32_t id);
    // Never raises.
    std::shared_ptr<UdtConnection> FindConnection(std::int32_t id) noexcept;
    UdtSocketStatus GetStatus(std::int32_t id);

    // A listener's engine, on its receive worker.
    UdtAdmission NewConnection(std::int32_t listenerId, const sockaddr* peer, UdtHandshake* handshake);
    // A connecting engine's handshake completed.
    void ConnectComplete(std::int32_t id);

    // Epoll.
    void UpdateEpollEvents(std::int32_t id, std::set<std::int32_t>& epollIds, std::int32_t events, bool enable);
    void RemoveFromEpoll(std::int32_t epollId, std::int32_t id);
    Pal::Threading::Mutex& GetEpollLock();
    std::int32_t EpollCreate();
    std::int32_t EpollAddUdtSocket(std::int32_t epollId, std::int32_t id, const std::int32_t* events);
    std::int32_t EpollAddSystemSocket(std::int32_t epollId, int descriptor, const std::int32_t* events);
    void EpollRemoveUdtSocket(std::int32_t epollId, std::int32_t id);
    std::int32_t EpollRemoveSystemSocket(std::int32_t epollId, int descriptor);
    std::int32_t EpollWait(std::int32_t epollId, std::set<std::int32_t>* readable, std::set<std::int32_t>* writable,
        std::int64_t timeoutMs, std::set<int>* systemReadable, std::set<int>* systemWritable);
    bool EpollWaitNoThrow(std::int32_t epollId, std::set<std::int32_t>* readable, std::set<std::int32_t>* writable,
        std::int64_t timeoutMs, std::set<int>* systemReadable, std::set<int>* systemWritable, std::int32_t* count);
    std::int32_t EpollRelease(std::int32_t epollId);

    // The calling thread's last error: stored by the flat interface,
    // (0, 0, -1) "Success." until the thread's first failure.
    void SetError(const UdtException& error);
    const UdtException& GetError();

    // The collector runs from the first Startup to the Cleanup that balances
    // the last one; that Cleanup closes and frees every socket first.
    void Startup();
    void Cleanup();
    bool IsCollectorRunning() const;
    // Runs the collector's passes until no closed or broken socket holds a
    // UDP port any more, then gives back at once the released ports that a
    // caller still holds (their UDP sockets closed, their workers joined);
    // false when the time passed first. For a caller that must not meet what
    // earlier connections left behind, such as a test.
    bool WaitForCollector(std::chrono::milliseconds timeout);

    struct Impl;

private:
    struct Readiness {
        bool exists = false;
        bool broken = false;
        bool readable = false;
        bool writable = false;
    };

    UdtSocketManager();
    std::shared_ptr<UdtSocketEntry> LocateEntry(std::int32_t id);
    // A multiplexer shared on the address's port, or a new one bound to the
    // address (any port when null) or opened on the descriptor.
    void AttachMultiplexer(UdtSocketEntry& entry, const sockaddr* address, const int* descriptor);
    // Smaller receive units for a listener alone on its port.
    void ShrinkUnitsForListener(const UdtSocketEntry& entry);
    // The channel's local address, with the IP the peer saw when asked.
    void StoreLocalAddress(UdtSocketEntry& entry, bool useSelfWords);
    // Makes the listener's new socket, attaches it to the listener's port,
    // completes its handshake and queues it for accept. inTable is set once
    // the table holds it.
    void AdmitConnection(UdtSocketEntry& listener, const std::shared_ptr<UdtSocketEntry>& admitted,
        const sockaddr* peer, UdtHandshake* handshake, bool* inTable);
    Readiness Probe(std::int32_t id);

    std::unique_ptr<Impl> impl_;
};

} // namespace Udt
