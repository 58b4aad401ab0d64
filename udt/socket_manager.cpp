#include "udt/socket_manager.h"

#include "udt/address.h"
#include "udt/connection.h"
#include "udt/exception.h"
#include "udt/handshake.h"
#include "udt/receive_queue.h"
#include "udt/send_queue.h"
#include "udt/socket_manager_impl.h"
#include "udt/ticker.h"
#include "udt/transport_random.h"
#include "udt/udp_channel.h"

#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Udt {

namespace {

constexpr std::int32_t firstIdRange = 1 << 30;

thread_local std::unique_ptr<UdtException> lastError;

// Whether a socket bound to the wanted address would use the port that a
// multiplexer holds at its bound address: the same address, or either is
// the wildcard.
bool SameOrWildcardAddress(const sockaddr_in6& bound, const sockaddr* wanted, int ipVersion)
{
    std::uint32_t held[4] = {};
    std::uint32_t asked[4] = {};
    UdtAddress::ToWords(reinterpret_cast<const sockaddr*>(&bound), held, ipVersion);
    UdtAddress::ToWords(wanted, asked, ipVersion);
    const int words = ipVersion == AF_INET ? 1 : 4;
    const auto isWildcard = [words](const std::uint32_t* address) {
        return std::all_of(address, address + words, [](std::uint32_t word) { return word == 0; });
    };
    return isWildcard(held) || isWildcard(asked) || std::equal(held, held + words, asked);
}

} // namespace

std::int64_t PeerKey(std::int32_t peerSocketId, std::int32_t initialSequence)
{
    const auto shifted = static_cast<std::int32_t>(static_cast<std::uint32_t>(peerSocketId) << 30);
    return std::int64_t{shifted} + std::int64_t{initialSequence};
}

// ---- Table ----

std::int32_t UdtSocketManager::Impl::NextId()
{
    if (nextId <= 1) {
        std::uint32_t random = 0;
        TransportRandom::Fill(&random, sizeof(random));
        nextId = 2 + static_cast<std::int32_t>(random % static_cast<std::uint32_t>(firstIdRange));
    }
    return --nextId;
}

std::shared_ptr<UdtSocketEntry> UdtSocketManager::Impl::TryLocate(std::int32_t id)
{
    auto found = sockets.find(id);
    if (found == sockets.end() || found->second->status == UdtSocketStatus::Closed)
        return nullptr;
    return found->second;
}

std::shared_ptr<UdtSocketEntry> UdtSocketManager::Impl::Locate(std::int32_t id)
{
    std::shared_ptr<UdtSocketEntry> entry = TryLocate(id);
    if (!entry)
        throw UdtException(UdtErrorCode::InvalidSocketId);
    return entry;
}

void UdtSocketManager::Impl::MoveToClosed(std::int32_t id, std::uint64_t now)
{
    auto found = sockets.find(id);
    if (found == sockets.end())
        return;
    std::shared_ptr<UdtSocketEntry> entry = found->second;
    entry->status = UdtSocketStatus::Closed;
    entry->closeTime = now;
    sockets.erase(found);
    closedSockets[id] = std::move(entry);
}

void UdtSocketManager::Impl::RemoveFromListener(const UdtSocketEntry& entry)
{
    if (entry.listenerId == 0)
        return;
    std::shared_ptr<UdtSocketEntry> listener;
    auto open = sockets.find(entry.listenerId);
    if (open != sockets.end()) {
        listener = open->second;
    } else {
        auto closed = closedSockets.find(entry.listenerId);
        if (closed != closedSockets.end())
            listener = closed->second;
    }
    if (!listener)
        return;
    std::lock_guard<std::mutex> guard(listener->acceptLock);
    listener->queuedSockets.erase(entry.socketId);
    // A listener is read-ready only while a live connection waits.
    if (listener->queuedSockets.empty() && listener->connection)
        listener->connection->ClearAcceptReadiness();
}

std::shared_ptr<UdtMultiplexer> UdtSocketManager::Impl::LeavePort(UdtSocketEntry& listener)
{
    auto found = multiplexers.find(listener.multiplexerId);
    listener.multiplexerId = -1;
    // The connections still on the port, waiting in the queue or accepted,
    // keep it until the collector frees the last of them.
    if (found == multiplexers.end() || --found->second->referenceCount > 0)
        return nullptr;
    std::shared_ptr<UdtMultiplexer> port = found->second;
    retiredMultiplexers.push_back(std::move(found->second));
    multiplexers.erase(found);
    return port;
}

