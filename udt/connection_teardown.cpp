// A connection's close: the linger for unsent data, leaving the epoll sets,
// the shutdown to the peer, and waiting for the application's running calls.

#include "pal/threading/annotated_mutex.h"
#include "udt/connection.h"

#include "udt/ccc.h"
#include "udt/peer_info_cache.h"
#include "udt/receive_queue.h"
#include "udt/send_queue.h"
#include "udt/socket_manager.h"
#include "udt/ticker.h"

#include <chrono>
#include <exception>
#include <set>

namespace Udt {

void UdtConnection::ReleaseWaiters()
{
    {
        Pal::Threading::LockGuard guard(sendBlockLock_);
        sendBlockCondition_.notify_all();
    }
    {
        Pal::Threading::LockGuard guard(receiveDataLock_);
        receiveDataCondition_.notify_all();
    }
}

void UdtConnection::Close()
{
    if (!opened_)
        return;
    if (linger_.on != 0 && !broken_ && !lingered_.exchange(true) && LingerBeforeClose()) {
        // The collector ends the close once the data is out; the
        // application may free lent bytes as soon as this returns.
        TakeBackLent();
        TakeBackPlaced();
        return;
    }

    if (connected_ && sendQueue_ != nullptr)
        sendQueue_->Unschedule(this);
    LeaveEpolls();

    if (!opened_)
        return;
    closing_ = true;
    Pal::Threading::UniqueLock connectionGuard(connectionLock_);
    ReleaseWaiters();
    if (listening_) {
        listening_ = false;
        receiveQueue_->RemoveListener(this);
    } else if (receiveQueue_ != nullptr) {
        receiveQueue_->RemoveConnector(this);
        connecting_ = false;
    }
    if (connected_) {
        ShutDownEstablished();
        connected_ = false;
    }
    // Waits for running sends and receives, which the release above ended.
    Pal::Threading::LockGuard sendGuard(sendLock_);
    Pal::Threading::LockGuard receiveGuard(receiveLock_);
    // The application may free lent bytes once the socket is closed.
    ReclaimLentBytes();
    ReclaimPlacedBytes();
    opened_ = false;
}

bool UdtConnection::LingerBeforeClose()
{
    const std::int64_t enter = Ticker::GetTime();
    const std::int64_t limit = std::int64_t{linger_.seconds} * 1'000'000;
    if (!syncSending_) {
        if (connected_ && HasUnsentData() && lingerExpiration_ == 0) {
            // The collector finishes the close once the data is out.
            lingerExpiration_ = static_cast<std::uint64_t>(enter + limit);
            return true;
        }
        return false;
    }
    Pal::Threading::UniqueLock guard(sendBlockLock_);
    while (connected_ && HasUnsentData() && !broken_ && Ticker::GetTime() - enter < limit) {
        // ACK processing and breaking wake this wait; the slice bounds it
        // against a clock that tests move.
        sendBlockCondition_.wait_for(guard, std::chrono::milliseconds(10));
    }
    return false;
}

void UdtConnection::LeaveEpolls()
{
    ReportEvents(UdtEpollError, true);
    std::set<std::int32_t> epolls;
    {
        Pal::Threading::LockGuard guard(owner_.GetEpollLock());
        epolls = epollIds_;
    }
    for (std::int32_t epollId : epolls) {
        try {
            owner_.RemoveFromEpoll(epollId, socketId_);
        } catch (const std::exception&) {
            break;
        }
    }
}

void UdtConnection::ShutDownEstablished()
{
    if (!peerShutdown_)
        SendShutdown();
    {
        Pal::Threading::LockGuard guard(ccLock_);
        if (cc_)
            cc_->Close();
    }
    if (peerInfoCache_ != nullptr) {
        // What this connection learnt of the path, for the next one to the peer.
        UdtPeerInfo info;
        info.family = ipVersion_;
        UdtPeerInfo::ConvertAddress(GetPeerAddress(), ipVersion_, info.address);
        info.rtt = rtt_;
        info.bandwidth = bandwidth_;
        peerInfoCache_->Update(info);
    }
}

} // namespace Udt
