#pragma once

#include "pal/diagnostics/non_copyable.h"

#include <boost/optional.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>

namespace Veltrane::Core::Common::Segments {
class SegmentBuffer;
}

namespace Veltrane::Core::Common::Channel {

// Schedules the segments of one transfer through a read stage that fills a
// segment and a write stage that empties it, with at most one read and one
// write in flight, so that reading segment n + 1 overlaps writing segment n.
// Reads number the segments 0, 1, 2, ... in order. What reading and writing
// mean is the owner's business (disk or tributary).
//
// Run and the internal steps run on the owner's network thread only; the
// counters are atomics for status queries from other threads.
class SendReceiveLogic : public Pal::NonCopyable {
public:
    using Segment = std::shared_ptr<Segments::SegmentBuffer>;
    using SegmentFuture = std::future<Segment>;
    // Starts an operation on the segment. The notice wakes the run loop; the
    // callee calls it once the operation's future is ready (it may be called
    // from any thread, also after the logic is gone).
    using Submit = std::function<SegmentFuture(Segment&&, std::function<void()>&&)>;

    SendReceiveLogic();
    ~SendReceiveLogic();

    void SetCallbacks(std::function<bool()>&& isRunning, Submit&& submitRead, Submit&& submitWrite);

    // Runs one transfer and returns once every segment has been written or
    // isRunning answers false; a failed read or write is rethrown. Before it
    // returns, by either road, it waits for the operation of the disk stage
    // still in flight (the read when sending, the write when receiving), so
    // that no disk work of the transfer outlives the run. Network operations
    // still in flight are dropped.
    void Run(std::deque<Segment>&& segments, bool sending, std::uint32_t segmentCount);

    // Counters 0, no segments. Only while no run is active.
    void Reset();
    bool IsComplete() const;
    void SetSegmentInProgress(std::uint32_t sequenceNumber);
    // Bytes of the segments before the one in progress.
    std::uint64_t GetCompletedSegmentBytes() const;
    std::uint32_t GetWritesCompleted() const;
    // Wakes the run loop, for instance to notice that isRunning changed.
    void Notify();

private:
    struct Signal;

    void Initialize(std::deque<Segment>&& segments, std::uint32_t segmentCount);
    void SubmitFirstRead();
    SegmentFuture SubmitNextRead();
    Segment CompleteRead(boost::optional<SegmentFuture>& readFuture);
    SegmentFuture SubmitNextWrite(boost::optional<SegmentFuture>& readFuture);
    void CompleteWrite(boost::optional<SegmentFuture>& writeFuture);
    std::uint64_t GetNotificationCount() const;
    void WaitForNotification(std::uint64_t seen);
    void DrainDiskStage(bool sending) noexcept;
    std::function<void()> MakeNotice() const;

    std::function<bool()> isRunning_;
    Submit submitRead_;
    Submit submitWrite_;
    // Shared with the notices, which may outlive the logic.
    std::shared_ptr<Signal> signal_;
    std::atomic<std::uint32_t> readsCompleted_{0};
    std::atomic<std::uint32_t> writesCompleted_{0};
    std::atomic<std::uint32_t> segmentCount_{0};
    std::atomic<std::uint32_t> segmentInProgress_{0};
    std::atomic<std::int64_t> segmentPayloadSize_{0};
    // The rest belongs to the network thread while a run is active.
    std::deque<Segment> freeSegments_; // handed out from the front, returned to the front
    boost::optional<SegmentFuture> readFuture_;
    boost::optional<SegmentFuture> writeFuture_;
};

} // namespace Veltrane::Core::Common::Channel
