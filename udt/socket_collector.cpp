// The socket manager's collector: one thread per process that, once a
// second, retires closed listeners and broken connections that wait
// unaccepted, finishes closes left to linger, frees closed sockets after a
// grace period and releases multiplexers whose last socket is gone; at
// clean-up it closes and frees everything. A broken socket that its owner
// holds waits for the owner's close.

#include "pal/cryptography/library.h"
#include "pal/diagnostics/trace.h"
#include "pal/threading/annotated_mutex.h"
#include "udt/connection.h"
#include "udt/exception.h"
#include "udt/socket_manager_impl.h"
#include "udt/thread_name.h"
#include "udt/ticker.h"
#include "udt/worker_thread.h"

#include <chrono>
#include <thread>

namespace Udt {

namespace {

constexpr std::uint64_t listenerGraceUs = 3'000'000;
constexpr std::uint64_t closedGraceUs = 1'000'000;

// How long the last clean-up waits for callers still inside a call on a
// closed connection; such a call ends soon, as the close woke it.
constexpr auto holderWait = std::chrono::seconds(5);

void Release(UdtDeferredRelease& release)
{
    // Entries (and with them engines) before the multiplexers their buffers use.
    release.entries.clear();
    release.multiplexers.clear();
}

} // namespace

void UdtSocketManager::Impl::CheckBrokenSockets(UdtDeferredRelease& release)
{
    const auto now = static_cast<std::uint64_t>(Ticker::GetTime());

    std::vector<std::int32_t> retired;
    for (auto& [id, entry] : sockets) {
        UdtConnection& connection = *entry->connection;
        if (!connection.IsBroken())
            continue;
        if (entry->status == UdtSocketStatus::Listening) {
            if (now - entry->closeTime < listenerGraceUs)
                continue;
        } else if (!LeavesAcceptQueueBroken(*entry)) {
            continue;
        }
        retired.push_back(id);
    }
    for (std::int32_t id : retired) {
        std::shared_ptr<UdtSocketEntry> entry = sockets[id];
        MoveToClosed(id, now);
        RemoveFromListener(*entry);
        if (entry->status == UdtSocketStatus::Closed) {
            Pal::Threading::LockGuard accept(entry->acceptLock);
            entry->acceptCondition.notify_all();
        }
    }

    std::vector<std::int32_t> removable;
    for (auto& [id, entry] : closedSockets) {
        UdtConnection& connection = *entry->connection;
        const std::uint64_t linger = connection.GetLingerExpiration();
        if (linger > 0 && (!connection.HasUnsentData() || linger <= now)) {
            connection.SetLingerExpiration(0);
            connection.SetClosing(true);
            entry->closeTime = now;
        }
        if (now - entry->closeTime > closedGraceUs && !connection.IsOnReceiveList())
            removable.push_back(id);
    }
    for (std::int32_t id : removable) {
        std::int32_t multiplexerId = -1;
        if (RemoveSocket(id, &multiplexerId, release) && multiplexerId >= 0)
            ReleaseMultiplexer(multiplexerId);
    }
    // A multiplexer goes once no connection holds it any more: a caller may
    // still hold one it looked up before the close. The connections freed
    // with this pass let go of theirs after it, so they count on the next.
    for (auto it = retiredMultiplexers.begin(); it != retiredMultiplexers.end();) {
        if (it->use_count() == 1) {
            release.multiplexers.push_back(std::move(*it));
            it = retiredMultiplexers.erase(it);
        } else {
            ++it;
        }
    }
}

bool UdtSocketManager::Impl::LeavesAcceptQueueBroken(UdtSocketEntry& entry)
{
    // A socket its owner holds, one the application made or one that
    // accept handed out, stays in the table, broken, until the owner
    // closes it: retired here, it would leave the owner's close nothing to
    // find. Only one still waiting in its listener's queue is nobody's, and
    // it leaves the queue under the same lock as accept takes from it.
    std::shared_ptr<UdtSocketEntry> listener = ListenerOf(entry);
    if (!listener)
        return false;
    Pal::Threading::LockGuard accept(listener->acceptLock);
    if (listener->queuedSockets.count(entry.socketId) == 0)
        return false;
    UdtConnection& connection = *entry.connection;
    if (connection.HasUnreadData() && connection.GetBrokenCounter() > 0) {
        // Unread data can still be accepted and received for a while.
        connection.DecrementBrokenCounter();
        return false;
    }
    LeaveAcceptQueue(*listener, entry.socketId);
    return true;
}

bool UdtSocketManager::Impl::RemoveSocket(std::int32_t id, std::int32_t* multiplexerId, UdtDeferredRelease& release)
{
    *multiplexerId = -1;
    auto found = closedSockets.find(id);
    if (found == closedSockets.end())
        return false;
    std::shared_ptr<UdtSocketEntry> entry = found->second;
    *multiplexerId = entry->multiplexerId;

    std::set<std::int32_t> queued;
    {
        Pal::Threading::LockGuard accept(entry->acceptLock);
        queued.swap(entry->queuedSockets);
    }
    // Connections nobody accepted go with their listener.
    const auto now = static_cast<std::uint64_t>(Ticker::GetTime());
    for (std::int32_t waiting : queued) {
        auto open = sockets.find(waiting);
        if (open == sockets.end())
            continue;
        open->second->connection->SetBroken(true);
        open->second->connection->Close();
        MoveToClosed(waiting, now);
    }

    auto record = peerRecords.find(PeerKey(entry->peerSocketId, entry->peerInitialSeq));
    if (record != peerRecords.end()) {
        record->second.erase(id);
        if (record->second.empty())
            peerRecords.erase(record);
    }
    entry->connection->Close();
    closedSockets.erase(found);
    release.entries.push_back(std::move(entry));
    return true;
}

void UdtSocketManager::Impl::ReleaseMultiplexer(std::int32_t multiplexerId)
{
    auto found = multiplexers.find(multiplexerId);
    if (found == multiplexers.end())
        return;
    if (--found->second->referenceCount > 0)
        return;
    retiredMultiplexers.push_back(std::move(found->second));
    multiplexers.erase(found);
}

void UdtSocketManager::Impl::CloseAll()
{
    const auto now = static_cast<std::uint64_t>(Ticker::GetTime());
    std::vector<std::shared_ptr<UdtSocketEntry>> open;
    for (auto& [id, entry] : sockets)
        open.push_back(entry);
    for (auto& entry : open) {
        entry->connection->SetBroken(true);
        entry->connection->Close();
        MoveToClosed(entry->socketId, now);
        RemoveFromListener(*entry);
        Pal::Threading::LockGuard accept(entry->acceptLock);
        entry->acceptCondition.notify_all();
    }
    sockets.clear();
    for (auto& [id, entry] : closedSockets)
        entry->closeTime = 0;
}

void UdtSocketManager::Impl::RunCheckBrokenSockets()
{
    UdtDeferredRelease release;
    {
        Pal::Threading::LockGuard guard(tableLock);
        CheckBrokenSockets(release);
        ++releasing;
    }
    Release(release);
    --releasing;
}

void UdtSocketManager::Impl::FinalSweep()
{
    RunCheckBrokenSockets();
    const auto holderDeadline = std::chrono::steady_clock::now() + holderWait;
    for (;;) {
        {
            Pal::Threading::LockGuard guard(tableLock);
            if (closedSockets.empty() && !retiredMultiplexers.empty()
                && std::chrono::steady_clock::now() >= holderDeadline) {
                // Kept rather than freed under a live connection; it costs
                // a port and two idle threads.
                Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Failure,
                    "UDP: a closed connection is still held; its port stays open");
                for (auto& multiplexer : retiredMultiplexers)
                    new std::shared_ptr<UdtMultiplexer>(std::move(multiplexer));
                retiredMultiplexers.clear();
            }
            if (closedSockets.empty() && retiredMultiplexers.empty())
                return;
        }
        // The receive workers let go of closed connections within a timer
        // pass; look again shortly.
        {
            Pal::Threading::UniqueLock stop(stopLock);
            stopCondition.wait_for(stop, std::chrono::milliseconds(10));
        }
        RunCheckBrokenSockets();
    }
}