std::shared_ptr<UdtMultiplexer> UdtSocketManager::Impl::RetiredMultiplexerOf(const sockaddr* address, int ipVersion)
{
    const int port = ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
    std::lock_guard<std::mutex> guard(tableLock);
    for (const auto& multiplexer : retiredMultiplexers) {
        if (multiplexer->ipVersion == ipVersion && multiplexer->port == port
            && SameOrWildcardAddress(multiplexer->address, address, ipVersion))
            return multiplexer;
    }
    return nullptr;
}

// ---- The manager ----

UdtSocketManager& UdtSocketManager::Instance()
{
    static UdtSocketManager manager;
    return manager;
}

UdtSocketManager::UdtSocketManager() : impl_(std::make_unique<Impl>())
{
}

UdtSocketManager::~UdtSocketManager()
{
    std::lock_guard<std::mutex> guard(impl_->initLock);
    impl_->StopCollector();
}

std::int32_t UdtSocketManager::NewSocket(int af, int type)
{
    if ((af != AF_INET && af != AF_INET6) || (type != 1 && type != 2))
        throw UdtException(UdtErrorCode::BadParameters);
    auto entry = std::make_shared<UdtSocketEntry>();
    entry->connection = std::make_shared<UdtConnection>();
    std::lock_guard<std::mutex> guard(impl_->tableLock);
    const std::int32_t id = impl_->NextId();
    entry->socketId = id;
    entry->ipVersion = af;
    entry->connection->SetSocketId(id);
    entry->connection->SetSocketType(type);
    entry->connection->SetIpVersion(af);
    entry->connection->SetPeerInfoCache(&impl_->peerInfoCache);
    impl_->sockets[id] = std::move(entry);
    return id;
}

void UdtSocketManager::AttachMultiplexer(UdtSocketEntry& entry, const sockaddr* address, const int* descriptor)
{
    UdtConnection& connection = *entry.connection;
    // A multiplexer of the port that the socket may share.
    std::shared_ptr<UdtMultiplexer> shared;
    if (address != nullptr && connection.IsReuseAddress()) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        const int port = ntohs(in->sin_port);
        std::lock_guard<std::mutex> guard(impl_->tableLock);
        for (auto& [id, multiplexer] : impl_->multiplexers) {
            if (multiplexer->ipVersion == connection.GetIpVersion() && multiplexer->mss == connection.GetMss()
                && multiplexer->reusable && multiplexer->port == port
                && SameOrWildcardAddress(multiplexer->address, address, multiplexer->ipVersion)) {
                shared = multiplexer;
                break;
            }
        }
    }
    const auto join = [&]() -> bool {
        std::lock_guard<std::mutex> guard(impl_->tableLock);
        for (auto& [id, multiplexer] : impl_->multiplexers) {
            if (multiplexer != shared)
                continue;
            ++multiplexer->referenceCount;
            connection.SetMultiplexer(multiplexer);
            entry.multiplexerId = id;
            return true;
        }
        return false; // released meanwhile
    };
    if (shared && descriptor != nullptr && join())
        return;

    // Made outside the table lock: a failure destroys it, which joins the
    // workers started so far.
    auto multiplexer = std::make_shared<UdtMultiplexer>();
    multiplexer->mss = connection.GetMss();
    multiplexer->ipVersion = connection.GetIpVersion();
    multiplexer->referenceCount = 1;
    multiplexer->reusable = connection.IsReuseAddress();
    multiplexer->channel = std::make_shared<UdpChannel>(connection.GetIpVersion());
    multiplexer->channel->SetSendBufferSize(connection.GetUdpSendBufferBytes());
    multiplexer->channel->SetReceiveBufferSize(connection.GetUdpReceiveBufferBytes());
    if (descriptor != nullptr) {
        multiplexer->channel->Attach(*descriptor);
    } else {
        // The port's multiplexer is shared only where the address is in use
        // here: another address of the port, or the same address in another
        // network namespace, is a port of its own.
        try {
            multiplexer->channel->Open(address);
        } catch (const UdtException& failure) {
            if (failure.GetSystemError() != EADDRINUSE)
                throw;
            if (shared && join())
                return;
            // The port may be on its way back: its last socket has gone,
            // but the workers of its multiplexer still hold the UDP socket.
            std::shared_ptr<UdtMultiplexer> leaving = impl_->RetiredMultiplexerOf(address, connection.GetIpVersion());
            if (!leaving)
                throw;
            leaving->Shutdown();
            leaving.reset();
            multiplexer->channel->Open(address);
        }
    }
    multiplexer->channel->GetSocketName(reinterpret_cast<sockaddr*>(&multiplexer->address));
    multiplexer->port = ntohs(reinterpret_cast<const sockaddr_in*>(&multiplexer->address)->sin_port);
    multiplexer->timer = std::make_shared<Ticker>();
    multiplexer->receiveQueue = std::make_unique<UdtReceiveQueue>();
    multiplexer->receiveQueue->Init(32, connection.GetPayloadSize(), connection.GetIpVersion(), 1024,
        multiplexer->channel, multiplexer->timer);
    multiplexer->sendQueue = std::make_unique<UdtSendQueue>();
    multiplexer->sendQueue->Init(multiplexer->channel, multiplexer->timer);
    connection.SetMultiplexer(multiplexer);

    std::lock_guard<std::mutex> guard(impl_->tableLock);
    entry.multiplexerId = entry.socketId;
    impl_->multiplexers[entry.socketId] = std::move(multiplexer);
}

