#pragma once

#include "pal/diagnostics/non_copyable.h"
#include "pal/threading/annotated_mutex.h"

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace Udt {

class Ticker;
class UdpChannel;
class UdtConnection;
class UdtPacket;
class UdtSendBatch;
class UdtSendScheduleList;

// The sending half of a multiplexer: control packets go out at once through
// SendTo; data packets are paced by the worker thread "UDP: SendQueueWorker",
// which sleeps until the earliest scheduled connection's time.
class UdtSendQueue : Pal::NonCopyable {
public:
    UdtSendQueue();
    // Stops and joins the worker.
    ~UdtSendQueue();

    // Ends and joins the worker; SendTo still works. Never from the worker
    // itself.
    void Stop();

    // Starts the worker.
    void Init(std::shared_ptr<UdpChannel> channel, std::shared_ptr<Ticker> timer);

    // Sends one packet now; the system call's result.
    int SendTo(const sockaddr* address, UdtPacket& packet);

    void Schedule(UdtConnection* connection, bool reschedule);
    // Takes the connection off the schedule, and returns once a batch that
    // may hold its packets is out: they point into its send buffer.
    void Unschedule(UdtConnection* connection) EXCLUDES(batchLock_);
    // Returns once the batch being packed, if any, is out.
    void AwaitBatch() EXCLUDES(batchLock_);

    void GetLocalAddress(sockaddr* address) const;
    void SetUdpSendBufferSize(int bytes);
    void SetUdpReceiveBufferSize(int bytes);
    void ApplyUdpBufferSizes();
    // See UdpChannel::RaiseReceiveBufferSize.
    void RaiseUdpReceiveBufferSize(int bytes);

private:
    void Worker();
    // Packs every packet due within the pacing window, up to a batch, and
    // sends them.
    void SendDue(UdtSendBatch& batch) EXCLUDES(batchLock_);

    std::shared_ptr<UdpChannel> channel_;
    std::shared_ptr<Ticker> timer_;
    Pal::Threading::Mutex windowLock_; // with windowCondition_: an idle worker waits here
    std::condition_variable windowCondition_;
    std::unique_ptr<UdtSendScheduleList> schedule_;
    Pal::Threading::Mutex batchLock_; // held by the worker while a batch is packed and sent
    std::atomic<bool> closing_{false};
    std::thread worker_;
};

} // namespace Udt
