#include "udt/receive_queue.h"

#include "pal/threading/annotated_mutex.h"
#include "udt/address.h"
#include "udt/connection.h"
#include "udt/connection_hash.h"
#include "udt/packet.h"
#include "udt/receive_list.h"
#include "udt/rendezvous_queue.h"
#include "udt/sequence.h"
#include "udt/thread_name.h"
#include "udt/ticker.h"
#include "udt/udp_channel.h"
#include "udt/unit_queue.h"
#include "udt/worker_thread.h"

#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace Udt {

namespace {

// An idle connection's timers run at least this often: the SYN interval,
// so that an acknowledgement due for a burst that has fully arrived is not
// held back until the peer sends again.
constexpr std::int64_t idleTimerNs = 10'000'000;
// The longest a receive waits when no ACK falls due sooner: the channel's
// own bound.
constexpr std::int64_t longestReceiveWaitNs = 10'000'000;
constexpr std::size_t storedPacketsPerSocket = 17;
// Packets one pass of the worker fills at most (the channel may fill many
// from one coalesced datagram).
constexpr int receiveBatch = 256;

// A connection whose packets and timers the worker still handles.
bool IsLive(const UdtConnection& connection)
{
    return connection.IsConnected() && !connection.IsBroken() && !connection.IsClosing();
}

} // namespace

UdtReceiveQueue::UdtReceiveQueue()
    : receiveList_(std::make_unique<UdtReceiveList>()),
      hash_(std::make_unique<UdtConnectionHash>()),
      rendezvous_(std::make_unique<UdtRendezvousQueue>())
{
}

UdtReceiveQueue::~UdtReceiveQueue()
{
    Stop();
    // Connections may be destroyed here; their receive buffers still give
    // units back to the pool, so the pool goes last.
    hash_->Clear();
    rendezvous_->Clear();
    {
        Pal::Threading::LockGuard lock(listenerLock_);
        listener_.reset();
    }
    {
        Pal::Threading::LockGuard lock(newEntryLock_);
        newEntries_.clear();
    }
    Pal::Threading::LockGuard lock(storeLock_);
    store_.clear();
}

void UdtReceiveQueue::Stop()
{
    closing_.store(true);
    if (worker_.joinable())
        worker_.join();
}

void UdtReceiveQueue::Init(int unitCount, int payloadSize, int ipVersion, int hashChains,
    std::shared_ptr<UdpChannel> channel, std::shared_ptr<Ticker> timer)
{
    payloadSize_ = payloadSize;
    units_ = std::make_unique<UdtUnitQueue>();
    units_->Init(unitCount, payloadSize, ipVersion);
    hash_->Init(hashChains);
    channel_ = std::move(channel);
    timer_ = std::move(timer);
    worker_ = std::thread([this] { Worker(); });
}