void UdtSocketManager::StoreLocalAddress(UdtSocketEntry& entry, bool useSelfWords)
{
    std::lock_guard<std::mutex> guard(impl_->tableLock);
    entry.connection->GetSendQueue()->GetLocalAddress(reinterpret_cast<sockaddr*>(&entry.selfAddress));
    if (useSelfWords)
        UdtAddress::FromWords(reinterpret_cast<sockaddr*>(&entry.selfAddress),
            entry.connection->GetSelfAddressWords(), entry.ipVersion);
}

std::shared_ptr<UdtSocketEntry> UdtSocketManager::LocateEntry(std::int32_t id)
{
    std::lock_guard<std::mutex> guard(impl_->tableLock);
    return impl_->Locate(id);
}

void UdtSocketManager::Bind(std::int32_t id, const sockaddr* address, int length)
{
    std::shared_ptr<UdtSocketEntry> entry = LocateEntry(id);
    std::lock_guard<std::mutex> control(entry->controlLock);
    if (entry->status != UdtSocketStatus::Init)
        throw UdtException(UdtErrorCode::NotSupported);
    if (address == nullptr || static_cast<std::size_t>(length) != UdtAddress::Length(entry->ipVersion))
        throw UdtException(UdtErrorCode::BadParameters);
    entry->connection->Open();
    AttachMultiplexer(*entry, address, nullptr);
    entry->status = UdtSocketStatus::Opened;
    StoreLocalAddress(*entry, false);
}

void UdtSocketManager::BindUdpSocket(std::int32_t id, int descriptor)
{
    std::shared_ptr<UdtSocketEntry> entry = LocateEntry(id);
    std::lock_guard<std::mutex> control(entry->controlLock);
    if (entry->status != UdtSocketStatus::Init)
        throw UdtException(UdtErrorCode::NotSupported);
    sockaddr_in6 address{};
    socklen_t length = static_cast<socklen_t>(UdtAddress::Length(entry->ipVersion));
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
    std::lock_guard<std::mutex> control(entry->controlLock);
    if (entry->status == UdtSocketStatus::Listening)
        return;
    if (entry->status != UdtSocketStatus::Opened)
        throw UdtException(UdtErrorCode::UnboundSocket);
    if (entry->connection->IsRendezvous())
        throw UdtException(UdtErrorCode::RendezvousListen);
    if (backlog < 1)
        throw UdtException(UdtErrorCode::BadParameters);
    {
        std::lock_guard<std::mutex> accept(entry->acceptLock);
        entry->backlog = backlog;
        entry->queuedSockets.clear();
    }
    entry->connection->Listen();
    entry->status = UdtSocketStatus::Listening;
}

