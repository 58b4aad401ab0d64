#pragma once

#include "pal/diagnostics/non_copyable.h"
#include "pal/threading/annotated_mutex.h"

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Udt {

class Ticker;
class UdpChannel;
class UdtConnection;
class UdtConnectionHash;
class UdtPacket;
class UdtReceiveList;
class UdtRendezvousQueue;
class UdtUnitQueue;
struct UdtUnit;

// The receiving half of a multiplexer. Its worker "UDP: ReceiveQueueWorker"
// reads every datagram of the port into a unit of the pool, hands it to the
// connection it is addressed to (or to the listener, or to a connecting
// socket), and runs every connection's timers at least every 100 ms.
class UdtReceiveQueue : Pal::NonCopyable {
public:
    UdtReceiveQueue();
    // Stops and joins the worker, then lets go of every connection.
    ~UdtReceiveQueue();

    // Ends and joins the worker; the queue stays usable for clean-up.
    // Never from the worker itself.
    void Stop();

    // Ends the worker's wait for datagrams at once: a reader has taken what
    // a held-back early ACK waited for. Any thread.
    void WakeForAck() const;

    // Starts the worker.
    void Init(int unitCount, int payloadSize, int ipVersion, int hashChains, std::shared_ptr<UdpChannel> channel,
        std::shared_ptr<Ticker> timer);

    // The next handshake answer stored for a blocking connect of the socket,
    // waiting up to 1 second: its length, or -1 (packet length -1 too).
    int RecvFrom(std::int32_t id, UdtPacket& packet);

    // 0, or -1 when another listener holds the port.
    int SetListener(std::shared_ptr<UdtConnection> listener);
    // Clears the slot when that connection holds it.
    void RemoveListener(const UdtConnection* listener);

    void RegisterConnector(std::shared_ptr<UdtConnection> connection, int ipVersion, const sockaddr* address,
        std::uint64_t deadline);
    // Forgets a connecting socket and the answers stored for it.
    void RemoveConnector(const UdtConnection* connection);

    // An established connection joins the dispatch and the timers.
    void SetNewEntry(std::shared_ptr<UdtConnection> connection);

    UdtUnitQueue& GetUnitQueue() { return *units_; }

private:
    void Worker();
    void TakeNewEntries();
    UdtConnection* LookupConnection(std::int32_t id);
    // A batch whose first units may land in the bytes the last data
    // packet's connection lent for reading (UdtConnection::PlanPlacement).
    class Placing {
    public:
        Placing(UdtReceiveQueue& queue, UdtUnit* const* units, int count);
        ~Placing();
        Placing(const Placing&) = delete;
        Placing& operator=(const Placing&) = delete;
        // The units the first read may fill: one message's when placing.
        int Count(int count) const { return end_ > 0 ? end_ : count; }
        // After the first received units, when each is the next datagram
        // in order of the connection: the units from received onwards
        // planned for the message after them; 0 when none.
        int PlanAfter(int received, int count);
        // Before the unit's dispatch: what is not that connection's data is
        // copied into the unit.
        void Settle(UdtUnit& unit, int index) const;

    private:
        UdtReceiveQueue& queue_;
        UdtUnit* const* units_;
        UdtConnection* connection_ = nullptr;
        std::int32_t id_ = -1;
        std::int32_t first_ = 0; // the sequence number the first unit is planned for
        int end_ = 0;            // units planned: the first end_
    };
    void Dispatch(const sockaddr* address, UdtUnit* unit, std::int64_t now);
    void HandToConnector(const std::shared_ptr<UdtConnection>& connection, std::int32_t id, UdtPacket& packet);
    void StorePacket(std::int32_t id, UdtPacket packet);
    void CheckIdleTimers();
    // The connections whose ACK is due get their timers run now.
    void SendDueAcks(std::int64_t now);
    // When the earliest connection's timers are to run, at most 10 ms on.
    // The earliest NextAckCheck of the live connections; held: whether one
    // of them holds an early ACK back for its reader.
    std::int64_t NextAckCheck(std::int64_t now, bool& held);

    int payloadSize_ = 0;
    std::shared_ptr<UdpChannel> channel_;
    std::shared_ptr<Ticker> timer_;
    std::unique_ptr<UdtUnitQueue> units_;              // units taken by the worker only
    std::unique_ptr<UdtReceiveList> receiveList_;      // worker only
    std::unique_ptr<UdtConnectionHash> hash_;          // worker only
    // The connection of the last data packet: the next datagrams are
    // likely its next ones. Worker only.
    std::int32_t lastDataId_ = -1;
    std::unique_ptr<UdtRendezvousQueue> rendezvous_;   // has its own lock
    std::atomic<bool> closing_{false};

    Pal::Threading::Mutex listenerLock_;
    std::shared_ptr<UdtConnection> listener_ GUARDED_BY(listenerLock_);

    Pal::Threading::Mutex newEntryLock_;
    std::vector<std::shared_ptr<UdtConnection>> newEntries_ GUARDED_BY(newEntryLock_);

    Pal::Threading::Mutex storeLock_;
    std::condition_variable storeCondition_; // with storeLock_
    std::map<std::int32_t, std::deque<UdtPacket>> store_ GUARDED_BY(storeLock_);

    std::thread worker_;
};

} // namespace Udt
