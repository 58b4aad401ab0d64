// The socket manager's epoll calls: the registry's own, and the sockets'
// side of watching them.

#include "pal/threading/annotated_mutex.h"
#include "udt/socket_manager_impl.h"

#include "udt/connection.h"

namespace Udt {

void UdtSocketManager::UpdateEpollEvents(std::int32_t id, std::set<std::int32_t>& epollIds, std::int32_t events,
    bool enable)
{
    impl_->epoll.UpdateEvents(id, epollIds, events, enable);
}

// Touches the registry alone; EpollRemoveUdtSocket also tells the connection.
void UdtSocketManager::RemoveFromEpoll(std::int32_t epollId, std::int32_t id)
{
    impl_->epoll.RemoveUdtSocket(epollId, id);
}

Pal::Threading::Mutex& UdtSocketManager::GetEpollLock()
{
    return impl_->epoll.GetLock();
}

std::int32_t UdtSocketManager::EpollCreate()
{
    return impl_->epoll.Create();
}

// Records the watch on both sides: the registry learns the socket, and the connection learns the
// epoll id.
std::int32_t UdtSocketManager::EpollAddUdtSocket(std::int32_t epollId, std::int32_t id, const std::int32_t* events)
{
    std::shared_ptr<UdtSocketEntry> entry = LocateEntry(id);
    // The registry goes first, so if it throws, the connection keeps no id for a watch that was
    // not made.
    const std::int32_t result = impl_->epoll.AddUdtSocket(epollId, id, events);
    entry->connection->AddEpoll(epollId);
    // Connections may have queued before this watch began. Readiness is raised again for them, or
    // the new watcher could wait for the next arrival while accept already has work. The queue is
    // read under acceptLock, which guards it.
    if (entry->status == UdtSocketStatus::Listening) {
        Pal::Threading::LockGuard accept(entry->acceptLock);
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
    // The socket may already have left the table; then only the registry's side is left to clear.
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

// The count comes back through the last parameter and the bool carries WaitCore's own result,
// where EpollWait has a single return value.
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

} // namespace Udt
