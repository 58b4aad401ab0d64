/*
 * Moves the segments of one transfer through a two-stage pipeline on the calling thread, while the
 * reading and writing themselves are done by two submitted callbacks that answer with futures. Run
 * starts the first read, then polls both futures, hands each finished read to the write stage and
 * recycles each written segment into a later read. Between passes without progress it sleeps on a
 * shared counter that the operations' notices raise. SetCallbacks has to come before Run, since
 * the loop calls the functions without checking that they are set.
 */
#include "core/common/channel/send_receive_logic.h"

#include "core/common/segments/segment_buffer.h"
#include "pal/diagnostics/exception.h"
#include "pal/threading/annotated_mutex.h"

#include <chrono>
#include <condition_variable>

namespace Veltrane::Core::Common::Channel {
namespace {

// The loop looks at isRunning at least this often even when no notice comes.
constexpr std::chrono::milliseconds LongestWait(10);

bool IsReady(const SendReceiveLogic::SegmentFuture& future)
{
    // A zero wait only polls. A deferred future would never report ready here, so the submit
    // callbacks have to return futures that are fulfilled elsewhere.
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace

struct SendReceiveLogic::Signal {
    void Notify()
    {
        {
            Pal::Threading::LockGuard lock(mutex);
            // A count, not a flag: the waiter compares it with the value it saw earlier, so
            // several notices may merge into one wake-up and nothing has to be cleared.
            ++notifications;
        }
        wakeUp.notify_one();
    }

    Pal::Threading::Mutex mutex;
    std::condition_variable wakeUp;
    std::uint64_t notifications GUARDED_BY(mutex) = 0;
};

SendReceiveLogic::SendReceiveLogic() : signal_(std::make_shared<Signal>()) {}

SendReceiveLogic::~SendReceiveLogic() = default;

void SendReceiveLogic::SetCallbacks(std::function<bool()>&& isRunning, Submit&& submitRead, Submit&& submitWrite)
{
    isRunning_ = std::move(isRunning);
    submitRead_ = std::move(submitRead);
    submitWrite_ = std::move(submitWrite);
}

void SendReceiveLogic::Reset()
{
    readsCompleted_ = 0;
    writesCompleted_ = 0;
    segmentInProgress_ = 0;
    segmentCount_ = 0;
    segmentPayloadSize_ = 0;
    freeSegments_.clear();
    readFuture_.reset();
    writeFuture_.reset();
}

bool SendReceiveLogic::IsComplete() const
{
    // Also true after Reset, when both counters are 0. Run leaves the counters standing when it
    // returns, so this tells a finished transfer from a stopped one.
    return writesCompleted_.load() == segmentCount_.load();
}

void SendReceiveLogic::SetSegmentInProgress(std::uint32_t sequenceNumber)
{
    segmentInProgress_ = sequenceNumber;
}

std::uint64_t SendReceiveLogic::GetCompletedSegmentBytes() const
{
    // Widened before multiplying: segment 1024 with a payload of 4194304 bytes gives 4294967296,
    // one more than 32 bits can hold.
    return static_cast<std::uint64_t>(segmentInProgress_.load()) *
           static_cast<std::uint64_t>(segmentPayloadSize_.load());
}

std::uint32_t SendReceiveLogic::GetWritesCompleted() const
{
    return writesCompleted_.load();
}

void SendReceiveLogic::Notify()
{
    signal_->Notify();
}

std::function<void()> SendReceiveLogic::MakeNotice() const
{
    return [signal = signal_]() { signal->Notify(); };
}

void SendReceiveLogic::Initialize(std::deque<Segment>&& segments, std::uint32_t segmentCount)
{
    // Checked before Reset, so a refused call leaves the previous counters alone. Two are needed
    // because the next read starts while the previous segment is still being written.
    if (segments.size() < 2) {
        auto m = Pal::MessageStream();
        m << "Not enough segments to run the send/receive logic, 2 is preferred.";
        Pal::ThrowRuntimeException(m);
    }
    Reset();
    freeSegments_ = std::move(segments);
    segmentCount_ = segmentCount;
    segmentPayloadSize_ = freeSegments_.front()->GetPayloadSize();
}

void SendReceiveLogic::SubmitFirstRead()
{
    if (isRunning_() && readsCompleted_.load() != segmentCount_.load())
        readFuture_ = SubmitNextRead();
}

SendReceiveLogic::SegmentFuture SendReceiveLogic::SubmitNextRead()
{
    Segment segment = std::move(freeSegments_.front());
    freeSegments_.pop_front();
    // The count of completed reads is also the next number, as no other read is in flight: after
    // segments 0 and 1 it is 2.
    segment->SetSequenceNumber(readsCompleted_.load());
    return submitRead_(std::move(segment), MakeNotice());
}

SendReceiveLogic::Segment SendReceiveLogic::CompleteRead(boost::optional<SegmentFuture>& readFuture)
{
    if (!readFuture || !readFuture->valid()) {
        auto m = Pal::MessageStream();
        m << "CompleteRead future invalid.";
        Pal::ThrowRuntimeException(m);
    }
    // A failed read throws here, before the count goes up; get() has by then left the future
    // invalid, which is why DrainDiskStage tests valid() before it waits.
    Segment segment = readFuture->get();
    readFuture.reset();
    ++readsCompleted_;
    return segment;
}

SendReceiveLogic::SegmentFuture SendReceiveLogic::SubmitNextWrite(boost::optional<SegmentFuture>& readFuture)
{
    Segment segment = CompleteRead(readFuture);
    return submitWrite_(std::move(segment), MakeNotice());
}

void SendReceiveLogic::CompleteWrite(boost::optional<SegmentFuture>& writeFuture)
{
    if (!writeFuture || !writeFuture->valid()) {
        auto m = Pal::MessageStream();
        m << "CompleteWrite future invalid.";
        Pal::ThrowRuntimeException(m);
    }
    // Last in, first out: the segment just written is handed out next, so a
    // transfer keeps cycling the two segments it has in flight and the
    // others are never touched (their memory is never made resident).
    freeSegments_.push_front(writeFuture->get());
    writeFuture.reset();
    ++writesCompleted_;
}

std::uint64_t SendReceiveLogic::GetNotificationCount() const
{
    Pal::Threading::LockGuard lock(signal_->mutex);
    return signal_->notifications;
}

void SendReceiveLogic::WaitForNotification(std::uint64_t seen)
{
    Pal::Threading::UniqueLock lock(signal_->mutex);
    signal_->wakeUp.wait_for(lock, LongestWait,
                             [&]() REQUIRES(signal_->mutex) { return signal_->notifications != seen; });
}

void SendReceiveLogic::DrainDiskStage(bool sending) noexcept
{
    auto& diskFuture = sending ? readFuture_ : writeFuture_;
    if (diskFuture && diskFuture->valid())
        diskFuture->wait();
    readFuture_.reset();
    writeFuture_.reset();
}

void SendReceiveLogic::Run(std::deque<Segment>&& segments, bool sending, std::uint32_t segmentCount)
{
    Initialize(std::move(segments), segmentCount);
    try {
        SubmitFirstRead();
        while (isRunning_()) {
            if (writesCompleted_.load() == segmentCount_.load())
                break;
            // Taken before looking at the futures: a notice that comes after
            // the look ends the wait at once.
            const std::uint64_t seen = GetNotificationCount();
            bool progressed = false;
            // The write is looked at first so that one pass can free the write stage, pass the
            // finished read on and start the next read into the segment just released.
            if (writeFuture_ && IsReady(*writeFuture_)) {
                CompleteWrite(writeFuture_);
                progressed = true;
            }
            // A finished read goes on to the write stage only once the write
            // stage is free again.
            if (!writeFuture_ && readFuture_ && IsReady(*readFuture_)) {
                writeFuture_ = SubmitNextWrite(readFuture_);
                // SubmitNextWrite has already counted the read: with 3 segments the count is 3
                // after segment 2, and no further read starts.
                if (readsCompleted_.load() != segmentCount_.load())
                    readFuture_ = SubmitNextRead();
                progressed = true;
            }
            if (!progressed)
                WaitForNotification(seen);
        }
    } catch (...) {
        DrainDiskStage(sending);
        throw;
    }
    DrainDiskStage(sending);
}

} // namespace Veltrane::Core::Common::Channel
