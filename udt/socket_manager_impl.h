#pragma once

// The socket manager's state, shared by its source files: the socket
// operations (socket_manager.cpp), the table, the ports, the listeners'
// admission, select, epoll, the last error and the collector. Not for use
// elsewhere.

#include "pal/threading/annotated_mutex.h"
#include "udt/epoll.h"
#include "udt/multiplexer.h"
#include "udt/receive_queue.h"
#include "udt/send_queue.h"
#include "udt/ticker.h"
#include "udt/udp_channel.h"
#include "udt/peer_info_cache.h"
#include "udt/socket_entry.h"
#include "udt/socket_manager.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace Udt {

// Things freed once the table lock is released: destroying a connection
// or a multiplexer joins threads and takes other locks.
struct UdtDeferredRelease {
    std::vector<std::shared_ptr<UdtSocketEntry>> entries;
    std::vector<std::shared_ptr<UdtMultiplexer>> multiplexers;
};

struct UdtSocketManager::Impl {
    Pal::Threading::Mutex tableLock;
    std::map<std::int32_t, std::shared_ptr<UdtSocketEntry>> sockets GUARDED_BY(tableLock); // open sockets
    // Waiting for the collector.
    std::map<std::int32_t, std::shared_ptr<UdtSocketEntry>> closedSockets GUARDED_BY(tableLock);
    // Peer key to accepted sockets.
    std::map<std::int64_t, std::set<std::int32_t>> peerRecords GUARDED_BY(tableLock);
    std::int32_t nextId GUARDED_BY(tableLock) = 0; // ids count down from here
    std::map<std::int32_t, std::shared_ptr<UdtMultiplexer>> multiplexers GUARDED_BY(tableLock);
    // Released, but still held by connections that callers have not let go.
    std::vector<std::shared_ptr<UdtMultiplexer>> retiredMultiplexers GUARDED_BY(tableLock);
    // Collector passes that took sockets or ports out of the tables and
    // have not freed them yet; raised under tableLock.
    std::atomic<int> releasing{0};

    UdtPeerInfoCache peerInfoCache{1024};

    // The collector.
    std::atomic<bool> shuttingDown{false};
    Pal::Threading::Mutex stopLock;
    std::condition_variable stopCondition;
    std::atomic<bool> collectorRunning{false};
    std::thread collector;
    Pal::Threading::Mutex initLock; // also serialises the collector's start and stop
    int useCount GUARDED_BY(initLock) = 0;

    UdtEpoll epoll;

    std::int32_t NextId() REQUIRES(tableLock);
    std::shared_ptr<UdtSocketEntry> Locate(std::int32_t id) REQUIRES(tableLock); // 5004 for unknown or closed
    std::shared_ptr<UdtSocketEntry> TryLocate(std::int32_t id) REQUIRES(tableLock);
    void MoveToClosed(std::int32_t id, std::uint64_t now) REQUIRES(tableLock);
    // The listener (open or closed) whose queue the socket came through;
    // null for a socket the application made.
    std::shared_ptr<UdtSocketEntry> ListenerOf(const UdtSocketEntry& entry) REQUIRES(tableLock);
    static void LeaveAcceptQueue(UdtSocketEntry& listener, std::int32_t id) REQUIRES(listener.acceptLock);
    void RemoveFromListener(const UdtSocketEntry& entry) REQUIRES(tableLock);
    void CheckBrokenSockets(UdtDeferredRelease& release) REQUIRES(tableLock);
    // Whether a broken socket that is no listener is the collector's to
    // retire: true when it waited unaccepted and has now left its
    // listener's queue.
    bool LeavesAcceptQueueBroken(UdtSocketEntry& entry) REQUIRES(tableLock);
    bool RemoveSocket(std::int32_t id, std::int32_t* multiplexerId, UdtDeferredRelease& release)
        REQUIRES(tableLock);
    void ReleaseMultiplexer(std::int32_t multiplexerId) REQUIRES(tableLock);
    // A closed listener leaves its port at once, so that another socket can
    // listen on it; its id still retires through the collector. A port it
    // was alone on leaves the table and is handed back to be shut down at
    // once; otherwise null.
    std::shared_ptr<UdtMultiplexer> LeavePort(UdtSocketEntry& listener) REQUIRES(tableLock);
    // A retired multiplexer still bound to the address's port; takes the
    // table lock.
    std::shared_ptr<UdtMultiplexer> RetiredMultiplexerOf(const sockaddr* address, int ipVersion) EXCLUDES(tableLock);
    // Whether no closed or broken socket holds a port any more and no pass
    // is freeing one; then `released` gets the released ports that callers
    // still hold. Takes the table lock.
    bool PortsOfEndedSocketsReleased(std::vector<std::shared_ptr<UdtMultiplexer>>& released) EXCLUDES(tableLock);
    // A multiplexer of the port that the connection may share; takes the
    // table lock.
    std::shared_ptr<UdtMultiplexer> SharedMultiplexerFor(const UdtConnection& connection, const sockaddr* address);
    // Joins the socket to the shared multiplexer; false when it was released
    // meanwhile. Takes the table lock.
    bool JoinMultiplexer(UdtSocketEntry& entry, const std::shared_ptr<UdtMultiplexer>& shared);
    // Opens the channel on the address; false when the socket joined the
    // shared multiplexer instead, the port being in use here.
    bool OpenChannel(UdtSocketEntry& entry, UdpChannel& channel, const sockaddr* address,
        const std::shared_ptr<UdtMultiplexer>& shared);
    void CloseAll() REQUIRES(tableLock);
    // A listener's repeated request from the same peer socket: true when a
    // socket made for it still lives and the handshake now holds its
    // answer. Called with tableLock held.
    bool AnswerRepeatedRequest(const sockaddr* peer, UdtHandshake* handshake, std::uint64_t now)
        REQUIRES(tableLock);
    // A socket made for a request that failed on the way: closed, and its
    // share of the port given back through the collector. Takes tableLock.
    void DiscardAdmission(const std::shared_ptr<UdtSocketEntry>& entry, bool inTable, std::uint64_t now);

    // Stops and joins a running collector.
    void StopCollector() REQUIRES(initLock);

    void RunCheckBrokenSockets() EXCLUDES(tableLock);
    void FinalSweep() EXCLUDES(tableLock);
    void GarbageCollect() EXCLUDES(tableLock);
};

// The key under which the sockets a listener made for one peer socket are
// recorded.
std::int64_t PeerKey(std::int32_t peerSocketId, std::int32_t initialSequence);

// Whether a socket bound to the wanted address would use the port that a
// multiplexer holds at its bound address: the same address, or either is
// the wildcard.
bool SameOrWildcardAddress(const sockaddr_in6& bound, const sockaddr* wanted, int ipVersion);

} // namespace Udt