int UdtSocketManager::NewConnection(std::int32_t listenerId, const sockaddr* peer, UdtHandshake* handshake)
{
    std::shared_ptr<UdtSocketEntry> listener;
    const std::uint64_t now = static_cast<std::uint64_t>(Ticker::GetTime());
    {
        std::lock_guard<std::mutex> guard(impl_->tableLock);
        listener = impl_->TryLocate(listenerId);
        // A closing listener takes no new connections.
        if (!listener || listener->connection->IsBroken())
            return -1;

        auto record = impl_->peerRecords.find(PeerKey(handshake->socketId, handshake->initialSequence));
        if (record != impl_->peerRecords.end()) {
            for (std::int32_t id : record->second) {
                std::shared_ptr<UdtSocketEntry> existing = impl_->TryLocate(id);
                if (!existing
                    || !UdtAddress::Equal(reinterpret_cast<const sockaddr*>(&existing->peerAddress), peer,
                        existing->ipVersion))
                    continue;
                if (!existing->connection->IsBroken()) {
                    // A repeated request: answer it with the existing socket.
                    const UdtConnection& connection = *existing->connection;
                    handshake->initialSequence = connection.GetInitialSequence();
                    handshake->mss = connection.GetMss();
                    handshake->flowWindow = connection.GetFlightFlagSize();
                    handshake->requestType = UdtHandshakeRequestType::Response;
                    handshake->socketId = existing->socketId;
                    return 0;
                }
                existing->status = UdtSocketStatus::Closed;
                existing->closeTime = now;
                impl_->RemoveFromListener(*existing);
                break;
            }
        }
        std::lock_guard<std::mutex> accept(listener->acceptLock);
        if (static_cast<std::int32_t>(listener->queuedSockets.size()) >= listener->backlog)
            return -1;
    }

    auto entry = std::make_shared<UdtSocketEntry>();
    bool inTable = false;
    try {
        entry->connection = std::make_shared<UdtConnection>(*listener->connection);
        entry->ipVersion = listener->ipVersion;
        std::memcpy(&entry->peerAddress, peer, UdtAddress::Length(entry->ipVersion));
        {
            std::lock_guard<std::mutex> guard(impl_->tableLock);
            entry->socketId = impl_->NextId();
        }
        entry->listenerId = listenerId;
        entry->connection->SetSocketId(entry->socketId);
        entry->connection->SetIpVersion(entry->ipVersion);
        entry->peerSocketId = handshake->socketId;
        entry->peerInitialSeq = handshake->initialSequence;

        entry->connection->Open();
        {
            std::lock_guard<std::mutex> guard(impl_->tableLock);
            auto multiplexer = impl_->multiplexers.find(listener->multiplexerId);
            if (multiplexer == impl_->multiplexers.end())
                throw UdtException(UdtErrorCode::InvalidSocketId);
            ++multiplexer->second->referenceCount;
            entry->multiplexerId = multiplexer->first;
            entry->connection->SetMultiplexer(multiplexer->second);
        }
        entry->connection->ConnectPeer(peer, handshake);
        entry->status = UdtSocketStatus::Connected;
        StoreLocalAddress(*entry, true);
        {
            std::lock_guard<std::mutex> guard(impl_->tableLock);
            impl_->sockets[entry->socketId] = entry;
            impl_->peerRecords[PeerKey(entry->peerSocketId, entry->peerInitialSeq)].insert(entry->socketId);
            inTable = true;
        }
        {
            std::lock_guard<std::mutex> accept(listener->acceptLock);
            listener->queuedSockets.insert(entry->socketId);
        }
        listener->connection->SetAcceptReadiness();
        Ticker::TriggerEvent();
        {
            std::lock_guard<std::mutex> accept(listener->acceptLock);
            listener->acceptCondition.notify_all();
        }
        return 1;
    } catch (const std::exception&) {
        if (entry->connection) {
            entry->connection->SetBroken(true);
            entry->connection->Close();
        }
        entry->closeTime = now;
        std::lock_guard<std::mutex> guard(impl_->tableLock);
        if (inTable) {
            impl_->MoveToClosed(entry->socketId, now);
        } else if (entry->multiplexerId >= 0) {
            // Not in the table: give its share of the port back through
            // the collector's path by parking it among the closed sockets.
            entry->status = UdtSocketStatus::Closed;
            if (entry->socketId != 0)
                impl_->closedSockets[entry->socketId] = entry;
        }
        return -1;
    }
}

