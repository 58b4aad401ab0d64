/*
 * Drives the logic that passes numbered segments through a read stage and then a write stage, with
 * both stages replaced by test doubles. A double records each submission and completes it either
 * at once or when the test says so, which lets a test hold the pipeline at a chosen point. Tests
 * that finish operations by hand need a second thread, because Run blocks until the transfer ends,
 * stops or fails. Together they fix the order of segments, the limit on work in flight, and what
 * stopping and failures leave behind.
 */
#include "core/common/channel/send_receive_logic.h"

#include "core/common/segments/segment_buffer.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace Veltrane::Core::Common::Channel {
namespace {

using Segment = SendReceiveLogic::Segment;
using SegmentFuture = SendReceiveLogic::SegmentFuture;
using TestSupport::FailureOf;

// The size of 4096 bytes matters to the byte count test, which expects multiples of it.
std::deque<Segment> Segments(int count)
{
    std::deque<Segment> segments;
    for (int i = 0; i < count; ++i)
        segments.push_back(std::make_shared<Segments::SegmentBuffer>(4096));
    return segments;
}

// One stage of the logic whose operations the test finishes by hand, or at
// once when it is automatic.
class Stage {
public:
    explicit Stage(bool automatic) : automatic_(automatic) {}

    // The callback keeps a pointer to this stage, so the stage must outlive the logic that calls
    // it.
    SendReceiveLogic::Submit Submitter()
    {
        return [this](Segment&& segment, std::function<void()>&& notice) { return Submit(std::move(segment), std::move(notice)); };
    }

    // Finishes the oldest unfinished operation, with the segment or a failure.
    void Finish(bool fail = false)
    {
        Operation operation;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Finish may be called before the operation is submitted; it then blocks here. There
            // is no time limit, so a submission that never comes hangs the test.
            changed_.wait(lock, [&] { return finished_ < operations_.size(); });
            // Takes the operation out under the lock but completes it after the lock is released.
            // A notice that led to a new submission on this thread would otherwise block on the
            // same mutex.
            operation = std::move(operations_[finished_++]);
        }
        // The promise is settled before the notice goes out, so whoever the notice wakes finds the
        // future ready.
        if (fail)
            operation.promise.set_exception(std::make_exception_ptr(Pal::RuntimeException("stage failed")));
        else
            operation.promise.set_value(operation.segment);
        operation.notice();
    }

    // Waits until count operations were submitted.
    void WaitForSubmissions(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The count covers all submissions so far, finished ones included: after one finished
        // read, a wait for 2 ends when the second read arrives.
        changed_.wait(lock, [&] { return submitted_.size() >= count; });
    }

    // Returns a copy made under the lock, since Run may be submitting from another thread.
    std::vector<std::uint32_t> Numbers()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return submitted_;
    }
    std::vector<Segments::SegmentBuffer*> Buffers()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return buffers_;
    }

private:
    struct Operation {
        Segment segment;
        std::promise<Segment> promise;
        std::function<void()> notice;
    };

    SegmentFuture Submit(Segment&& segment, std::function<void()>&& notice)
    {
        // The segment is copied, not moved, because its number and address are still read below.
        Operation operation{segment, std::promise<Segment>(), std::move(notice)};
        // The future must be taken before the operation enters the list; after that, another
        // thread may finish it and move the promise away.
        SegmentFuture future = operation.promise.get_future();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The number is noted at submission, because the same buffer comes back later under
            // another number.
            submitted_.push_back(segment->GetSequenceNumber());
            buffers_.push_back(segment.get());
            operations_.push_back(std::move(operation));
        }
        changed_.notify_all();
        // Runs after the lock above is released, since Finish takes the same mutex. The future is
        // then ready before the logic even receives it.
        if (automatic_)
            Finish();
        return future;
    }

    const bool automatic_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Operation> operations_;       // guarded by mutex_
    std::size_t finished_ = 0;                // guarded by mutex_
    std::vector<std::uint32_t> submitted_;    // guarded by mutex_
    // Serves only to compare identities; the shared pointers in the operations are what hold the
    // buffers.
    std::vector<Segments::SegmentBuffer*> buffers_; // guarded by mutex_
};

// The callbacks point into this object, so it has to stay where it was built. The logic is
// declared last and is therefore destroyed first, before the stages and the flag it calls into.
struct Logic {
    Logic(bool automaticReads, bool automaticWrites) : reads(automaticReads), writes(automaticWrites)
    {
        logic.SetCallbacks([this] { return running.load(); }, reads.Submitter(), writes.Submitter());
    }

    std::atomic<bool> running{true};
    Stage reads;
    Stage writes;
    SendReceiveLogic logic;
};

TEST(SendReceiveLogic, RunsEverySegmentThroughBothStagesInOrder)
{
    // A count of zero is a complete transfer that submits nothing.
    for (const std::uint32_t count : {0u, 1u, 3u}) {
        Logic t(true, true);
        // The flag tells the direction: true sends, with reads from the disk, and false receives,
        // with writes to the disk.
        t.logic.Run(Segments(8), true, count);
        EXPECT_TRUE(t.logic.IsComplete()) << count;
        EXPECT_EQ(t.logic.GetWritesCompleted(), count);
        std::vector<std::uint32_t> expected;
        for (std::uint32_t i = 0; i < count; ++i)
            expected.push_back(i);
        EXPECT_EQ(t.reads.Numbers(), expected);
        EXPECT_EQ(t.writes.Numbers(), expected);
    }
}

