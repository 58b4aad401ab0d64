/*
 * Carries the bytes of a transfer's segments over one connection, which is reached only through
 * the functions given to the constructor. Start launches a worker thread; SendSegmentAsync and
 * ReceiveSegmentAsync put a task into a single slot, and the worker takes it, moves the segment in
 * chunks under the bandwidth limit and answers through the future. The run flag, the mutex and one
 * condition variable are shared by the worker, its pauses and the stopping calls, so that a stop
 * cuts short both idle waits and pauses. The plan given to Start decides how many bytes each
 * segment carries.
 */
#include "core/common/channel/stream_tributary.h"

#include "core/common/channel/throughput_meter.h"
#include "core/common/channel/tributary_bandwidth_limiter.h"
#include "core/common/filer/work_unit_list.h"
#include "core/common/segments/segment_buffer.h"
#include "core/common/weak_lock.h"
#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/network/network_error.h"
#include "pal/system/system_info.h"
#include "pal/threading/annotated_mutex.h"
#include "pal/time/steady_clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <utility>

namespace Veltrane::Core::Common::Channel {
namespace {

// The worker looks at its run flag at least this often while idle.
constexpr std::chrono::seconds IdleWait(5);
// How often the end of a transfer asks whether the peer has everything.
constexpr std::int64_t AcknowledgementPollMilliseconds = 1;

std::int64_t ToBits(const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit)
{
    return limit ? limit->GetBitsPerSecond() : 0;
}

// Zero: the constant.
std::atomic<std::int64_t> idleLimitForTests{0}; // milliseconds

// Errors after which the same call is simply repeated. The callers still run CheckIdle on each of
// them, so a connection that only ever times out fails in the end.
bool IsRetryable(const Pal::Network::NetworkError& error)
{
    const int code = error.GetCode();
    return code == Pal::Network::NetworkErrorCode::Timeout || code == Pal::Network::NetworkErrorCode::Interrupted ||
           code == Pal::Network::NetworkErrorCode::WouldBlock;
}

} // namespace

void SetDataConnectionIdleLimitForTests(const boost::optional<std::chrono::milliseconds>& limit)
{
    // Raised to at least 1 because 0 means that no test limit is set: a limit of 0 ms becomes 1
    // ms, while none brings the constant back. A tributary already started keeps the limit it
    // took.
    idleLimitForTests = limit ? std::max<std::int64_t>(limit->count(), 1) : 0;
}

std::chrono::milliseconds GetDataConnectionIdleLimit()
{
    const std::int64_t milliseconds = idleLimitForTests.load();
    return milliseconds > 0 ? std::chrono::milliseconds(milliseconds)
                            : std::chrono::milliseconds(DataConnectionIdleLimit);
}

struct StreamTributary::Impl {
    // The limiter gets Pause as its way of waiting, so a wait it asks for also ends as soon as the
    // tributary is stopped.
    Impl(std::function<void()>&& firstData, WriteFunction&& writeFunction, ReadFunction&& readFunction,
         std::int64_t limitBits, UnacknowledgedFunction&& unacknowledgedFunction,
         DisconnectFunction&& disconnectFunction, TakeBackFunction&& takeBackFunction)
        : onFirstData(std::move(firstData)),
          write(std::move(writeFunction)),
          read(std::move(readFunction)),
          unacknowledged(std::move(unacknowledgedFunction)),
          disconnect(std::move(disconnectFunction)),
          takeBack(std::move(takeBackFunction)),
          limit(limitBits),
          limiter(&Pal::Time::ReadSteadyClock, [this](std::int64_t milliseconds) { Pause(milliseconds); })
    {
    }

