// A connection's part in the epoll sets that watch it: the readiness it
// reports, and the list of sets it reports to.

#include "pal/threading/annotated_mutex.h"
#include "udt/connection.h"

#include "udt/send_buffer.h"
#include "udt/socket_manager.h"

#include <set>

namespace Udt {

void UdtConnection::ReportEvents(std::int32_t events, bool enable)
{
    owner_.UpdateEpollEvents(socketId_, epollIds_, events, enable);
}

void UdtConnection::AddEpoll(std::int32_t epollId)
{
    {
        Pal::Threading::LockGuard guard(owner_.GetEpollLock());
        epollIds_.insert(epollId);
    }
    if (!connected_ || broken_ || closing_)
        return;
    const bool readable = socketType_ == UdtSocketType::Stream ? HasUnreadData() : HasMessageReady();
    if (readable)
        ReportEvents(UdtEpollRead, true);
    if (HasSendRoom())
        ReportEvents(UdtEpollWrite, true);
}

void UdtConnection::RemoveEpoll(std::int32_t epollId)
{
    std::set<std::int32_t> only{epollId};
    owner_.UpdateEpollEvents(socketId_, only, UdtEpollRead | UdtEpollWrite, false);
    Pal::Threading::LockGuard guard(owner_.GetEpollLock());
    epollIds_.erase(epollId);
}

} // namespace Udt
