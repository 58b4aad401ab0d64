// The two halves of each segment's road: the disk through the segment
// processor, the network through the tributary on the network worker.

#include "core/common/channel/data_channel_impl.h"
#include "core/common/channel/settled_sources.h"
#include "core/common/weak_lock.h"
#include "core/types/io/wire_page.h"
#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/time/file_time_clock.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace Veltrane::Core::Common::Channel {

void DataChannel::Impl::SetupSendReceiveCallbacks(const std::weak_ptr<Impl>& weak)
{
    auto isRunning = [weak]() { return LockWeak(weak)->running.load(); };
    auto submitRead = [weak](Segment&& segment, std::function<void()>&& notice) -> SegmentFuture {
        auto self = LockWeak(weak);
        if (self->networkDirection == NetworkDirection::Send)
            return self->EnqueueDiskRead(std::move(segment), std::move(notice));
        return self->SubmitNextReadWhenReceivingFromNetwork(weak, std::move(segment), std::move(notice));
    };
    auto submitWrite = [weak](Segment&& segment, std::function<void()>&& notice) -> SegmentFuture {
        auto self = LockWeak(weak);
        if (self->networkDirection == NetworkDirection::Send)
            return self->SubmitNextWriteWhenSendingToNetwork(weak, std::move(segment), std::move(notice));
        return self->EnqueueDiskWrite(std::move(segment), std::move(notice));
    };
    logic.SetCallbacks(std::move(isRunning), std::move(submitRead), std::move(submitWrite));
}

DataChannel::Impl::SegmentFuture DataChannel::Impl::EnqueueDiskRead(Segment&& segment,
                                                                    std::function<void()>&& notice)
{
    const auto& units = plan.GetSegmentUnits(static_cast<std::int32_t>(segment->GetSequenceNumber()));
    AwaitSettledSources(units);
    return segmentProcessor->EnqueueReadSegmentFromDisk(units, std::move(segment), runTransferID, &segmentState,
                                                        running, std::move(notice));
}

// Here, on the network-I/O thread, which is this transfer's alone and holds
// no lock: the disk segment processor's worker may serve other transfers
// (a server's serves every transfer of its share), and none of them waits.
// Once a file's first unit has waited, its later units and every file
// modified before it go at once, so a transfer waits once at most, unless
// its files' times lie ahead.
void DataChannel::Impl::AwaitSettledSources(const Filer::FilerWorkUnitList& units) const
{
    if (simulated)
        return;
    using std::chrono::duration_cast;
    const auto second = SecondBeforeReading(
        units, duration_cast<std::chrono::seconds>(Pal::Time::ReadFileTimeClock()).count());
    if (!second)
        return;
    const std::chrono::nanoseconds settled = std::chrono::seconds(*second);
    if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Detail)) {
        const auto wait = duration_cast<std::chrono::milliseconds>(settled - Pal::Time::ReadFileTimeClock());
        Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Detail,
            "Reading for " + runTransferID.ToString() + " waits " + std::to_string(wait.count())
                + " ms, until the second of its files' latest modification time has passed");
    }
    for (auto now = Pal::Time::ReadFileTimeClock(); now < settled && running.load();
         now = Pal::Time::ReadFileTimeClock())
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(settled - now, SettlingWaitSlice));
}

DataChannel::Impl::SegmentFuture DataChannel::Impl::EnqueueDiskWrite(Segment&& segment,
                                                                     std::function<void()>&& notice)
{
    const auto& units = plan.GetSegmentUnits(static_cast<std::int32_t>(segment->GetSequenceNumber()));
    return segmentProcessor->EnqueueWriteSegmentToDisk(units, std::move(segment), runTransferID, &segmentState,
                                                       running, std::move(notice));
}

DataChannel::Impl::SegmentFuture DataChannel::Impl::SubmitNextWriteWhenSendingToNetwork(
    const std::weak_ptr<Impl>& weak, Segment&& segment, std::function<void()>&& notice)
{
    return networkWorker->Post([weak, segment = std::move(segment)]() { return SendSegment(weak, segment); },
                               std::move(notice));
}

DataChannel::Impl::SegmentFuture DataChannel::Impl::SubmitNextReadWhenReceivingFromNetwork(
    const std::weak_ptr<Impl>& weak, Segment&& segment, std::function<void()>&& notice)
{
    return networkWorker->Post([weak, segment = std::move(segment)]() { return ReceiveSegment(weak, segment); },
                               std::move(notice));
}

// A segment counts as sent only when the tributary sent all of it.
DataChannel::Impl::Segment DataChannel::Impl::SendSegment(const std::weak_ptr<Impl>& weak, Segment segment)
{
    auto self = LockWeak(weak);
    if (self->running.load()) {
        auto sent = self->tributary->SendSegmentAsync(segment);
        while (self->running.load()) {
            if (sent.wait_for(NetworkWaitSlice) == std::future_status::ready) {
                sent.get();
                return segment;
            }
        }
    }
    Pal::ThrowRuntimeException("Sending of segment " + std::to_string(segment->GetSequenceNumber()) +
                               " stopped before it ended.");
}

DataChannel::Impl::Segment DataChannel::Impl::ReceiveSegment(const std::weak_ptr<Impl>& weak, Segment segment)
{
    auto self = LockWeak(weak);
    TributaryResult result;
    bool failed = true;
    if (self->running.load()) {
        {
            // The status reads both under the lock: the next segment's
            // number never meets the count of the one before.
            Pal::Threading::LockGuard lock(self->mutex);
            self->tributary->ResetCurrentSegmentBytes();
            self->logic.SetSegmentInProgress(segment->GetSequenceNumber());
        }
        auto received = self->tributary->ReceiveSegmentAsync(segment);
        try {
            while (self->running.load()) {
                if (received.wait_for(NetworkWaitSlice) == std::future_status::ready) {
                    result = received.get();
                    failed = result.failed != 0;
                    break;
                }
            }
        } catch (const std::exception& e) {
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Failure,
                std::string("Retrieval of currentStripe for tributary failed:") + e.what());
        }
    }
    std::int64_t receivedBytes = result.GetEnd();
    if (failed)
        receivedBytes = Types::IO::RoundDownToWirePage(receivedBytes);
    segment->SetReceivedBytes(receivedBytes);
    if (failed)
        Pal::ThrowRuntimeException("Problem writing segment");
    return segment;
}

} // namespace Veltrane::Core::Common::Channel