    // Waits for the time or until the tributary is told to stop.
    void Pause(std::int64_t milliseconds)
    {
        // Shares the condition variable with the worker's wait for tasks. A newly posted task
        // wakes this wait too, but the predicate looks only at the run flag, so the pause goes on.
        // If the flag is already down it returns at once.
        Pal::Threading::UniqueLock lock(mutex);
        wakeUp.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !running.load(); });
    }

    // The caller lowers the run flag before calling this; the waits test that flag again when they
    // wake.
    void Wake()
    {
        {
            // Taken so that a worker between its check and its wait cannot
            // miss the change.
            Pal::Threading::LockGuard lock(mutex);
        }
        wakeUp.notify_all();
    }

    // The task holds the implementation weakly: the pending slot is part of
    // it.
    std::future<TributaryResult> PostSegmentTask(const std::shared_ptr<Impl>& self,
                                                 std::shared_ptr<Segments::SegmentBuffer> segment,
                                                 TributaryResult (Impl::*operation)(Segments::SegmentBuffer&))
    {
        std::weak_ptr<Impl> weak = self;
        std::packaged_task<TributaryResult()> task([weak, segment = std::move(segment), operation]() {
            return (LockWeak(weak).get()->*operation)(*segment);
        });
        // Taken before the task is moved into the slot, since a moved-from packaged task has no
        // future to give.
        auto future = task.get_future();
        {
            // There is one slot and no queue, so a caller waits for the future of one segment
            // before it posts the next. Stop does not empty the slot: a task not yet picked up
            // stays until another replaces it, a later worker runs it or the implementation is
            // destroyed.
            Pal::Threading::LockGuard lock(mutex);
            pending = std::move(task); // a task still pending breaks its promise
        }
        wakeUp.notify_all();
        return future;
    }

    // Static and given the shared pointer, so the thread itself keeps the implementation alive
    // while it runs.
    static void RunWorker(const std::shared_ptr<Impl>& self)
    {
        try {
            while (self->running.load()) {
                std::packaged_task<TributaryResult()> task;
                {
                    Pal::Threading::UniqueLock lock(self->mutex);
                    self->wakeUp.wait_for(lock, IdleWait, [&]() REQUIRES(self->mutex) {
                        return self->pending.valid() || !self->running.load();
                    });
                    // Tested before the slot, so after a stop a task that is already posted is not
                    // begun.
                    if (!self->running.load())
                        break;
                    // The wait ran out with nothing posted; go round and look at the run flag
                    // again.
                    if (!self->pending.valid())
                        continue;
                    // Moving the task out empties the slot and lets the lock go before the task
                    // runs. The operation may call Pause, which takes the same mutex and would
                    // deadlock if it were still held.
                    task = std::move(self->pending);
                }
                task(); // the operation's failure goes into its future
            }
        } catch (const std::exception&) {
        }
        self->running = false;
    }

    // The text follows the ID directly, so callers begin it with their own comma or space.
    [[noreturn]] void Fail(const char* text)
    {
        auto m = Pal::MessageStream();
        m << "Tributary: " << transferID.ToString() << text;
        Pal::ThrowRuntimeException(m);
    }
    [[noreturn]] void FailWithRemaining(const char* text, std::int64_t remaining)
    {
        auto m = Pal::MessageStream();
        m << "Tributary: " << transferID.ToString() << text << remaining;
        Pal::ThrowRuntimeException(m);
    }

    // Tests the payload size the segment itself reports. PlannedBytes tests the plan's size
    // separately, and it is the plan's figure that decides how much is moved.
    void CheckCapacity(const Segments::SegmentBuffer& segment, const char* segmentLabel)
    {
        if (segment.GetPayloadSize() <= segment.GetCapacity())
            return;
        auto m = Pal::MessageStream();
        m << "Tributary: " << transferID.ToString() << segmentLabel << segment.GetSequenceNumber() << ", size "
          << segment.GetPayloadSize() << " exceeds capacity " << segment.GetCapacity();
        Pal::ThrowRuntimeException(m);
    }

    // The plan's bytes for the segment; never more than the segment holds.
    std::int64_t PlannedBytes(const Segments::SegmentBuffer& segment)
    {
        const std::int64_t bytes =
            plan->GetSegmentPayloadSize(static_cast<std::int32_t>(segment.GetSequenceNumber()));
        if (bytes > segment.GetCapacity()) {
            auto m = Pal::MessageStream();
            m << "Tributary: " << transferID.ToString() << ", Segment " << segment.GetSequenceNumber() << " carries "
              << bytes << " bytes, more than its capacity " << segment.GetCapacity();
            Pal::ThrowRuntimeException(m);
        }
        return bytes;
    }

    // Shared by both directions: moveChunk transfers one piece completely or throws, and finish
    // runs after the last piece. With a chunk of 8192 and 10000 planned bytes it moves 8192 bytes
    // at offset 0, then 1808 at offset 8192. The result describes the last piece only, here offset
    // 8192 and length 1808, not the whole segment. With 0 planned bytes nothing is moved, finish
    // still runs and the result stays as constructed.
    template <typename MoveChunk, typename Finish>
    TributaryResult MoveSegment(Segments::SegmentBuffer& segment, const char* traceText, MoveChunk moveChunk,
                                Finish finish)
    {
        TributaryResult result;
        // Starts again for each segment; the chunk loops add to it as bytes move, so other threads
        // can follow progress inside a segment.
        currentSegmentBytes = 0;
        try {
            const std::int64_t bytes = PlannedBytes(segment);
            const std::int64_t chunk = Pal::System::SystemInfo::RoundDownToPageSize(segment.GetCapacity());
            auto* data = static_cast<std::uint8_t*>(segment.GetData());
            for (std::int64_t offset = 0; offset < bytes; offset += chunk) {
                const auto length = static_cast<std::int32_t>(std::min(bytes - offset, chunk));
                moveChunk(data + offset, length);
                result = TributaryResult{0, offset, length};
            }
            // Inside the try block so that a failure while waiting for acknowledgement is traced
            // like a failed chunk, and before the return so that the future is not ready until it
            // is done.
            finish();
            return result;
        } catch (const std::exception& e) {
            if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Detail))
                Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Detail, std::string(traceText) + e.what());
            throw;
        }
    }

    // On every way out: the segment goes back to its pool on return, and
    // the connection may still point into it.
    struct TakeBackOnReturn {
        const TakeBackFunction& takeBack;
        // A destructor is noexcept by default, so a takeBack function that throws would end the
        // process.
        ~TakeBackOnReturn()
        {
            if (takeBack)
                takeBack();
        }
    };

    TributaryResult SendSegment(Segments::SegmentBuffer& segment)
    {
        CheckCapacity(segment, ", Segment ");
        // Set up after the capacity check, when nothing has been handed to the connection yet. It
        // outlives the whole MoveSegment call, so on the last segment takeBack runs after the wait
        // for acknowledgement.
        const TakeBackOnReturn guard{takeBack};
        return MoveSegment(
            segment, "Exception sending data in tributary: ",
            [this](std::uint8_t* data, std::int32_t length) { WriteChunk(data, length); },
            [this, &segment] {
                // Only the last segment waits for the peer: of 3 segments that is number 2, as 2 +
                // 1 equals 3. Earlier ones are done once their bytes are written. The number is
                // widened first so that adding 1 cannot wrap.
                if (static_cast<std::int64_t>(segment.GetSequenceNumber()) + 1 == plan->GetSegmentCount())
                    WaitUntilAcknowledged();
            });
    }

    TributaryResult ReceiveSegment(Segments::SegmentBuffer& segment)
    {
        CheckCapacity(segment, ", Segment ID");
        const TakeBackOnReturn guard{takeBack};
        return MoveSegment(
            segment, "Exception receiving data in tributary: ",
            [this](std::uint8_t* data, std::int32_t length) { ReadChunk(data, length); }, [] {});
    }

    // Fails once the connection has moved no byte for the idle limit since
    // `lastMoved`.
    void CheckIdle(std::chrono::steady_clock::time_point lastMoved)
    {
        // Callers come here only when a call moved nothing, and restart the clock on each move.
        // Reaching the limit exactly already fails.
        if (std::chrono::steady_clock::now() - lastMoved < idleLimit)
            return;
        auto m = Pal::MessageStream();
        m << "Tributary: " << transferID.ToString() << " moved no data for "
          << std::chrono::duration<double>(idleLimit).count() << " seconds.";
        Pal::ThrowRuntimeException(m);
    }

    // A chunk left unfinished because the tributary was stopped is a
    // failure too: the segment did not cross.
    void WriteChunk(const std::uint8_t* data, std::int32_t length)
    {
        std::int32_t remaining = length;
        // The clock starts with the chunk, so time the worker spent waiting for a task does not
        // count as idleness of the connection.
        auto lastMoved = std::chrono::steady_clock::now();
        while (remaining != 0 && running.load()) {
            // The limit is read again on each pass, so SetBandwidthLimit takes effect in the
            // middle of a chunk.
            const std::int32_t offered = limiter.GetMoveSize(limit.load(), remaining);
            if (offered == 0)
                continue;
            Pal::Network::NetworkError error;
            const int written = write(data, offered, &error);
            // Bytes written by a call that returns after a stop are not counted. Even if they were
            // the last ones, remaining stays above 0 and the chunk fails below.
            if (!running.load())
                break;
            // Has to come before the test for a negative result, which would otherwise turn a mere
            // timeout into a write failure.
            if (written <= 0 && IsRetryable(error)) {
                CheckIdle(lastMoved);
                continue;
            }
            if (written < 0)
                Fail(", write failure.");
            // Nothing was taken and no retryable error was given. The short pause keeps the loop
            // from spinning until the connection accepts data again.
            if (written == 0) {
                CheckIdle(lastMoved);
                Pause(1);
                continue;
            }
            lastMoved = std::chrono::steady_clock::now();
            currentSegmentBytes += static_cast<std::uint32_t>(written);
            limiter.AfterMove(written);
            remaining -= written;
            data += written;
        }
        if (remaining != 0)
            FailWithRemaining(" did not send all data, remaining bytes: ", remaining);
    }

    // Polled, since the transport tells no one when its peer acknowledges.
    // A peer whose keep-alives hold the connection up but that acknowledges
    // nothing more for the idle limit is as idle as a silent one.
    void WaitUntilAcknowledged()
    {
        // Without such a function the send is complete as soon as the last bytes are written.
        if (!unacknowledged)
            return;
        auto lastMoved = std::chrono::steady_clock::now();
        // Starts at the maximum so that the first count below it is taken as progress. For counts
        // of 5000, 5000 and 3000 the idle clock restarts at the first and the third.
        int fewest = std::numeric_limits<int>::max();
        for (;;) {
            Pal::Network::NetworkError error;
            const int pending = unacknowledged(&error);
            // Looked at before the run flag: if everything has been acknowledged, a stop arriving
            // at the same moment does not turn the transfer into a failure.
            if (pending == 0)
                return;
            if (pending < 0)
                Fail(", write failure.");
            if (!running.load())
                Fail(" was stopped before the peer acknowledged all data.");
            if (pending < fewest) {
                fewest = pending;
                lastMoved = std::chrono::steady_clock::now();
            }
            CheckIdle(lastMoved);
            Pause(AcknowledgementPollMilliseconds);
        }
    }

    // The end of the stream before the chunk is complete is a failure: the
    // peer went away mid-segment.
    void ReadChunk(std::uint8_t* data, std::int32_t length)
    {
        std::int32_t remaining = length;
        auto lastMoved = std::chrono::steady_clock::now();
        while (remaining != 0 && running.load()) {
            // The receiving end holds the limit too, whatever the sender does.
            const std::int32_t wanted = limiter.GetMoveSize(limit.load(), remaining);
            if (wanted == 0)
                continue;
            Pal::Network::NetworkError error;
            const int got = read(data, wanted, &error);
            if (!running.load())
                break;
            if (got <= 0 && IsRetryable(error)) {
                CheckIdle(lastMoved);
                continue;
            }
            if (got < 0)
                Fail(", read failure.");
            // Unlike in WriteChunk, 0 without a retryable error is final here: it is the end of
            // the stream, and as bytes are still wanted the check after the loop throws.
            if (got == 0)
                break;
            lastMoved = std::chrono::steady_clock::now();
            currentSegmentBytes += static_cast<std::uint32_t>(got);
            limiter.AfterMove(got);
            // Start does not clear this flag, so the callback runs once in the life of the
            // tributary, not once per transfer. It runs on the worker thread.
            if (!firstDataSeen) {
                firstDataSeen = true;
                onFirstData();
            }
            // Only received bytes reach the meter; WriteChunk does not feed it, so GetThroughput
            // says nothing about sending.
            meter.AddBytes(got);
            remaining -= got;
            data += got;
        }
        if (remaining != 0)
            FailWithRemaining(" did not receive all data, remaining bytes: ", remaining);
    }

    const std::function<void()> onFirstData;
    const WriteFunction write;
    const ReadFunction read;
    const UnacknowledgedFunction unacknowledged;
    const DisconnectFunction disconnect;
    const TakeBackFunction takeBack;
    std::atomic<std::int64_t> limit; // bits per second, 0 for none
    // Set by Start before the worker starts; read by the worker.
    Types::Identifiers::TransferID transferID;
    std::chrono::milliseconds idleLimit{DataConnectionIdleLimit}; // taken at Start
    // Not owned: the plan passed to Start has to live until the worker has ended.
    const Filer::WorkUnitList* plan = nullptr;
    std::atomic<std::uint32_t> currentSegmentBytes{0};
    Pal::Threading::Mutex mutex;
    std::condition_variable wakeUp;
    std::packaged_task<TributaryResult()> pending GUARDED_BY(mutex);
    std::atomic<bool> running{false};
    ThroughputMeter meter;
    // The worker's alone.
    TributaryBandwidthLimiter limiter;
    bool firstDataSeen = false;
};

