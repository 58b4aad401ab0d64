#include "udt/send_queue.h"

#include "pal/threading/annotated_mutex.h"
#include "udt/packet.h"
#include "udt/send_batch.h"
#include "udt/send_schedule.h"
#include "udt/thread_name.h"
#include "udt/ticker.h"
#include "udt/udp_channel.h"
#include "udt/worker_thread.h"

namespace Udt {

namespace {

// Packets due within this much of the present go out together, in one
// batch: one wait per window instead of one per packet. Each still counts
// as sent at its own time, so the rate stays as the rate control sets it.
constexpr std::int64_t pacingWindowNs = 200'000;

} // namespace

UdtSendQueue::UdtSendQueue() = default;

UdtSendQueue::~UdtSendQueue()
{
    Stop();
}

void UdtSendQueue::Stop()
{
    closing_.store(true);
    {
        Pal::Threading::LockGuard window(windowLock_);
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
    AwaitBatch();
}

void UdtSendQueue::AwaitBatch()
{
    Pal::Threading::LockGuard batch(batchLock_);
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

void UdtSendQueue::RaiseUdpReceiveBufferSize(int bytes)
{
    channel_->RaiseReceiveBufferSize(bytes);
}

void UdtSendQueue::SendDue(UdtSendBatch& batch)
{
    Pal::Threading::LockGuard guard(batchLock_);
    while (!batch.IsFull()) {
        const int packed = schedule_->Pop(batch.NextAddress(), batch.NextPacket(), batch.NextAddress(1),
            batch.NextPacket(1), pacingWindowNs);
        if (packed < 0)
            break;
        batch.Add(packed);
    }
    batch.Flush();
}

void UdtSendQueue::Worker()
{
    SetThreadName("UDP: SendQueueWorker");
    PrepareWorkerThread();
    try {
        UdtSendBatch batch(*channel_);
        while (!closing_.load()) {
            // Read first: a connection scheduled ahead of next after the
            // look at the schedule interrupts the sleep below.
            const std::uint64_t interrupts = timer_->GetInterruptCount();
            const std::int64_t next = schedule_->NextTime();
            if (next > 0 && next <= Ticker::GetTicks()) {
                // Once the first packet is due, it and those due within the
                // window after it go out. Going out as soon as the first
                // entered the window instead would keep the worker one
                // window ahead, sending the few packets that slid into the
                // window during the last send, a system call each.
                SendDue(batch);
                continue;
            }
            if (next > 0) {
                timer_->SleepTo(next, interrupts);
            } else {
                Pal::Threading::UniqueLock window(windowLock_);
                if (!closing_.load() && schedule_->IsEmpty())
                    windowCondition_.wait(window);
            }
        }
    } catch (const std::exception& error) {
        ReportWorkerFailure("UDP: SendQueueWorker", error);
    }
}

} // namespace Udt
