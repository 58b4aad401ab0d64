/*
 * Creates transport sockets and takes them by id through bind, listen, connect and close. Entries
 * sit in the sockets table under tableLock, and the calls that change a socket's state serialise
 * on its controlLock; where both are held, controlLock is taken first. A socket starts at Init,
 * becomes Opened once it has a port, then Listening, or Connecting and Connected. Close moves an
 * ordinary socket to closedSockets, where the collector frees it later, while a closed listener
 * stays in the table, broken, until the collector retires it.
 */
#include "udt/socket_manager.h"

#include "pal/threading/annotated_mutex.h"
#include "udt/address.h"
#include "udt/connection.h"
#include "udt/exception.h"
#include "udt/handshake.h"
#include "udt/receive_queue.h"
#include "udt/send_queue.h"
#include "udt/socket_manager_impl.h"
#include "udt/ticker.h"
#include "udt/unit_queue.h"

#include <cstring>

namespace Udt {

// NewSocket casts the caller's integer straight to UdtSocketType, so the two sets of numbers must
// agree.
static_assert(static_cast<int>(UdtSocketType::Stream) == SOCK_STREAM
        && static_cast<int>(UdtSocketType::Datagram) == SOCK_DGRAM,
    "callers make transport sockets with the system's socket types");

UdtSocketManager& UdtSocketManager::Instance()
{
    // Built on the first call, with the language making concurrent first calls wait for it.
    static UdtSocketManager manager;
    return manager;
}

UdtSocketManager::UdtSocketManager() : impl_(std::make_unique<Impl>())
{
}

UdtSocketManager::~UdtSocketManager()
{
    Pal::Threading::LockGuard guard(impl_->initLock);
    // The collector thread works on impl_ through a plain pointer, so it must be joined before
    // impl_ goes. After a Cleanup that already stopped it, this returns at once.
    impl_->StopCollector();
}

std::int32_t UdtSocketManager::NewSocket(int af, int type)
{
    const auto socketType = static_cast<UdtSocketType>(type);
    if ((af != AF_INET && af != AF_INET6)
        || (socketType != UdtSocketType::Stream && socketType != UdtSocketType::Datagram))
        throw UdtException(UdtErrorCode::BadParameters);
    // The entry and its connection are built before tableLock is taken, which keeps the table free
    // for other threads meanwhile.
    auto entry = std::make_shared<UdtSocketEntry>();
    entry->connection = std::make_shared<UdtConnection>(*this);
    Pal::Threading::LockGuard guard(impl_->tableLock);
    // The id is chosen and entered under one hold of tableLock, so no other NewSocket can get in
    // between.
    const std::int32_t id = impl_->NextId();
    entry->socketId = id;
    entry->ipVersion = af;
    entry->connection->SetSocketId(id);
    entry->connection->SetSocketType(socketType);
    entry->connection->SetIpVersion(af);
    entry->connection->SetPeerInfoCache(&impl_->peerInfoCache);
    impl_->sockets[id] = std::move(entry);
    return id;
}

// The caller gets shared ownership, so the entry outlives the collector's letting go of it.
// tableLock is released on return, which lets callers take controlLock next without reversing the
// lock order.
std::shared_ptr<UdtSocketEntry> UdtSocketManager::LocateEntry(std::int32_t id)
{
    Pal::Threading::LockGuard guard(impl_->tableLock);
    return impl_->Locate(id);
}

void UdtSocketManager::Bind(std::int32_t id, const sockaddr* address, int length)
{
    std::shared_ptr<UdtSocketEntry> entry = LocateEntry(id);
    Pal::Threading::LockGuard control(entry->controlLock);
    if (entry->status != UdtSocketStatus::Init)
        throw UdtException(UdtErrorCode::NotSupported);
    // The length must match the socket's family exactly. A negative one becomes a huge size_t and
    // fails the same test.
    if (address == nullptr || static_cast<std::size_t>(length) != UdtAddress::Length(entry->ipVersion))
        throw UdtException(UdtErrorCode::BadParameters);
    entry->connection->Open();
    AttachMultiplexer(*entry, address, nullptr);
    // Set only after the port is attached: if that throws, the socket is still Init and can be
    // bound again.
    entry->status = UdtSocketStatus::Opened;
    StoreLocalAddress(*entry, false);
}

void UdtSocketManager::BindUdpSocket(std::int32_t id, int descriptor)
{
    std::shared_ptr<UdtSocketEntry> entry = LocateEntry(id);
    Pal::Threading::LockGuard control(entry->controlLock);
    if (entry->status != UdtSocketStatus::Init)
        throw UdtException(UdtErrorCode::NotSupported);
    sockaddr_in6 address{};
    socklen_t length = static_cast<socklen_t>(UdtAddress::Length(entry->ipVersion));
    // The socket is already bound by its owner, so its address is asked of the system instead of
    // the caller.
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw UdtException(UdtErrorCode::BadParameters, -1);
    entry->connection->Open();
    AttachMultiplexer(*entry, reinterpret_cast<const sockaddr*>(&address), &descriptor);
    entry->status = UdtSocketStatus::Opened;
    StoreLocalAddress(*entry, false);
}

void UdtSocketManager::Listen(std::int32_t id, int backlog)
{
    std::shared_ptr<UdtSocketEntry> entry = LocateEntry(id);
    Pal::Threading::LockGuard control(entry->controlLock);
    // Listening twice is harmless, but the second call's backlog is not taken up.
    if (entry->status == UdtSocketStatus::Listening)
        return;
    if (entry->status != UdtSocketStatus::Opened)
        throw UdtException(UdtErrorCode::UnboundSocket);
    if (entry->connection->IsRendezvous())
        throw UdtException(UdtErrorCode::RendezvousListen);
    if (backlog < 1)
        throw UdtException(UdtErrorCode::BadParameters);
    {
        // The backlog and an empty queue are in place before the connection starts to listen, so
        // the first arrival finds them ready.
        Pal::Threading::LockGuard accept(entry->acceptLock);
        entry->backlog = backlog;
        entry->queuedSockets.clear();
    }
    entry->connection->Listen();
    entry->status = UdtSocketStatus::Listening;
    ShrinkUnitsForListener(*entry);
}

void UdtSocketManager::ShrinkUnitsForListener(const UdtSocketEntry& entry)
{
    // On a port of its own, a listener receives handshakes until it admits
    // a connection, which raises the units to the payload agreed with its
    // peer: a listener that offers a large segment size would otherwise
    // spread every datagram of its connections over a unit of that size, a
    // pool many times the memory that its datagrams fill.
    Pal::Threading::LockGuard guard(impl_->tableLock);
    auto multiplexer = impl_->multiplexers.find(entry.multiplexerId);
    // A count of 1 means the listener has the port to itself. On a shared port the units stay as
    // they are, since other sockets may be receiving data in them.
    if (multiplexer != impl_->multiplexers.end() && multiplexer->second->referenceCount == 1)
        multiplexer->second->receiveQueue->GetUnitQueue().SetUnitSize(UdtHandshake::Size);
}

void UdtSocketManager::Connect(std::int32_t id, const sockaddr* address, int length)
{
    std::shared_ptr<UdtSocketEntry> entry = LocateEntry(id);
    Pal::Threading::LockGuard control(entry->controlLock);
    if (address == nullptr || static_cast<std::size_t>(length) != UdtAddress::Length(entry->ipVersion))
        throw UdtException(UdtErrorCode::BadParameters);
    // An unbound socket gets its port here, with no address asked for. A rendezvous socket is
    // refused, as it has to be bound beforehand.
    if (entry->status == UdtSocketStatus::Init) {
        if (entry->connection->IsRendezvous())
            throw UdtException(UdtErrorCode::NotListening);
        entry->connection->Open();
        AttachMultiplexer(*entry, nullptr, nullptr);
        entry->status = UdtSocketStatus::Opened;
    }
    if (entry->status != UdtSocketStatus::Opened)
        throw UdtException(UdtErrorCode::ConnectedSocket);

    entry->status = UdtSocketStatus::Connecting;
    try {
        entry->connection->Connect(address);
    } catch (const UdtException&) {
        // Back to Opened, so that the caller can try again on the same port.
        entry->status = UdtSocketStatus::Opened;
        throw;
    }
    {
        Pal::Threading::LockGuard guard(impl_->tableLock);
        std::memcpy(&entry->peerAddress, address, UdtAddress::Length(entry->ipVersion));
    }
    // Connect may return with the handshake still under way; completion is then not made here.
    if (entry->connection->IsConnected())
        entry->connection->CompleteConnect();
}

// Takes tableLock but not controlLock, which Connect holds while it calls CompleteConnect. A
// socket that has left the table in the meantime is passed over.
void UdtSocketManager::ConnectComplete(std::int32_t id)
{
    std::shared_ptr<UdtSocketEntry> entry;
    {
        Pal::Threading::LockGuard guard(impl_->tableLock);
        entry = impl_->TryLocate(id);
        if (!entry)
            return;
        std::memcpy(&entry->peerAddress, entry->connection->GetPeerAddress(), UdtAddress::Length(entry->ipVersion));
    }
    StoreLocalAddress(*entry, true);
    // Comes last, because GetPeerName takes Connected as the sign that the peer address is filled
    // in.
    entry->status = UdtSocketStatus::Connected;
}

int UdtSocketManager::Close(std::int32_t id)
{
    std::shared_ptr<UdtSocketEntry> entry;
    {
        Pal::Threading::LockGuard guard(impl_->tableLock);
        entry = impl_->TryLocate(id);
    }
    if (!entry)
        return -1;
    // A UniqueLock, since the listener's path has to let go of it before the port's workers are
    // joined.
    Pal::Threading::UniqueLock control(entry->controlLock);
    if (entry->status == UdtSocketStatus::Listening) {
        if (entry->connection->IsBroken())
            return 0;
        // Stamped before the connection is marked broken. The collector measures its three seconds
        // from closeTime once it sees a broken listener, and a time still at 0 would have it
        // retired at once.
        entry->closeTime = static_cast<std::uint64_t>(Ticker::GetTime());
        entry->connection->SetBroken(true);
        entry->connection->ClearAcceptReadiness();
        {
            // Notifying under acceptLock keeps a thread between its test and its wait in accept
            // from missing the wake-up.
            Pal::Threading::LockGuard accept(entry->acceptLock);
            entry->acceptCondition.notify_all();
        }
        entry->connection->StopListening();
        std::shared_ptr<UdtMultiplexer> port;
        {
            Pal::Threading::LockGuard guard(impl_->tableLock);
            port = impl_->LeavePort(*entry);
        }
        control.unlock();
        // Joins the port's workers: outside every lock.
        if (port)
            port->Shutdown();
        return 0;
    }
    // Runs without tableLock, so other sockets can be looked up while this one closes.
    entry->connection->Close();
    bool moved = false;
    {
        Pal::Threading::LockGuard guard(impl_->tableLock);
        // Looked up again, because the entry may have been moved while tableLock was not held.
        auto found = impl_->sockets.find(id);
        if (found != impl_->sockets.end() && found->second->status != UdtSocketStatus::Closed) {
            impl_->MoveToClosed(id, static_cast<std::uint64_t>(Ticker::GetTime()));
            moved = true;
        }
    }
    if (moved)
        Ticker::TriggerEvent();
    return 0;
}

void UdtSocketManager::GetPeerName(std::int32_t id, sockaddr* address, int* length)
{
    // GetStatus takes tableLock itself, so it is called before the guard below. The connection can
    // break between the two, hence the second test.
    if (GetStatus(id) != UdtSocketStatus::Connected)
        throw UdtException(UdtErrorCode::NoConnection);
    Pal::Threading::LockGuard guard(impl_->tableLock);
    std::shared_ptr<UdtSocketEntry> entry = impl_->Locate(id);
    if (!entry->connection->IsConnected() || entry->connection->IsBroken())
        throw UdtException(UdtErrorCode::NoConnection);
    *length = static_cast<int>(UdtAddress::Length(entry->ipVersion));
    std::memcpy(address, &entry->peerAddress, static_cast<std::size_t>(*length));
}

void UdtSocketManager::GetSockName(std::int32_t id, sockaddr* address, int* length)
{
    Pal::Threading::LockGuard guard(impl_->tableLock);
    std::shared_ptr<UdtSocketEntry> entry = impl_->Locate(id);
    if (entry->connection->IsBroken())
        throw UdtException(UdtErrorCode::InvalidSocketId);
    // An Init socket has no port yet, so there is no local address to give.
    if (entry->status == UdtSocketStatus::Init)
        throw UdtException(UdtErrorCode::NoConnection);
    *length = static_cast<int>(UdtAddress::Length(entry->ipVersion));
    std::memcpy(address, &entry->selfAddress, static_cast<std::size_t>(*length));
}

std::shared_ptr<UdtConnection> UdtSocketManager::LookupConnection(std::int32_t id)
{
    Pal::Threading::LockGuard guard(impl_->tableLock);
    return impl_->Locate(id)->connection;
}

// Gives null where LookupConnection would use the entry unchecked. The shared pointer keeps the
// connection alive after tableLock is released.
std::shared_ptr<UdtConnection> UdtSocketManager::TryLookupConnection(std::int32_t id)
{
    Pal::Threading::LockGuard guard(impl_->tableLock);
    std::shared_ptr<UdtSocketEntry> entry = impl_->TryLocate(id);
    return entry ? entry->connection : nullptr;
}

std::shared_ptr<UdtConnection> UdtSocketManager::FindConnection(std::int32_t id) noexcept
{
    try {
        return TryLookupConnection(id);
    } catch (...) {
        // An exception leaving a noexcept function would end the process, so a failed lookup
        // counts as not found.
        return nullptr;
    }
}

UdtSocketStatus UdtSocketManager::GetStatus(std::int32_t id)
{
    Pal::Threading::LockGuard guard(impl_->tableLock);
    auto open = impl_->sockets.find(id);
    if (open != impl_->sockets.end()) {
        // Broken is read from the connection, not the stored status: an entry still marked
        // Connected or Listening reports Broken once its connection is.
        if (open->second->connection->IsBroken())
            return UdtSocketStatus::Broken;
        return open->second->status;
    }
    // A closed socket is still known for its grace period of over a second; once the collector
    // frees it, the same id gives NonExistent.
    if (impl_->closedSockets.count(id) != 0)
        return UdtSocketStatus::Closed;
    return UdtSocketStatus::NonExistent;
}
} // namespace Udt