StreamTributary::StreamTributary(std::function<void()>&& onFirstData, WriteFunction&& write, ReadFunction&& read,
                                 boost::optional<Types::Network::BandwidthBitsPerSecond> limit,
                                 UnacknowledgedFunction&& unacknowledged, DisconnectFunction&& disconnect,
                                 TakeBackFunction&& takeBack)
    : impl_(std::make_shared<Impl>(std::move(onFirstData), std::move(write), std::move(read), ToBits(limit),
                                   std::move(unacknowledged), std::move(disconnect), std::move(takeBack)))
{
}

StreamTributary::~StreamTributary()
{
    Stop();
}

void StreamTributary::Start(const Types::Identifiers::TransferID& transferID,
                            const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit,
                            const Filer::WorkUnitList& plan)
{
    // Joins an earlier worker first. The plain fields below can then be set without a lock, and
    // worker_ can be assigned, which would end the process if it still held a joinable thread.
    Stop();
    impl_->transferID = transferID;
    impl_->idleLimit = GetDataConnectionIdleLimit();
    impl_->limit = ToBits(limit);
    impl_->plan = &plan;
    // Raised before the thread exists; otherwise the worker could find the flag down and leave at
    // once.
    impl_->running = true;
    worker_ = std::thread([impl = impl_]() { Impl::RunWorker(impl); });
    started_ = true;
}