void UdtSocketManager::Impl::GarbageCollect()
{
    SetThreadName("UDP: GarbageCollection");
    try {
        while (!shuttingDown) {
            RunCheckBrokenSockets();
            Pal::Threading::UniqueLock stop(stopLock);
            stopCondition.wait_for(stop, std::chrono::seconds(1), [this] { return shuttingDown.load(); });
        }
        {
            Pal::Threading::LockGuard guard(tableLock);
            CloseAll();
        }
        FinalSweep();
    } catch (const std::exception& error) {
        ReportWorkerFailure("UDP: GarbageCollection", error);
    }
}

void UdtSocketManager::Impl::StopCollector()
{
    if (!collectorRunning)
        return;
    shuttingDown = true;
    {
        Pal::Threading::LockGuard stop(stopLock);
        stopCondition.notify_all();
    }
    collector.join();
    collectorRunning = false;
}

void UdtSocketManager::Startup()
{
    // The receive workers digest cookies: set the digest library up on the
    // starting thread, not on a worker.
    Pal::Cryptography::Initialize();
    Pal::Threading::LockGuard guard(impl_->initLock);
    if (impl_->useCount++ < 1 && !impl_->collectorRunning) {
        // A collector that ended on a failure is joined before a new start.
        if (impl_->collector.joinable())
            impl_->collector.join();
        impl_->shuttingDown = false;
        impl_->collector = std::thread([impl = impl_.get()] { impl->GarbageCollect(); });
        impl_->collectorRunning = true;
    }
}

void UdtSocketManager::Cleanup()
{
    Pal::Threading::LockGuard guard(impl_->initLock);
    if (impl_->useCount-- <= 1)
        impl_->StopCollector();
    if (impl_->useCount < 0)
        impl_->useCount = 0;
}

bool UdtSocketManager::IsCollectorRunning() const
{
    return impl_->collectorRunning;
}

bool UdtSocketManager::Impl::PortsOfEndedSocketsReleased(std::vector<std::shared_ptr<UdtMultiplexer>>& released)
{
    Pal::Threading::LockGuard guard(tableLock);
    if (releasing > 0)
        return false;
    for (const auto& [id, entry] : closedSockets)
        if (entry->multiplexerId >= 0)
            return false;
    for (const auto& [id, entry] : sockets)
        if (entry->multiplexerId >= 0 && entry->connection->IsBroken())
            return false;
    released = retiredMultiplexers;
    return true;
}

bool UdtSocketManager::WaitForCollector(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A pass of its own, as the last clean-up makes them, so that what
        // is due goes without waiting for the collector's next turn.
        impl_->RunCheckBrokenSockets();
        std::vector<std::shared_ptr<UdtMultiplexer>> released;
        if (impl_->PortsOfEndedSocketsReleased(released)) {
            // No socket is left on these: their ports and workers go now,
            // not once the last caller that looked one up lets go of it.
            for (const auto& port : released)
                port->Shutdown();
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace Udt