std::int32_t UdtSocketManager::Accept(std::int32_t listenerId, sockaddr* peer, int* length)
{
    if (peer != nullptr && length == nullptr)
        throw UdtException(UdtErrorCode::BadParameters);
    std::shared_ptr<UdtSocketEntry> listener = LocateEntry(listenerId);
    if (listener->status != UdtSocketStatus::Listening)
        throw UdtException(UdtErrorCode::NotListening);
    if (listener->connection->IsRendezvous())
        throw UdtException(UdtErrorCode::RendezvousListen);

    std::int32_t accepted = -1;
    {
        std::unique_lock<std::mutex> accept(listener->acceptLock);
        for (;;) {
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
        if (listener->queuedSockets.empty())
            listener->connection->ClearAcceptReadiness();
    }
    if (accepted < 0) {
        if (!listener->connection->IsSyncReceiving())
            throw UdtException(UdtErrorCode::NoData);
        throw UdtException(UdtErrorCode::NotListening);
    }
    if (peer != nullptr) {
        std::lock_guard<std::mutex> guard(impl_->tableLock);
        std::shared_ptr<UdtSocketEntry> entry = impl_->Locate(accepted);
        *length = static_cast<int>(UdtAddress::Length(entry->ipVersion));
        std::memcpy(peer, &entry->peerAddress, static_cast<std::size_t>(*length));
    }
    return accepted;
}

void UdtSocketManager::Connect(std::int32_t id, const sockaddr* address, int length)
{
    std::shared_ptr<UdtSocketEntry> entry = LocateEntry(id);
    std::lock_guard<std::mutex> control(entry->controlLock);
    if (address == nullptr || static_cast<std::size_t>(length) != UdtAddress::Length(entry->ipVersion))
        throw UdtException(UdtErrorCode::BadParameters);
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
        entry->status = UdtSocketStatus::Opened;
        throw;
    }
    {
        std::lock_guard<std::mutex> guard(impl_->tableLock);
        std::memcpy(&entry->peerAddress, address, UdtAddress::Length(entry->ipVersion));
    }
    if (entry->connection->IsConnected())
        entry->connection->CompleteConnect();
}

void UdtSocketManager::ConnectComplete(std::int32_t id)
{
    std::shared_ptr<UdtSocketEntry> entry;
    {
        std::lock_guard<std::mutex> guard(impl_->tableLock);
        entry = impl_->TryLocate(id);
        if (!entry)
            return;
        std::memcpy(&entry->peerAddress, entry->connection->GetPeerAddress(), UdtAddress::Length(entry->ipVersion));
    }
    StoreLocalAddress(*entry, true);
    entry->status = UdtSocketStatus::Connected;
}

