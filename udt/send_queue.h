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
    void Unschedule(UdtConnection* connection);

    void GetLocalAddress(sockaddr* address) const;
    void SetUdpSendBufferSize(int bytes);
    void SetUdpReceiveBufferSize(int bytes);
    void ApplyUdpBufferSizes();

private:
    void Worker();

    std::shared_ptr<UdpChannel> channel_;
    std::shared_ptr<Ticker> timer_;
    Pal::Threading::Mutex windowLock_; // with windowCondition_: an idle worker waits here
    std::condition_variable windowCondition_;
    std::unique_ptr<UdtSendScheduleList> schedule_;
    std::atomic<bool> closing_{false};
    std::thread worker_;
};

} // namespace Udt
