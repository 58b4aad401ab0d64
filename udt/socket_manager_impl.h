#pragma once

// The socket manager's state, shared by its two source files (the socket
// operations and the collector). Not for use elsewhere.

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
    std::mutex tableLock;
    // Guarded by tableLock:
    std::map<std::int32_t, std::shared_ptr<UdtSocketEntry>> sockets;       // open sockets
    std::map<std::int32_t, std::shared_ptr<UdtSocketEntry>> closedSockets; // waiting for the collector
    std::map<std::int64_t, std::set<std::int32_t>> peerRecords;          // peer key to accepted sockets
    std::int32_t nextId = 0;                                             // ids count down from here
    std::map<std::int32_t, std::shared_ptr<UdtMultiplexer>> multiplexers;
    // Released, but still held by connections that callers have not let go.
    std::vector<std::shared_ptr<UdtMultiplexer>> retiredMultiplexers;
    // Collector passes that took sockets or ports out of the tables and
    // have not freed them yet; raised under tableLock.
    std::atomic<int> releasing{0};

    UdtPeerInfoCache peerInfoCache{1024};

    // The collector.
    std::atomic<bool> shuttingDown{false};
    std::mutex stopLock;
    std::condition_variable stopCondition;
    std::atomic<bool> collectorRunning{false};
    std::thread collector;
    std::mutex initLock; // guards useCount and the collector's start and stop
    int useCount = 0;

    UdtEpoll epoll;

    // Called with tableLock held.
    std::int32_t NextId();
    std::shared_ptr<UdtSocketEntry> Locate(std::int32_t id); // 5004 for unknown or closed
    std::shared_ptr<UdtSocketEntry> TryLocate(std::int32_t id);
    void MoveToClosed(std::int32_t id, std::uint64_t now);
    void RemoveFromListener(const UdtSocketEntry& entry);
    void CheckBrokenSockets(UdtDeferredRelease& release);
    bool RemoveSocket(std::int32_t id, std::int32_t* multiplexerId, UdtDeferredRelease& release);
    void ReleaseMultiplexer(std::int32_t multiplexerId);
    // A closed listener leaves its port at once, so that another socket can
    // listen on it; its id still retires through the collector. A port it
    // was alone on leaves the table and is handed back to be shut down at
    // once; otherwise null.
    std::shared_ptr<UdtMultiplexer> LeavePort(UdtSocketEntry& listener);
    // A retired multiplexer still bound to the address's port; takes the
    // table lock.
    std::shared_ptr<UdtMultiplexer> RetiredMultiplexerOf(const sockaddr* address, int ipVersion);
    void CloseAll();
    // Whether no closed or broken socket holds a port any more and no pass
    // is freeing one; then `released` gets the released ports that callers
    // still hold. Takes the table lock.
    bool PortsOfEndedSocketsReleased(std::vector<std::shared_ptr<UdtMultiplexer>>& released);

    // Called with initLock held: stops and joins a running collector.
    void StopCollector();

    // Without locks held.
    void RunCheckBrokenSockets();
    void FinalSweep();
    void GarbageCollect();
};

// The key under which the sockets a listener made for one peer socket are
// recorded.
std::int64_t PeerKey(std::int32_t peerSocketId, std::int32_t initialSequence);

} // namespace Udt