// Returns only when the worker has ended, so a read or write in progress has to return first. Must
// not be called from the first-data callback, because a thread cannot join itself.
void StreamTributary::Stop()
{
    if (!started_)
        return;
    impl_->running = false;
    impl_->Wake();
    if (worker_.joinable())
        worker_.join();
    started_ = false;
}

// Only asks the worker to end and does not wait for it. started_ is left alone so that a later
// Stop or Start still joins the thread.
void StreamTributary::Cancel()
{
    impl_->running = false;
    impl_->Wake();
}

// Leaves the run flag as it is; the worker notices only through what its next read, write or
// acknowledgement query returns.
void StreamTributary::Disconnect()
{
    if (impl_->disconnect)
        impl_->disconnect();
}

std::future<TributaryResult> StreamTributary::SendSegmentAsync(std::shared_ptr<Segments::SegmentBuffer> segment)
{
    return impl_->PostSegmentTask(impl_, std::move(segment), &Impl::SendSegment);
}

std::future<TributaryResult> StreamTributary::ReceiveSegmentAsync(std::shared_ptr<Segments::SegmentBuffer> segment)
{
    return impl_->PostSegmentTask(impl_, std::move(segment), &Impl::ReceiveSegment);
}

double StreamTributary::GetThroughput() const
{
    return impl_->meter.GetBytesPerSecond();
}

void StreamTributary::SetBandwidthLimit(const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit)
{
    impl_->limit = ToBits(limit);
}

std::uint32_t StreamTributary::GetCurrentSegmentBytes() const
{
    return impl_->currentSegmentBytes.load();
}

void StreamTributary::ResetCurrentSegmentBytes()
{
    impl_->currentSegmentBytes = 0;
}

void StreamTributary::ResetThroughput()
{
    impl_->meter.Reset();
}

} // namespace Veltrane::Core::Common::Channel
