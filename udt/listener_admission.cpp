// A listener's side of the socket manager: connection requests become
// sockets queued for accept, and accept hands them out.

#include "pal/threading/annotated_mutex.h"
#include "udt/socket_manager_impl.h"

#include "udt/address.h"
#include "udt/connection.h"
#include "udt/exception.h"
#include "udt/handshake.h"

#include <chrono>
#include <cstring>

namespace Udt {

// Runs its checks under the table lock but builds the new socket outside it, because
// AdmitConnection takes that lock itself in short stretches. The shared_ptr keeps the listener's
// entry alive in between.
UdtAdmission UdtSocketManager::NewConnection(std::int32_t listenerId, const sockaddr* peer, UdtHandshake* handshake)
{
    std::shared_ptr<UdtSocketEntry> listener;
    const std::uint64_t now = static_cast<std::uint64_t>(Ticker::GetTime());
    {
        Pal::Threading::LockGuard guard(impl_->tableLock);
        listener = impl_->TryLocate(listenerId);
        // A closing listener takes no new connections.
        if (!listener || listener->connection->IsBroken())
            return UdtAdmission::Refused;
        // Looked up before the backlog is checked, so a peer that resends its request still gets
        // its answer while the queue is full.
        if (impl_->AnswerRepeatedRequest(peer, handshake, now))
            return UdtAdmission::Repeated;
        Pal::Threading::LockGuard accept(listener->acceptLock);
        // With a backlog of 5, five waiting sockets make the sixth request fail here.
        if (static_cast<std::int32_t>(listener->queuedSockets.size()) >= listener->backlog)
            return UdtAdmission::Refused;
    }

    auto entry = std::make_shared<UdtSocketEntry>();
    // Tells the catch block how far the admission got, since an entry already in the table is
    // undone in another way than one that is not.
    bool inTable = false;
    try {
        AdmitConnection(*listener, entry, peer, handshake, &inTable);
        return UdtAdmission::Queued;
    } catch (const std::exception&) {
        impl_->DiscardAdmission(entry, inTable, now);
        return UdtAdmission::Refused;
    }
}

// NewConnection calls this with tableLock held. The key is only the peer's socket ID and initial
// sequence, which two hosts may share, so each candidate's address is compared as well.
bool UdtSocketManager::Impl::AnswerRepeatedRequest(const sockaddr* peer, UdtHandshake* handshake, std::uint64_t now)
{
    auto record = peerRecords.find(PeerKey(handshake->socketId, handshake->initialSequence));
    if (record == peerRecords.end())
        return false;
    for (std::int32_t id : record->second) {
        std::shared_ptr<UdtSocketEntry> existing = TryLocate(id);
        if (!existing
            || !UdtAddress::Equal(reinterpret_cast<const sockaddr*>(&existing->peerAddress), peer, existing->ipVersion))
            continue;
        if (!existing->connection->IsBroken()) {
            // A repeated request: answer it with the existing socket.
            const UdtConnection& connection = *existing->connection;
            // The request is turned into the response in place. Its socketId, until here the
            // peer's and part of the lookup key, becomes the ID of the existing socket.
            handshake->initialSequence = connection.GetInitialSequence();
            handshake->mss = connection.GetMss();
            handshake->flowWindow = connection.GetFlightFlagSize();
            handshake->requestType = UdtHandshakeRequestType::Response;
            handshake->socketId = existing->socketId;
            return true;
        }
        // The earlier socket of this peer is broken: retire it and return false, so that the
        // caller goes on to admit a new one for the same request.
        existing->status = UdtSocketStatus::Closed;
        existing->closeTime = now;
        RemoveFromListener(*existing);
        break;
    }
    return false;
}

void UdtSocketManager::AdmitConnection(UdtSocketEntry& listener, const std::shared_ptr<UdtSocketEntry>& admitted,
    const sockaddr* peer, UdtHandshake* handshake, bool* inTable)
{
    UdtSocketEntry& entry = *admitted;
    entry.connection = std::make_shared<UdtConnection>(*listener.connection);
    entry.ipVersion = listener.ipVersion;
    // The address length follows from ipVersion, which therefore has to be set first.
    std::memcpy(&entry.peerAddress, peer, UdtAddress::Length(entry.ipVersion));
    {
        Pal::Threading::LockGuard guard(impl_->tableLock);
        entry.socketId = impl_->NextId();
    }
    entry.listenerId = listener.socketId;
    entry.connection->SetSocketId(entry.socketId);
    entry.connection->SetIpVersion(entry.ipVersion);
    // Saved before ConnectPeer gets the handshake, which it could rewrite: the record key must
    // hold the values of the request, or a repeat of it would not be found.
    entry.peerSocketId = handshake->socketId;
    entry.peerInitialSeq = handshake->initialSequence;

    entry.connection->Open();
    {
        Pal::Threading::LockGuard guard(impl_->tableLock);
        auto multiplexer = impl_->multiplexers.find(listener.multiplexerId);
        if (multiplexer == impl_->multiplexers.end())
            throw UdtException(UdtErrorCode::InvalidSocketId);
        // The count and multiplexerId change together under the lock. DiscardAdmission goes by
        // that ID to see whether a share of the port has to be given back.
        ++multiplexer->second->referenceCount;
        entry.multiplexerId = multiplexer->first;
        entry.connection->SetMultiplexer(multiplexer->second);
    }
    entry.connection->ConnectPeer(peer, handshake);
    entry.status = UdtSocketStatus::Connected;
    StoreLocalAddress(entry, true);
    {
        Pal::Threading::LockGuard guard(impl_->tableLock);
        // Both maps change under one lock, because AnswerRepeatedRequest takes the ID from
        // peerRecords and then looks it up as a socket. The entry already has its status and
        // addresses by now.
        impl_->sockets[entry.socketId] = admitted;
        impl_->peerRecords[PeerKey(entry.peerSocketId, entry.peerInitialSeq)].insert(entry.socketId);
        *inTable = true;
    }
    {
        Pal::Threading::LockGuard accept(listener.acceptLock);
        // Queued only after the entry is in the table: Accept may take the ID at once and look it
        // up there for the peer's address.
        listener.queuedSockets.insert(entry.socketId);
    }
    listener.connection->SetAcceptReadiness();
    Ticker::TriggerEvent();
    // The ID was inserted under this same lock, so a waiting Accept either saw it in its own check
    // or is already in wait_for and gets this notification.
    Pal::Threading::LockGuard accept(listener.acceptLock);
    listener.acceptCondition.notify_all();
}

// Undoes an admission that threw at any step. One that failed before it got a multiplexer matches
// neither branch below and is freed with its last shared_ptr.
void UdtSocketManager::Impl::DiscardAdmission(
    const std::shared_ptr<UdtSocketEntry>& entry, bool inTable, std::uint64_t now)
{
    // Null when creating the connection itself threw.
    if (entry->connection) {
        entry->connection->SetBroken(true);
        entry->connection->Close();
    }
    entry->closeTime = now;
    Pal::Threading::LockGuard guard(tableLock);
    if (inTable) {
        MoveToClosed(entry->socketId, now);
    } else if (entry->multiplexerId >= 0) {
        // Not in the table: give its share of the port back through
        // the collector's path by parking it among the closed sockets.
        entry->status = UdtSocketStatus::Closed;
        if (entry->socketId != 0)
            closedSockets[entry->socketId] = entry;
    }
}

std::int32_t UdtSocketManager::Accept(std::int32_t listenerId, sockaddr* peer, int* length)
{
    // Checked before an ID is taken from the queue, so bad arguments do not cost the caller a
    // connection.
    if (peer != nullptr && length == nullptr)
        throw UdtException(UdtErrorCode::BadParameters);
    std::shared_ptr<UdtSocketEntry> listener = LocateEntry(listenerId);
    if (listener->status != UdtSocketStatus::Listening)
        throw UdtException(UdtErrorCode::NotListening);
    if (listener->connection->IsRendezvous())
        throw UdtException(UdtErrorCode::RendezvousListen);

    std::int32_t accepted = -1;
    {
        Pal::Threading::UniqueLock accept(listener->acceptLock);
        for (;;) {
            // Tested again after each wait, which releases the lock, and ahead of the queue: a
            // closing listener hands out nothing, even with sockets still queued.
            if (listener->status != UdtSocketStatus::Listening || listener->connection->IsBroken())
                break;
            if (!listener->queuedSockets.empty()) {
                accepted = *listener->queuedSockets.begin();
                listener->queuedSockets.erase(listener->queuedSockets.begin());
                break;
            }
            if (!listener->connection->IsSyncReceiving())
                break;
            // Woken by a new connection and by every way of closing; the
            // slice only guards against a wake-up that never comes.
            listener->acceptCondition.wait_for(accept, std::chrono::seconds(1));
        }
        // Readiness stays set while IDs remain, so a caller that takes one connection per event
        // still learns of the rest.
        if (listener->queuedSockets.empty())
            listener->connection->ClearAcceptReadiness();
    }
    if (accepted < 0) {
        if (!listener->connection->IsSyncReceiving())
            throw UdtException(UdtErrorCode::NoData);
        // A blocking call leaves the loop without a socket when the listener has stopped or
        // broken, not for lack of connections.
        throw UdtException(UdtErrorCode::NotListening);
    }
    if (peer != nullptr) {
        // Taken only after acceptLock is released. NewConnection locks the table first and
        // acceptLock second, so nesting them the other way round here could deadlock.
        Pal::Threading::LockGuard guard(impl_->tableLock);
        std::shared_ptr<UdtSocketEntry> entry = impl_->Locate(accepted);
        *length = static_cast<int>(UdtAddress::Length(entry->ipVersion));
        // The caller's buffer must have room for a whole address of the entry's IP version.
        std::memcpy(peer, &entry->peerAddress, static_cast<std::size_t>(*length));
    }
    return accepted;
}

} // namespace Udt