void UdtReceiveQueue::Worker()
{
    SetThreadName("UDP: ReceiveQueueWorker");
    PrepareWorkerThread();
    std::vector<char> discard(static_cast<std::size_t>(payloadSize_));
    UdtUnit* units[receiveBatch];
    UdtPacket* packets[receiveBatch];
    sockaddr_in6 sources[receiveBatch];
    std::int64_t arrivals[receiveBatch];
    try {
        while (!closing_.load()) {
            timer_->Tick();

            TakeNewEntries();

            // Everything queued on the port in one call, or the first
            // datagram to come within the socket's time-out.
            const int wanted = std::min(channel_->GetReceiveBatchWanted(), receiveBatch);
            if (channel_->UsesReceiveCoalescing())
                units_->EnsureFree(wanted);
            const int free = units_->AvailableUnits(units, wanted);
            if (free == 0) {
                // No room: read the datagram and drop it, so the port keeps moving.
                UdtPacket scratch;
                scratch.SetPayload(discard.data(), false);
                scratch.SetLength(payloadSize_);
                channel_->ReceiveFrom(reinterpret_cast<sockaddr*>(&sources[0]), scratch);
            } else {
                for (int i = 0; i < free; ++i)
                    packets[i] = &units[i]->packet;
                Placing placing(*this, units, free);
                int received = channel_->ReceiveBatch(packets, sources, placing.Count(free), arrivals);
                // What is queued already, a message at a time, each planned
                // to land where the one before it ends.
                while (received > 0 && received < free) {
                    const int planned = placing.PlanAfter(received, free - received);
                    if (planned == 0)
                        break;
                    const int more = channel_->ReceiveQueued(packets + received, sources + received, planned,
                        arrivals + received);
                    if (more <= 0)
                        break;
                    received += more;
                }
                // One reading of the clock for the batch: its packets are
                // handled within microseconds, and reading it for each
                // packet's timers cost more than the timers.
                const std::int64_t now = Ticker::GetTicks();
                for (int i = 0; i < received; ++i) {
                    units[i]->arrival = arrivals[i];
                    placing.Settle(*units[i], i);
                    if (packets[i]->GetLength() >= 0)
                        Dispatch(reinterpret_cast<const sockaddr*>(&sources[i]), units[i], now);
                }
                if (received == 0)
                    SendDueAcks(now);
                // A sender stopped at its window sends nothing until an ACK
                // comes: the receive ends when the next one falls due, or
                // when a reader wakes it for an early ACK it held back.
                bool held = false;
                const std::int64_t next = NextAckCheck(now, held);
                channel_->SetReceiveWait((next - now + 999) / 1000, held);
            }

            CheckIdleTimers();
            rendezvous_->UpdateStatus();
        }
    } catch (const std::exception& error) {
        ReportWorkerFailure("UDP: ReceiveQueueWorker", error);
    }
}

UdtReceiveQueue::Placing::Placing(UdtReceiveQueue& queue, UdtUnit* const* units, int count)
    : queue_(queue), units_(units)
{
    if (queue.lastDataId_ < 0)
        return;
    // Only where every unit is of this connection's payload: a larger
    // datagram of another connection would not fit a place.
    connection_ = queue.hash_->Lookup(queue.lastDataId_);
    if (connection_ == nullptr || !IsLive(*connection_) || units[0]->packet.GetLength() != connection_->GetPayloadSize()) {
        connection_ = nullptr;
        return;
    }
    id_ = queue.lastDataId_;
    // One coalesced message's: where the next begins is known once it is in.
    const int wanted = std::min(count, queue.channel_->GetPacketsInARow());
    end_ = connection_->PlanPlacement(units, wanted, 0, &first_);
    if (end_ == 0)
        connection_ = nullptr;
}

int UdtReceiveQueue::Placing::PlanAfter(int received, int count)
{
    if (connection_ == nullptr || received > end_)
        return 0;
    std::int64_t ahead = 0;
    for (int i = 0; i < received; ++i) {
        const UdtUnit& unit = *units_[i];
        const UdtPacket& packet = unit.packet;
        if (!unit.Placed() || packet.GetLength() < 0 || packet.IsControl() || packet.GetDestinationId() != id_
            || packet.GetSequenceNumber() != UdtSequence::Increment(first_, i))
            return 0;
        ahead += packet.GetLength();
    }
    std::int32_t first = 0;
    const int wanted = std::min(count, queue_.channel_->GetPacketsInARow());
    const int planned = connection_->PlanPlacement(units_ + received, wanted, ahead, &first);
    if (planned == 0 || first != first_)
        return 0;
    end_ = received + planned;
    return planned;
}

UdtReceiveQueue::Placing::~Placing()
{
    if (connection_ == nullptr)
        return;
    // Units that were not taken in point back at their own bytes. The state
    // is read first: a unit that a receive buffer took belongs to the
    // reader, who may be freeing it (pointing it back) right now; only one
    // that is free, never taken or freed already, is the worker's again.
    for (int i = 0; i < end_; ++i) {
        UdtUnit& unit = *units_[i];
        if (unit.state.load(std::memory_order_acquire) == UdtUnitState::Free && unit.Placed())
            unit.PointBack();
    }
    connection_->EndPlacement();
}

