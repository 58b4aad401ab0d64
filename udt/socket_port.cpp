// A socket's port: the multiplexer it shares with the other sockets of the
// same local UDP port, or a new one, and the local address it ended up with.

#include "pal/threading/annotated_mutex.h"
#include "udt/socket_manager_impl.h"

#include "udt/address.h"
#include "udt/connection.h"
#include "udt/exception.h"
#include "udt/unit_queue.h"

#include <cerrno>

namespace Udt {

namespace {

// The port's address, its timer and its two queues, with their workers.
void StartMultiplexer(UdtMultiplexer& multiplexer, const UdtConnection& connection)
{
    multiplexer.channel->GetSocketName(reinterpret_cast<sockaddr*>(&multiplexer.address));
    multiplexer.port = ntohs(reinterpret_cast<const sockaddr_in*>(&multiplexer.address)->sin_port);
    multiplexer.timer = std::make_shared<Ticker>();
    multiplexer.receiveQueue = std::make_unique<UdtReceiveQueue>();
    multiplexer.receiveQueue->Init(32, connection.GetPayloadSize(), connection.GetIpVersion(), 1024,
        multiplexer.channel, multiplexer.timer);
    multiplexer.sendQueue = std::make_unique<UdtSendQueue>();
    multiplexer.sendQueue->Init(multiplexer.channel, multiplexer.timer);
}

} // namespace

void UdtSocketManager::AttachMultiplexer(UdtSocketEntry& entry, const sockaddr* address, const int* descriptor)
{
    UdtConnection& connection = *entry.connection;
    // A multiplexer of the port that the socket may share.
    std::shared_ptr<UdtMultiplexer> shared;
    if (address != nullptr && connection.IsReuseAddress())
        shared = impl_->SharedMultiplexerFor(connection, address);
    if (shared && descriptor != nullptr && impl_->JoinMultiplexer(entry, shared))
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
    if (descriptor != nullptr)
        multiplexer->channel->Attach(*descriptor);
    else if (!impl_->OpenChannel(entry, *multiplexer->channel, address, shared))
        return; // joined the shared one after all
    StartMultiplexer(*multiplexer, connection);
    connection.SetMultiplexer(multiplexer);

    Pal::Threading::LockGuard guard(impl_->tableLock);
    entry.multiplexerId = entry.socketId;
    impl_->multiplexers[entry.socketId] = std::move(multiplexer);
}

std::shared_ptr<UdtMultiplexer> UdtSocketManager::Impl::SharedMultiplexerFor(
    const UdtConnection& connection, const sockaddr* address)
{
    const int port = ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
    Pal::Threading::LockGuard guard(tableLock);
    for (auto& [id, multiplexer] : multiplexers) {
        if (multiplexer->ipVersion == connection.GetIpVersion() && multiplexer->mss == connection.GetMss()
            && multiplexer->reusable && multiplexer->port == port
            && SameOrWildcardAddress(multiplexer->address, address, multiplexer->ipVersion))
            return multiplexer;
    }
    return nullptr;
}

bool UdtSocketManager::Impl::JoinMultiplexer(UdtSocketEntry& entry, const std::shared_ptr<UdtMultiplexer>& shared)
{
    Pal::Threading::LockGuard guard(tableLock);
    for (auto& [id, multiplexer] : multiplexers) {
        if (multiplexer != shared)
            continue;
        ++multiplexer->referenceCount;
        entry.connection->SetMultiplexer(multiplexer);
        entry.multiplexerId = id;
        // A listener on the port may have made its units smaller.
        multiplexer->receiveQueue->GetUnitQueue().RaiseUnitSize(entry.connection->GetPayloadSize());
        return true;
    }
    return false; // released meanwhile
}

bool UdtSocketManager::Impl::OpenChannel(
    UdtSocketEntry& entry, UdpChannel& channel, const sockaddr* address, const std::shared_ptr<UdtMultiplexer>& shared)
{
    // The port's multiplexer is shared only where the address is in use
    // here: another address of the port, or the same address in another
    // network namespace, is a port of its own.
    try {
        channel.Open(address);
    } catch (const UdtException& failure) {
        if (failure.GetSystemError() != EADDRINUSE)
            throw;
        if (shared && JoinMultiplexer(entry, shared))
            return false;
        // The port may be on its way back: its last socket has gone,
        // but the workers of its multiplexer still hold the UDP socket.
        std::shared_ptr<UdtMultiplexer> leaving = RetiredMultiplexerOf(address, entry.connection->GetIpVersion());
        if (!leaving)
            throw;
        leaving->Shutdown();
        leaving.reset();
        channel.Open(address);
    }
    return true;
}

void UdtSocketManager::StoreLocalAddress(UdtSocketEntry& entry, bool useSelfWords)
{
    Pal::Threading::LockGuard guard(impl_->tableLock);
    entry.connection->GetSendQueue()->GetLocalAddress(reinterpret_cast<sockaddr*>(&entry.selfAddress));
    if (useSelfWords)
        UdtAddress::FromWords(reinterpret_cast<sockaddr*>(&entry.selfAddress),
            entry.connection->GetSelfAddressWords(), entry.ipVersion);
}

} // namespace Udt
