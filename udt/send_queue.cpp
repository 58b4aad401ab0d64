#include "udt/send_queue.h"

#include "udt/packet.h"
#include "udt/send_schedule.h"
#include "udt/thread_name.h"
#include "udt/ticker.h"
#include "udt/udp_channel.h"
#include "udt/worker_thread.h"

namespace Udt {

UdtSendQueue::UdtSendQueue() = default;

UdtSendQueue::~UdtSendQueue()
{
    Stop();
}

void UdtSendQueue::Stop()
{
    closing_.store(true);
    {
        std::lock_guard<std::mutex> window(windowLock_);
        windowCondition_.notify_all();
    }
    if (timer_)
        timer_->Interrupt();
    if (worker_.joinable())
        worker_.join();
}

void UdtSendQueue::Init(std::shared_ptr<UdpChannel> channel, std::shared_ptr<Ticker> timer)
{
    channel_ = std::move(channel);
    timer_ = std::move(timer);
    schedule_ = std::make_unique<UdtSendScheduleList>(windowLock_, windowCondition_, timer_);
    worker_ = std::thread([this] { Worker(); });
}

int UdtSendQueue::SendTo(const sockaddr* address, UdtPacket& packet)
{
    return channel_->SendTo(address, packet);
}

void UdtSendQueue::Schedule(UdtConnection* connection, bool reschedule)
{
    schedule_->Update(connection, reschedule);
}

void UdtSendQueue::Unschedule(UdtConnection* connection)
{
    schedule_->Remove(connection);
}

void UdtSendQueue::GetLocalAddress(sockaddr* address) const
{
    channel_->GetSocketName(address);
}

void UdtSendQueue::SetUdpSendBufferSize(int bytes)
{
    channel_->SetSendBufferSize(bytes);
}

void UdtSendQueue::SetUdpReceiveBufferSize(int bytes)
{
    channel_->SetReceiveBufferSize(bytes);
}

void UdtSendQueue::ApplyUdpBufferSizes()
{
    channel_->ApplyBufferSizes();
}

void UdtSendQueue::Worker()
{
    SetThreadName("UDP: SendQueueWorker");
    PrepareWorkerThread();
    try {
        // One packet for the worker's life, so the array its payloads are
        // copied into is reused.
        UdtPacket packet;
        while (!closing_.load()) {
            // Read first: a connection scheduled ahead of next after the
            // look at the schedule interrupts the sleep below.
            const std::uint64_t interrupts = timer_->GetInterruptCount();
            const std::int64_t next = schedule_->NextTime();
            if (next > 0) {
                if (Ticker::GetTicks() < next)
                    timer_->SleepTo(next, interrupts);
                sockaddr_storage address;
                if (schedule_->Pop(&address, packet))
                    channel_->SendTo(reinterpret_cast<const sockaddr*>(&address), packet);
            } else {
                std::unique_lock<std::mutex> window(windowLock_);
                if (!closing_.load() && schedule_->IsEmpty())
                    windowCondition_.wait(window);
            }
        }
    } catch (const std::exception& error) {
        ReportWorkerFailure("UDP: SendQueueWorker", error);
    }
}

} // namespace Udt