void UdtReceiveQueue::Placing::Settle(UdtUnit& unit, int index) const
{
    if (index >= end_ || !unit.Placed())
        return;
    const UdtPacket& packet = unit.packet;
    // Only the connection's own data may stay where it landed; it checks
    // its place itself.
    if (packet.GetLength() >= 0 && !packet.IsControl() && packet.GetDestinationId() == id_)
        return;
    unit.TakeBackPayload();
}

void UdtReceiveQueue::TakeNewEntries()
{
    std::vector<std::shared_ptr<UdtConnection>> entries;
    {
        Pal::Threading::LockGuard lock(newEntryLock_);
        entries.swap(newEntries_);
    }
    for (auto& connection : entries) {
        receiveList_->Insert(connection->GetReceiveNode());
        hash_->Insert(connection->GetSocketId(), connection);
    }
}

UdtConnection* UdtReceiveQueue::LookupConnection(std::int32_t id)
{
    if (UdtConnection* connection = hash_->Lookup(id))
        return connection;
    // A connection established while this worker waited for the datagram.
    TakeNewEntries();
    return hash_->Lookup(id);
}

void UdtReceiveQueue::Dispatch(const sockaddr* address, UdtUnit* unit, std::int64_t now)
{
    UdtPacket& packet = unit->packet;
    std::int32_t id = packet.GetDestinationId();
    if (id < 0)
        return;
    if (id == UdtPacket::NoDestination) {
        std::shared_ptr<UdtConnection> listener;
        {
            Pal::Threading::LockGuard lock(listenerLock_);
            listener = listener_;
        }
        if (listener) {
            listener->ListenHandshake(address, packet);
            return;
        }
        if (std::shared_ptr<UdtConnection> connector = rendezvous_->Retrieve(address, &id))
            HandToConnector(connector, id, packet);
        return;
    }
    if (UdtConnection* connection = LookupConnection(id)) {
        if (UdtAddress::Equal(address, connection->GetPeerAddress(), connection->GetIpVersion())
            && IsLive(*connection)) {
            if (packet.IsControl()) {
                connection->ProcessControlPacket(packet, unit->arrival);
            } else {
                lastDataId_ = id;
                connection->ProcessDataPacket(unit, now);
            }
            connection->CheckTimers(now);
            receiveList_->Update(connection->GetReceiveNode(), now);
        }
        return;
    }
    if (std::shared_ptr<UdtConnection> connector = rendezvous_->Retrieve(address, &id))
        HandToConnector(connector, id, packet);
}

void UdtReceiveQueue::HandToConnector(const std::shared_ptr<UdtConnection>& connection, std::int32_t id,
    UdtPacket& packet)
{
    if (!connection->IsSyncReceiving()) {
        if (connection->ProcessConnectResponse(packet) == UdtConnectStep::Established)
            connection->CompleteConnect();
        return;
    }
    StorePacket(id, packet.Clone());
}

void UdtReceiveQueue::SendDueAcks(std::int64_t now)
{
    // Nothing arrived: the timers of a connection whose ACK is due are not
    // run by a packet, and the ACK would wait for the idle pass below.
    for (UdtReceiveNode* node = receiveList_->Head(); node != nullptr; node = node->next) {
        UdtConnection* connection = node->connection;
        if (IsLive(*connection) && connection->IsAckDue(now))
            connection->CheckTimers(now);
    }
}

std::int64_t UdtReceiveQueue::NextAckCheck(std::int64_t now, bool& held)
{
    const bool readerWakes = channel_->CanWakeReceive();
    std::int64_t next = now + longestReceiveWaitNs;
    for (const UdtReceiveNode* node = receiveList_->Head(); node != nullptr; node = node->next) {
        UdtConnection* connection = node->connection;
        if (!IsLive(*connection))
            continue;
        next = std::min(next, connection->NextAckCheck(now, readerWakes, held));
    }
    return std::max(next, now);
}