int UdtSocketManager::Close(std::int32_t id)
{
    std::shared_ptr<UdtSocketEntry> entry;
    {
        std::lock_guard<std::mutex> guard(impl_->tableLock);
        entry = impl_->TryLocate(id);
    }
    if (!entry)
        return -1;
    std::unique_lock<std::mutex> control(entry->controlLock);
    if (entry->status == UdtSocketStatus::Listening) {
        if (entry->connection->IsBroken())
            return 0;
        entry->closeTime = static_cast<std::uint64_t>(Ticker::GetTime());
        entry->connection->SetBroken(true);
        entry->connection->ClearAcceptReadiness();
        {
            std::lock_guard<std::mutex> accept(entry->acceptLock);
            entry->acceptCondition.notify_all();
        }
        entry->connection->StopListening();
        std::shared_ptr<UdtMultiplexer> port;
        {
            std::lock_guard<std::mutex> guard(impl_->tableLock);
            port = impl_->LeavePort(*entry);
        }
        control.unlock();
        // Joins the port's workers: outside every lock.
        if (port)
            port->Shutdown();
        return 0;
    }
    entry->connection->Close();
    bool moved = false;
    {
        std::lock_guard<std::mutex> guard(impl_->tableLock);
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
    if (GetStatus(id) != UdtSocketStatus::Connected)
        throw UdtException(UdtErrorCode::NoConnection);
    std::lock_guard<std::mutex> guard(impl_->tableLock);
    std::shared_ptr<UdtSocketEntry> entry = impl_->Locate(id);
    if (!entry->connection->IsConnected() || entry->connection->IsBroken())
        throw UdtException(UdtErrorCode::NoConnection);
    *length = static_cast<int>(UdtAddress::Length(entry->ipVersion));
    std::memcpy(address, &entry->peerAddress, static_cast<std::size_t>(*length));
}

void UdtSocketManager::GetSockName(std::int32_t id, sockaddr* address, int* length)
{
    std::lock_guard<std::mutex> guard(impl_->tableLock);
    std::shared_ptr<UdtSocketEntry> entry = impl_->Locate(id);
    if (entry->connection->IsBroken())
        throw UdtException(UdtErrorCode::InvalidSocketId);
    if (entry->status == UdtSocketStatus::Init)
        throw UdtException(UdtErrorCode::NoConnection);
    *length = static_cast<int>(UdtAddress::Length(entry->ipVersion));
    std::memcpy(address, &entry->selfAddress, static_cast<std::size_t>(*length));
}

std::shared_ptr<UdtConnection> UdtSocketManager::LookupConnection(std::int32_t id)
{
    std::lock_guard<std::mutex> guard(impl_->tableLock);
    return impl_->Locate(id)->connection;
}

std::shared_ptr<UdtConnection> UdtSocketManager::TryLookupConnection(std::int32_t id)
{
    std::lock_guard<std::mutex> guard(impl_->tableLock);
    std::shared_ptr<UdtSocketEntry> entry = impl_->TryLocate(id);
    return entry ? entry->connection : nullptr;
}

std::shared_ptr<UdtConnection> UdtSocketManager::FindConnection(std::int32_t id) noexcept
{
    try {
        return TryLookupConnection(id);
    } catch (...) {
        return nullptr;
    }
}

UdtSocketStatus UdtSocketManager::GetStatus(std::int32_t id)
{
    std::lock_guard<std::mutex> guard(impl_->tableLock);
    auto open = impl_->sockets.find(id);
    if (open != impl_->sockets.end()) {
        if (open->second->connection->IsBroken())
            return UdtSocketStatus::Broken;
        return open->second->status;
    }
    if (impl_->closedSockets.count(id) != 0)
        return UdtSocketStatus::Closed;
    return UdtSocketStatus::NonExistent;
}

// ---- Polling without epoll ----

int UdtSocketManager::Select(std::set<std::int32_t>* readable, std::set<std::int32_t>* writable,
    std::set<std::int32_t>* exceptional, const timeval* timeout)
{
    const std::int64_t limitUs =
        timeout != nullptr ? std::int64_t{timeout->tv_sec} * 1'000'000 + timeout->tv_usec : -1;
    const std::int64_t entry = Ticker::GetTime();
    std::set<std::int32_t> watchRead = readable != nullptr ? *readable : std::set<std::int32_t>{};
    std::set<std::int32_t> watchWrite = writable != nullptr ? *writable : std::set<std::int32_t>{};
    {
        std::lock_guard<std::mutex> guard(impl_->tableLock);
        for (const auto* set : {&watchRead, &watchWrite}) {
            for (std::int32_t id : *set) {
                auto open = impl_->sockets.find(id);
                if (open == impl_->sockets.end() && impl_->closedSockets.count(id) == 0)
                    throw UdtException(UdtErrorCode::InvalidSocketId);
            }
        }
    }
    std::set<std::int32_t> readyRead;
    std::set<std::int32_t> readyWrite;
    for (;;) {
        for (std::int32_t id : watchRead) {
            const Readiness state = Probe(id);
            if (!state.exists || state.broken || state.readable)
                readyRead.insert(id);
        }
        for (std::int32_t id : watchWrite) {
            const Readiness state = Probe(id);
            if (!state.exists || state.broken || state.writable)
                readyWrite.insert(id);
        }
        if (!readyRead.empty() || !readyWrite.empty() || limitUs < 0 || Ticker::GetTime() - entry >= limitUs)
            break;
        Ticker::WaitForEvent();
    }
    if (readable != nullptr)
        *readable = readyRead;
    if (writable != nullptr)
        *writable = readyWrite;
    if (exceptional != nullptr)
        exceptional->clear();
    return static_cast<int>(readyRead.size() + readyWrite.size());
}

int UdtSocketManager::SelectEx(const std::vector<std::int32_t>& ids, std::vector<std::int32_t>* readable,
    std::vector<std::int32_t>* writable, std::vector<std::int32_t>* exceptional, std::int64_t timeoutMs)
{
    const std::int64_t entry = Ticker::GetTime();
    for (;;) {
        int count = 0;
        for (auto* out : {readable, writable, exceptional}) {
            if (out != nullptr)
                out->clear();
        }
        for (std::int32_t id : ids) {
            const Readiness state = Probe(id);
            if (!state.exists || state.broken) {
                if (exceptional != nullptr) {
                    exceptional->push_back(id);
                    ++count;
                }
                continue;
            }
            if (readable != nullptr && state.readable) {
                readable->push_back(id);
                ++count;
            }
            if (writable != nullptr && state.writable) {
                writable->push_back(id);
                ++count;
            }
        }
        if (count > 0 || timeoutMs < 0 || Ticker::GetTime() - entry >= timeoutMs * 1000)
            return count;
        Ticker::WaitForEvent();
    }
}

UdtSocketManager::Readiness UdtSocketManager::Probe(std::int32_t id)
{
    Readiness state;
    std::shared_ptr<UdtSocketEntry> entry;
    {
        std::lock_guard<std::mutex> guard(impl_->tableLock);
        entry = impl_->TryLocate(id);
    }
    if (!entry)
        return state;
    state.exists = true;
    UdtConnection& connection = *entry->connection;
    state.broken = connection.IsBroken();
    if (entry->status == UdtSocketStatus::Listening) {
        std::lock_guard<std::mutex> accept(entry->acceptLock);
        state.readable = !entry->queuedSockets.empty();
        return state;
    }
    if (!connection.IsConnected()) {
        state.readable = state.writable = true;
        return state;
    }
    state.readable = connection.GetSocketType() == 1 ? connection.HasUnreadData() : connection.HasMessageReady();
    state.writable = !connection.IsSendBufferFull();
    return state;
}

// ---- Epoll ----

void UdtSocketManager::UpdateEpollEvents(std::int32_t id, std::set<std::int32_t>& epollIds, std::int32_t events,
    bool enable)
{
    impl_->epoll.UpdateEvents(id, epollIds, events, enable);
}

void UdtSocketManager::RemoveFromEpoll(std::int32_t epollId, std::int32_t id)
{
    impl_->epoll.RemoveUdtSocket(epollId, id);
}

std::mutex& UdtSocketManager::GetEpollLock()
{
    return impl_->epoll.GetLock();
}

std::int32_t UdtSocketManager::EpollCreate()
{
    return impl_->epoll.Create();
}

std::int32_t UdtSocketManager::EpollAddUdtSocket(std::int32_t epollId, std::int32_t id, const std::int32_t* events)
{
    std::shared_ptr<UdtSocketEntry> entry = LocateEntry(id);
    const std::int32_t result = impl_->epoll.AddUdtSocket(epollId, id, events);
    entry->connection->AddEpoll(epollId);
    if (entry->status == UdtSocketStatus::Listening) {
        std::lock_guard<std::mutex> accept(entry->acceptLock);
        if (!entry->queuedSockets.empty())
            entry->connection->SetAcceptReadiness();
    }
    return result;
}

std::int32_t UdtSocketManager::EpollAddSystemSocket(std::int32_t epollId, int descriptor, const std::int32_t* events)
{
    return impl_->epoll.AddSystemSocket(epollId, descriptor, events);
}

void UdtSocketManager::EpollRemoveUdtSocket(std::int32_t epollId, std::int32_t id)
{
    impl_->epoll.RemoveUdtSocket(epollId, id);
    if (std::shared_ptr<UdtConnection> connection = TryLookupConnection(id))
        connection->RemoveEpoll(epollId);
}

std::int32_t UdtSocketManager::EpollRemoveSystemSocket(std::int32_t epollId, int descriptor)
{
    return impl_->epoll.RemoveSystemSocket(epollId, descriptor);
}

std::int32_t UdtSocketManager::EpollWait(std::int32_t epollId, std::set<std::int32_t>* readable,
    std::set<std::int32_t>* writable, std::int64_t timeoutMs, std::set<int>* systemReadable,
    std::set<int>* systemWritable)
{
    return impl_->epoll.Wait(epollId, readable, writable, timeoutMs, systemReadable, systemWritable);
}

bool UdtSocketManager::EpollWaitNoThrow(std::int32_t epollId, std::set<std::int32_t>* readable,
    std::set<std::int32_t>* writable, std::int64_t timeoutMs, std::set<int>* systemReadable,
    std::set<int>* systemWritable, std::int32_t* count)
{
    return impl_->epoll.WaitCore(epollId, readable, writable, timeoutMs, systemReadable, systemWritable, count);
}

std::int32_t UdtSocketManager::EpollRelease(std::int32_t epollId)
{
    return impl_->epoll.Release(epollId);
}

// ---- Last error ----

void UdtSocketManager::SetError(const UdtException& error)
{
    lastError = std::make_unique<UdtException>(error);
}

const UdtException& UdtSocketManager::GetError()
{
    if (!lastError)
        lastError = std::make_unique<UdtException>(UdtErrorCode::Success, -1);
    return *lastError;
}

} // namespace Udt