// The segment written last is read into next: a transfer cycles the two
// segments in flight and never touches the rest of the pool.
TEST(SendReceiveLogic, CyclesTwoSegmentsWhateverThePoolHolds)
{
    for (const int poolSize : {2, 8}) {
        SCOPED_TRACE(poolSize);
        Logic t(true, true);
        auto segments = Segments(poolSize);
        // The addresses are taken before the pool is moved into Run.
        auto* first = segments[0].get();
        auto* second = segments[1].get();
        // The larger pool runs as a sender and the smaller one as a receiver; both must give the
        // same cycle.
        t.logic.Run(std::move(segments), poolSize == 8, 5);
        EXPECT_TRUE(t.logic.IsComplete());
        EXPECT_EQ(t.reads.Buffers(), (std::vector<Segments::SegmentBuffer*>{first, second, first, second, first}));
        EXPECT_EQ(t.reads.Numbers(), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    }
}

TEST(SendReceiveLogic, RefusesFewerThanTwoSegments)
{
    Logic t(true, true);
    EXPECT_EQ(FailureOf([&] { t.logic.Run(Segments(1), true, 3); }),
              "Not enough segments to run the send/receive logic, 2 is preferred.");
    EXPECT_TRUE(t.reads.Numbers().empty());
}

TEST(SendReceiveLogic, SubmitsNothingWhenNotRunning)
{
    Logic t(true, true);
    t.running = false;
    t.logic.Run(Segments(8), true, 3);
    EXPECT_TRUE(t.reads.Numbers().empty());
    // None of the three segments was written, so returning early must not pass for completion.
    EXPECT_FALSE(t.logic.IsComplete());
}

TEST(SendReceiveLogic, KeepsOneReadAndOneWriteInFlight)
{
    Logic t(false, false);
    std::thread run([&] { t.logic.Run(Segments(8), true, 3); });

    t.reads.Finish();                  // read 0
    t.writes.WaitForSubmissions(1);    // write 0 starts ...
    t.reads.WaitForSubmissions(2);     // ... and so does read 1
    t.reads.Finish();                  // read 1 ends before write 0
    // That nothing happens cannot be waited for, so a wrong submission gets 30 ms to appear. On a
    // slow machine the check may miss an error but cannot fail by mistake.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(t.writes.Numbers().size(), 1u); // read 1 waits for the write stage
    EXPECT_EQ(t.reads.Numbers().size(), 2u);  // and no third read starts

    // Frees the write stage: segment 1, read long ago, is written now, and read 2 may start.
    t.writes.Finish();                 // write 0
    t.writes.WaitForSubmissions(2);    // write 1
    t.reads.WaitForSubmissions(3);     // read 2
    t.reads.Finish();
    t.writes.Finish();
    t.writes.WaitForSubmissions(3);
    t.writes.Finish();
    run.join();
    EXPECT_TRUE(t.logic.IsComplete());
    EXPECT_EQ(t.reads.Numbers(), (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(SendReceiveLogic, StoppingWaitsForTheDiskStageOnly)
{
    // Receiving: reads come from the network, writes go to the disk.
    Logic t(false, false);
    std::atomic<bool> returned{false};
    std::thread run([&] {
        t.logic.Run(Segments(8), false, 5);
        returned = true;
    });
    // After this, write 0 and read 1 are both in flight, and neither is finished yet.
    t.reads.Finish();
    t.writes.WaitForSubmissions(1);
    t.reads.WaitForSubmissions(2);
    // The flag changes before the notice, so that Run, once woken, sees that it should stop.
    t.running = false;
    t.logic.Notify();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(returned.load()); // the disk write is still running
    t.writes.Finish();
    run.join(); // without the network read
    EXPECT_FALSE(t.logic.IsComplete());
    // Write 0 did finish, but only after the stop, and it is not counted.
    EXPECT_EQ(t.logic.GetWritesCompleted(), 0u);
}

TEST(SendReceiveLogic, FailedReadEndsTheRun)
{
    Logic t(false, true);
    // Finish waits for each submission, so this thread can start before Run. Read 0 succeeds and
    // read 1 fails, which leaves one completed write.
    std::thread finisher([&] {
        t.reads.Finish();
        t.reads.Finish(true);
    });
    EXPECT_EQ(FailureOf([&] { t.logic.Run(Segments(8), true, 4); }), "stage failed");
    finisher.join();
    EXPECT_EQ(t.logic.GetWritesCompleted(), 1u);
}

TEST(SendReceiveLogic, FailedWriteEndsTheRun)
{
    Logic t(true, false);
    // The very first write fails, so no write counts as completed.
    std::thread finisher([&] { t.writes.Finish(true); });
    EXPECT_EQ(FailureOf([&] { t.logic.Run(Segments(8), true, 4); }), "stage failed");
    finisher.join();
    EXPECT_EQ(t.logic.GetWritesCompleted(), 0u);
}

TEST(SendReceiveLogic, CountsTheBytesOfTheSegmentsBeforeTheOneInProgress)
{
    Logic t(true, true);
    t.logic.Run(Segments(2), false, 1);
    // With segment 3 in progress, segments 0, 1 and 2 are done: 3 * 4096 = 12288 bytes.
    t.logic.SetSegmentInProgress(3);
    EXPECT_EQ(t.logic.GetCompletedSegmentBytes(), 3u * 4096u);
    // The run above completed one write, so the zero expected below shows that the write count is
    // cleared too.
    t.logic.Reset();
    EXPECT_EQ(t.logic.GetCompletedSegmentBytes(), 0u);
    EXPECT_EQ(t.logic.GetWritesCompleted(), 0u);
}

} // namespace
} // namespace Veltrane::Core::Common::Channel