void UdtReceiveQueue::WakeForAck() const
{
    channel_->WakeReceive();
}

void UdtReceiveQueue::CheckIdleTimers()
{
    const std::int64_t now = Ticker::GetTicks();
    const std::int64_t limit = now - idleTimerNs;
    for (UdtReceiveNode* node = receiveList_->Head(); node != nullptr && node->time < limit;
         node = receiveList_->Head()) {
        UdtConnection* connection = node->connection;
        if (IsLive(*connection)) {
            connection->CheckTimers(now);
            receiveList_->Update(node, now);
        } else {
            receiveList_->Remove(node);
            const std::int32_t id = connection->GetSocketId();
            node->onList.store(false);
            // May destroy the connection: nothing of it is used after this.
            hash_->Remove(id);
        }
    }
}

void UdtReceiveQueue::StorePacket(std::int32_t id, UdtPacket packet)
{
    Pal::Threading::LockGuard lock(storeLock_);
    auto found = store_.find(id);
    if (found == store_.end()) {
        store_[id].push_back(std::move(packet));
        storeCondition_.notify_all();
        return;
    }
    if (found->second.size() < storedPacketsPerSocket)
        found->second.push_back(std::move(packet));
}

int UdtReceiveQueue::RecvFrom(std::int32_t id, UdtPacket& packet)
{
    Pal::Threading::UniqueLock lock(storeLock_);
    auto found = store_.find(id);
    if (found == store_.end()) {
        storeCondition_.wait_for(lock, std::chrono::seconds(1),
            [&]() REQUIRES(storeLock_) { return closing_.load() || store_.find(id) != store_.end(); });
        found = store_.find(id);
        if (found == store_.end()) {
            packet.SetLength(-1);
            return -1;
        }
    }
    UdtPacket& stored = found->second.front();
    if (stored.GetLength() > packet.GetLength()) {
        packet.SetLength(-1);
        return -1;
    }
    std::memcpy(packet.GetHeader(), stored.GetHeader(), UdtPacket::HeaderSize);
    const std::int32_t length = stored.GetLength();
    if (length > 0)
        std::memcpy(packet.GetPayload(), stored.GetPayload(), static_cast<std::size_t>(length));
    packet.SetLength(length);
    found->second.pop_front();
    if (found->second.empty())
        store_.erase(found);
    return length;
}

int UdtReceiveQueue::SetListener(std::shared_ptr<UdtConnection> listener)
{
    Pal::Threading::LockGuard lock(listenerLock_);
    if (listener_)
        return -1;
    listener_ = std::move(listener);
    return 0;
}

void UdtReceiveQueue::RemoveListener(const UdtConnection* listener)
{
    std::shared_ptr<UdtConnection> released;
    Pal::Threading::LockGuard lock(listenerLock_);
    if (listener_.get() == listener)
        released.swap(listener_);
}

void UdtReceiveQueue::RegisterConnector(std::shared_ptr<UdtConnection> connection, int ipVersion,
    const sockaddr* address, std::uint64_t deadline)
{
    const std::int32_t id = connection->GetSocketId();
    rendezvous_->Insert(id, std::move(connection), ipVersion, address, deadline);
}

void UdtReceiveQueue::RemoveConnector(const UdtConnection* connection)
{
    const std::int32_t id = connection->GetSocketId();
    std::shared_ptr<UdtConnection> released = rendezvous_->Remove(id);
    Pal::Threading::LockGuard lock(storeLock_);
    store_.erase(id);
}

void UdtReceiveQueue::SetNewEntry(std::shared_ptr<UdtConnection> connection)
{
    Pal::Threading::LockGuard lock(newEntryLock_);
    newEntries_.push_back(std::move(connection));
}

} // namespace Udt
