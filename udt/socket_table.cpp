// The socket manager's table: ids, lookups, the move to the closed sockets,
// and the listeners' and ports' bookkeeping. Every function here runs with
// the table lock held, apart from RetiredMultiplexerOf, which takes it.

#include "pal/threading/annotated_mutex.h"
#include "udt/socket_manager_impl.h"

#include "udt/address.h"
#include "udt/connection.h"
#include "udt/exception.h"
#include "udt/transport_random.h"

#include <algorithm>

namespace Udt {

namespace {

// Keeps the records behind socket ids: it draws new ids, finds open sockets, moves closed ones to
// a second map, and matches addresses to ports. A closed entry stays reachable in closedSockets,
// which lets ListenerOf find a listener that closed before the sockets queued on it. A port that
// loses its last user moves to the retired list, where a later bind to the same address can find
// it and shut it down. Lookups return shared pointers, so a result outlives the table lock.
constexpr std::int32_t firstIdRange = 1 << 30;

} // namespace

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

std::int64_t PeerKey(std::int32_t peerSocketId, std::int32_t initialSequence)
{
    // Shifting as unsigned avoids signed overflow, and only the id's two lowest bits survive: ids
    // 1 and 5 both give 1 << 30. Different peers can therefore share a key.
    const auto shifted = static_cast<std::int32_t>(static_cast<std::uint32_t>(peerSocketId) << 30);
    return std::int64_t{shifted} + std::int64_t{initialSequence};
}

std::int32_t UdtSocketManager::Impl::NextId()
{
    // The draw lands between 2 and 2^30 + 1, so after the decrement ids run from 2^30 down to 1.
    // Zero is never handed out, which lets a listenerId of 0 mean no listener.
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
    // This copy keeps the entry alive when the erase drops the table's own pointer.
    std::shared_ptr<UdtSocketEntry> entry = found->second;
    entry->status = UdtSocketStatus::Closed;
    entry->closeTime = now;
    sockets.erase(found);
    closedSockets[id] = std::move(entry);
}

std::shared_ptr<UdtSocketEntry> UdtSocketManager::Impl::ListenerOf(const UdtSocketEntry& entry)
{
    if (entry.listenerId == 0)
        return nullptr;
    auto open = sockets.find(entry.listenerId);
    if (open != sockets.end())
        return open->second;
    auto closed = closedSockets.find(entry.listenerId);
    return closed != closedSockets.end() ? closed->second : nullptr;
}

void UdtSocketManager::Impl::LeaveAcceptQueue(UdtSocketEntry& listener, std::int32_t id)
{
    listener.queuedSockets.erase(id);
    // A listener is read-ready only while a live connection waits.
    if (listener.queuedSockets.empty() && listener.connection)
        listener.connection->ClearAcceptReadiness();
}

void UdtSocketManager::Impl::RemoveFromListener(const UdtSocketEntry& entry)
{
    std::shared_ptr<UdtSocketEntry> listener = ListenerOf(entry);
    if (!listener)
        return;
    // Taken inside the table lock, following the manager's lock order.
    Pal::Threading::LockGuard guard(listener->acceptLock);
    LeaveAcceptQueue(*listener, entry.socketId);
}

std::shared_ptr<UdtMultiplexer> UdtSocketManager::Impl::LeavePort(UdtSocketEntry& listener)
{
    auto found = multiplexers.find(listener.multiplexerId);
    // Clearing the id first means a second call finds no port and cannot drop the count twice.
    // With three users the count falls to 2 and the port stays; with one it reaches 0 and the port
    // retires.
    listener.multiplexerId = -1;
    // The connections still on the port, waiting in the queue or accepted,
    // keep it until the collector frees the last of them.
    if (found == multiplexers.end() || --found->second->referenceCount > 0)
        return nullptr;
    // Copied before the move below empties the map's pointer. The caller shuts the port down once
    // the table lock is released, since that joins threads.
    std::shared_ptr<UdtMultiplexer> port = found->second;
    retiredMultiplexers.push_back(std::move(found->second));
    multiplexers.erase(found);
    return port;
}

std::shared_ptr<UdtMultiplexer> UdtSocketManager::Impl::RetiredMultiplexerOf(const sockaddr* address, int ipVersion)
{
    const int port = ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
    Pal::Threading::LockGuard guard(tableLock);
    for (const auto& multiplexer : retiredMultiplexers) {
        // Packet size and reusability don't matter here, unlike when sharing: a retired port's UDP
        // socket blocks the address either way.
        if (multiplexer->ipVersion == ipVersion && multiplexer->port == port
            && SameOrWildcardAddress(multiplexer->address, address, ipVersion))
            return multiplexer;
    }
    return nullptr;
}

} // namespace Udt
