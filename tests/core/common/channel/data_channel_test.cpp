/*
 * Runs a data channel against a tributary that answers by script, so that a transfer can complete,
 * fail or hang without a network. TestChannel joins the two with a real disk processor and a
 * temporary folder. Its Open builds a plan of files and starts the run, which asks the fake for
 * one segment after another, and the test waits for the end or forces it with Close. The
 * end-of-transfer callback notes what was reported. The run goes on beside the test's own thread,
 * so what both touch is atomic or guarded by a mutex.
 */
#include "core/common/channel/data_channel.h"

#include "core/common/channel/tributary.h"
#include "core/common/disk/disk_segment_processor.h"
#include "core/common/filer/work_unit_list.h"
#include "core/common/segments/segment_buffer.h"
#include "core/types/transfer/transfer_data.h"
#include "support/failure_text.h"
#include "support/temp_dir.h"
#include "support/trace_capture.h"

#include <thread>
#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace Veltrane::Core::Common::Channel {
namespace {

using Segments::SegmentBuffer;
using TestSupport::FailureOf;
using Types::Identifiers::SessionID;
using Types::Identifiers::TransferID;
using Types::Network::BandwidthBitsPerSecond;

// A tributary whose operations answer as the test says: at once with a
// result, with a failure, or not until it is stopped. Its Start can fail
// after it started its work, as a start that got halfway does.
class FakeTributary : public ITributary {
public:
    // FailOddly fails with something that is not a standard exception;
    // FirstOnly completes the first segment and never answers for another,
    // as a tributary whose worker has not yet begun the next segment: its
    // count of the segment in progress is still the last one's.
    enum class Answer { Complete, Fail, FailOddly, MarkFailed, Never, FirstOnly };

    // The marked end is used by MarkFailed alone, as the end that its answer gives.
    explicit FakeTributary(Answer answer, std::int64_t markedEnd = 0) : answer_(answer), markedEnd_(markedEnd) {}

    // Keeps a pointer to the plan and no copy, so the plan must live as long as segments are asked
    // for. The limit is noted in the same list as later changes, which makes a started channel's
    // first entry the one from its start.
    void Start(const TransferID&, const boost::optional<BandwidthBitsPerSecond>& limit,
               const Filer::WorkUnitList& plan) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        limits_.push_back(limit);
        plan_ = &plan;
        running_ = true;
        // Thrown after running_ is set, so that only a Stop makes IsRunning false again.
        if (failStart_)
            Pal::ThrowRuntimeException("start failed");
    }
    // Gives every promise still waiting a failure, which wakes a run that is blocked on its
    // future. This is the only way a Never answer ends.
    void Stop() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        for (auto& promise : waiting_)
            promise.set_exception(std::make_exception_ptr(Pal::RuntimeException("stopped")));
        waiting_.clear();
    }
    void Cancel() override {}
    // Only counted, so that a test can tell whether the channel ended the connection and how
    // often.
    void Disconnect() override { ++disconnects_; }
    std::future<TributaryResult> SendSegmentAsync(std::shared_ptr<SegmentBuffer> segment) override
    {
        return Respond(std::move(segment));
    }
    std::future<TributaryResult> ReceiveSegmentAsync(std::shared_ptr<SegmentBuffer> segment) override
    {
        return Respond(std::move(segment));
    }
    double GetThroughput() const override { return 1234.5; }
    void SetBandwidthLimit(const boost::optional<BandwidthBitsPerSecond>& limit) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        limits_.push_back(limit);
    }
    std::uint32_t GetCurrentSegmentBytes() const override { return current_.load(); }
    void ResetCurrentSegmentBytes() override { current_ = 0; }
    void ResetThroughput() override {}

    // Returns a copy made under the lock, so the caller can read it while the run adds more.
    std::vector<boost::optional<BandwidthBitsPerSecond>> Limits() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return limits_;
    }
    int Disconnects() const { return disconnects_.load(); }
    void FailStart() { failStart_ = true; }
    // Started and not stopped since.
    bool IsRunning() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return running_;
    }
    // Null until a first segment was asked for. Sharing the ownership lets a test look at the
    // segment's received bytes after the run is over.
    std::shared_ptr<SegmentBuffer> LastSegment() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_;
    }

private:
    // Answers sending and receiving alike. Start must have come before, since the plan gives the
    // size of the segment. The future is taken before the promise is moved into the waiting list,
    // because the moved-from promise could no longer give one.
    std::future<TributaryResult> Respond(std::shared_ptr<SegmentBuffer> segment)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        last_ = segment;
        std::promise<TributaryResult> promise;
        auto future = promise.get_future();
        const std::int64_t bytes = plan_->GetSegmentPayloadSize(static_cast<std::int32_t>(segment->GetSequenceNumber()));
        switch (answer_) {
        case Answer::Complete: promise.set_value(TributaryResult{0, 0, static_cast<std::int32_t>(bytes)}); break;
        case Answer::Fail: promise.set_exception(std::make_exception_ptr(Pal::RuntimeException("connection lost"))); break;
        // An int is no std::exception, so a handler for standard exceptions does not catch it.
        case Answer::FailOddly: promise.set_exception(std::make_exception_ptr(42)); break;
        // A failure told by a value and not by an exception: the first number is 1 where the
        // completed answers have 0, and the last is the marked end.
        case Answer::MarkFailed: promise.set_value(TributaryResult{1, 0, static_cast<std::int32_t>(markedEnd_)}); break;
        case Answer::Never: waiting_.push_back(std::move(promise)); break;
        case Answer::FirstOnly:
            // Sequence numbers start at 0, so every segment but the first is left waiting until
            // Stop.
            if (segment->GetSequenceNumber() != 0) {
                waiting_.push_back(std::move(promise));
                break;
            }
            // Set before the result is given, so whoever gets the result also finds this count. It
            // stays until ResetCurrentSegmentBytes is called.
            current_ = static_cast<std::uint32_t>(bytes);
            promise.set_value(TributaryResult{0, 0, static_cast<std::int32_t>(bytes)});
            break;
        }
        return future;
    }

    // Never changes after construction, so it is read without regard to the lock.
    const Answer answer_;
    const std::int64_t markedEnd_;
    // These three are atomic because they are read and set without the mutex.
    std::atomic<int> disconnects_{0};
    std::atomic<bool> failStart_{false};
    std::atomic<std::uint32_t> current_{0};
    mutable std::mutex mutex_;
    std::vector<boost::optional<BandwidthBitsPerSecond>> limits_; // guarded by mutex_
    std::vector<std::promise<TributaryResult>> waiting_;           // guarded by mutex_
    std::shared_ptr<SegmentBuffer> last_;                          // guarded by mutex_
    const Filer::WorkUnitList* plan_ = nullptr;                    // guarded by mutex_
    bool running_ = false;                                         // guarded by mutex_
};

// Plans files named file0, file1 and so on in the folder, with the given sizes and each from
// offset 0. It creates none of them: a test that sends must write its source file itself.
Filer::WorkUnitList PlanOf(const std::string& folder, const std::vector<std::int64_t>& sizes)
{
    Filer::WorkUnitList::FileList files;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        files.push_back({Types::IO::AbsoluteFileInformation(folder + "/file" + std::to_string(i), sizes[i], 0644,
                                                            Pal::Time::UtcDateTime(), false),
                         0});
    return Filer::WorkUnitList("plan name", files);
}

// Owns the channel and all that its callback touches. The callback holds a pointer to this object,
// so it must stay where it is and outlive the run.
struct TestChannel {
    explicit TestChannel(FakeTributary::Answer answer, const boost::optional<BandwidthBitsPerSecond>& maximum = boost::none,
                     bool simulated = false, std::int64_t markedEnd = 0)
        : processor(std::make_shared<Disk::DiskSegmentProcessor>(simulated, nullptr)),
          channel(maximum, processor, boost::none, CreatorSide::Server)
    {
        auto fake = std::make_unique<FakeTributary>(answer, markedEnd);
        // Taken before the channel gets the ownership; the pointer is good as long as the channel
        // keeps its tributary.
        tributary = fake.get();
        channel.SetTributary(std::move(fake),
                             [this](const Types::Transfer::TransferData& record,
                                    const std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset>&,
                                    const std::string& text) {
                                 // Held while afterReport runs too, so that function must not call
                                 // ReportedStates, which would wait for the same mutex.
                                 std::lock_guard<std::mutex> lock(mutex);
                                 states.push_back(record.GetTransferState());
                                 reportedIDs.push_back(record.GetTransferID());
                                 reportTexts.push_back(text);
                                 // Comes after the record is noted, so a report that throws here
                                 // is still found in the lists. The exception goes back into the
                                 // run that called.
                                 if (afterReport)
                                     afterReport();
                             });
    }

    // The direction of the data is Download whichever way the network direction points. The
    // simulated flag goes to the channel only; the disk processor was given its own in the
    // constructor.
    void Open(std::uint32_t networkDirection, std::vector<std::int64_t> sizes, bool simulated = false)
    {
        channel.Open(SessionID::NewID(), "user", "from", "to", "report text", simulated,
                     DataTransferDirection::Download, networkDirection, transferID, PlanOf(folder.Path(), sizes));
    }

    std::vector<std::uint32_t> ReportedStates()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return states;
    }

    // Declared before the channel, so the folder is removed only after the channel is gone.
    TestSupport::TempDir folder;
    TransferID transferID = TransferID::NewID();
    // Must stand before the channel, whose construction already uses it.
    std::shared_ptr<Disk::DiskSegmentProcessor> processor;
    DataChannel channel;
    FakeTributary* tributary = nullptr;
    std::mutex mutex;
    std::vector<std::uint32_t> states;     // guarded by mutex
    std::vector<TransferID> reportedIDs;   // guarded by mutex
    std::vector<std::string> reportTexts;  // guarded by mutex
    std::function<void()> afterReport;     // run by the end-of-transfer callback; set before Open
};

// The longest wait before a test fails; a run that ends sooner is not held up.
constexpr std::chrono::seconds Timeout(30);

TEST(DataChannel, ReportsNoStatusWithoutATransfer)
{
    TestChannel c(FakeTributary::Answer::Complete);
    TransferStatusRecord record;
    // A mark that must survive, since a status that is refused may not change the record.
    record.transferName = "untouched";
    EXPECT_FALSE(c.channel.GetStatus(record));
    EXPECT_EQ(record.transferName, "untouched");
    EXPECT_FALSE(c.channel.GetTransferID());
    EXPECT_FALSE(c.channel.IsOpen());
}

// Between two segments the receiving end counts the one received once:
// the number of the next segment and the count of its bytes change
// together, before its tributary begins it.
TEST(DataChannel, AReceivingEndBetweenTwoSegmentsCountsTheFirstOnce)
{
    TestChannel c(FakeTributary::Answer::FirstOnly);
    // One full segment and 8192 bytes more make a plan of two segments, of which the fake
    // completes the first.
    const std::int64_t segment = Filer::DefaultSegmentSize();
    c.Open(NetworkDirection::Receive, {segment + 8192}, true);
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    // Once segment 1 is asked for, segment 0 is done and the fake has answered nothing more, so
    // the state between the two segments holds still and can be examined.
    while ((!c.tributary->LastSegment() || c.tributary->LastSegment()->GetSequenceNumber() != 1)
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(c.tributary->LastSegment()->GetSequenceNumber(), 1u);
    // After the run has begun, which first marks the transfer preparing.
    c.channel.MarkTransferStarted();
    TransferStatusRecord record;
    ASSERT_TRUE(c.channel.GetStatus(record));
    // Adding the fake's old count to the finished segment would give twice this size.
    EXPECT_EQ(record.bytesTransferred, segment);
    EXPECT_EQ(record.totalBytes, segment + 8192);
    // The second segment is never answered, so the run needs Close to end.
    c.channel.Close();
}

TEST(DataChannel, ReceivingEndReportsItsLiveStatus)
{
    TestChannel c(FakeTributary::Answer::Complete);
    c.Open(NetworkDirection::Receive, {5000, 0, 70000});
    ASSERT_TRUE(c.channel.WaitForEnd(Timeout));
    // The end of the run does not close the channel; its state and transfer ID can still be asked
    // for.
    EXPECT_TRUE(c.channel.IsOpen());
    EXPECT_EQ(c.channel.GetTransferID(), boost::make_optional(c.transferID));

    TransferStatusRecord record;
    // This field and the next are set to values the channel does not know, to show below that
    // GetStatus leaves them to the caller.
    record.mountPoint = "share";
    record.networkDirection = 7;
    ASSERT_TRUE(c.channel.GetStatus(record));
    EXPECT_EQ(record.transferState, TransferState::Completed);
    EXPECT_EQ(record.transferID, c.transferID);
    EXPECT_EQ(record.transferName, "plan name");
    EXPECT_EQ(record.sourceLabel, "from");
    EXPECT_EQ(record.destinationLabel, "to");
    EXPECT_EQ(record.bytesTransferred, record.totalBytes);
    // The first file counts as whole pages of 4096, so 5000 becomes 8192. The empty one adds
    // nothing and the last counts its plain 70000, which makes 78192 in all.
    EXPECT_EQ(record.totalBytes, 8192 + 70000);
    EXPECT_EQ(record.dataTransferDirection, boost::make_optional(DataTransferDirection::Download));
    EXPECT_EQ(record.receiveBandwidth.GetBytesPerSecond(), 1234.5);
    EXPECT_EQ(record.mountPoint, "share");
    EXPECT_EQ(record.networkDirection, 7u);
    EXPECT_EQ(c.ReportedStates(), std::vector<std::uint32_t>{TransferState::Completed});
    // No byte arrives for the empty file, yet it must be created.
    EXPECT_EQ(TestSupport::ReadFile(c.folder / "file1"), "");

    // The status goes with the transfer ID, even though the run has completed.
    c.channel.ClearTransferID();
    EXPECT_FALSE(c.channel.GetStatus(record));
}

TEST(DataChannel, SendingEndReportsTheStatusItWasGiven)
{
    TestChannel c(FakeTributary::Answer::Complete);
    // The sending end reads its segments from disk, so the source must be there before Open.
    TestSupport::WriteFile(c.folder / "file0", std::string(100, 'x'));
    c.Open(NetworkDirection::Send, {100});
    ASSERT_TRUE(c.channel.WaitForEnd(Timeout));
    EXPECT_EQ(c.channel.GetTransferState(), TransferState::Completed);
    EXPECT_TRUE(c.ReportedStates().empty()); // a sending end reports no end

    TransferStatusRecord record;
    // Having completed does not give a sending end a status; it has one only after
    // SetTransferStatus.
    EXPECT_FALSE(c.channel.GetStatus(record));
    TransferStatusRecord stored;
    stored.transferName = "peer's";
    stored.bytesTransferred = 42;
    // Differs from the channel's own Completed, so the check below shows that the given status is
    // the one returned.
    stored.transferState = TransferState::Running;
    stored.mountPoint = "theirs";
    c.channel.SetTransferStatus(stored);
    // The stored record has another mount point. The caller's must win, though name, bytes and
    // state come from the stored one.
    record.mountPoint = "mine";
    ASSERT_TRUE(c.channel.GetStatus(record));
    EXPECT_EQ(record.transferName, "peer's");
    EXPECT_EQ(record.bytesTransferred, 42);
    EXPECT_EQ(record.transferState, TransferState::Running);
    // The test put no direction into the stored record; this one comes from Open.
    EXPECT_EQ(record.dataTransferDirection, boost::make_optional(DataTransferDirection::Download));
    EXPECT_EQ(record.mountPoint, "mine");
    c.channel.ClearTransferStatus();
    EXPECT_FALSE(c.channel.GetStatus(record));
}

TEST(DataChannel, FailedReceiveAbortsTheTransfer)
{
    TestSupport::TraceCapture traces(Pal::Diagnostics::TraceLevel::Detail);
    TestChannel c(FakeTributary::Answer::Fail);
    c.Open(NetworkDirection::Receive, {5000});
    ASSERT_TRUE(c.channel.WaitForEnd(Timeout));
    EXPECT_EQ(c.channel.GetTransferState(), TransferState::Aborted);
    // An answer that is an exception tells nothing about how far the segment got, so none of it
    // counts.
    EXPECT_EQ(c.tributary->LastSegment()->GetReceivedBytes(), 0);
    EXPECT_TRUE(traces.Contains("1:Retrieval of currentStripe for tributary failed:connection lost"));
    EXPECT_TRUE(traces.Contains("1:DataChannel RunNetworkIOTask failure for " + c.transferID.ToString() +
                                ", Problem writing segment"));
    EXPECT_EQ(c.ReportedStates(), std::vector<std::uint32_t>{TransferState::Aborted});
    // A file that was not fully received must not appear under its final name.
    EXPECT_FALSE(std::filesystem::exists(c.folder / "file0"));
}

// The report of a completed run failing is the reporter's failure, not the
// transfer's; anything else failing while the run ends aborts it, traced
// like any other failure.
TEST(DataChannel, AFailureWhileTheRunEndsIsNeverSwallowed)
{
    // Derives from nothing, so it takes the path for unknown failures.
    struct NotAStandardFailure {};
    struct Case {
        std::function<void()> fail;
        std::uint32_t state;
        std::string trace; // "<id>" stands for the transfer ID
    };
    const Case cases[] = {
        {[] { throw Pal::RuntimeException("report refused"); }, TransferState::Completed,
         "4:Exception in NotifyEndOfSendOrReceive, upload/download will not be logged."},
        {[] { throw NotAStandardFailure(); }, TransferState::Aborted,
         "1:DataChannel RunNetworkIOTask failure for <id>, Unknown failure."},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so a trace of the case before cannot satisfy this one.
        TestSupport::TraceCapture traces(Pal::Diagnostics::TraceLevel::Detail);
        TestChannel channel(FakeTributary::Answer::Complete);
        // Set before Open, because the run may call it at any time after that.
        channel.afterReport = c.fail;
        channel.Open(NetworkDirection::Receive, {5000});
        ASSERT_TRUE(channel.channel.WaitForEnd(Timeout));
        std::string trace = c.trace;
        // The ID is made with the channel and cannot stand in the table, so it is filled in here.
        if (trace.find("<id>") != std::string::npos)
            trace.replace(trace.find("<id>"), 4, channel.transferID.ToString());
        EXPECT_EQ(channel.channel.GetTransferState(), c.state) << trace;
        EXPECT_TRUE(traces.Contains(trace)) << trace;
        // Completed in both cases: the callback notes the state before it fails. In the second
        // case the channel then ends as Aborted, although Completed was reported.
        EXPECT_EQ(channel.ReportedStates(), std::vector<std::uint32_t>{TransferState::Completed});
    }
}

// A run that ends aborted ends its connection, so that the peer stops at
// once instead of waiting for data that will never come; a completed one
// leaves it to its owner.
TEST(DataChannel, ARunThatEndsAbortedEndsItsConnection)
{
    struct Case {
        const char* name;
        FakeTributary::Answer answer;
        std::uint32_t networkDirection;
        // Matters to a sending end only. Without the file, the run fails while reading, although
        // the tributary would complete every segment.
        bool sourceExists;
        std::uint32_t state;
        int disconnects;
    };
    const Case cases[] = {
        {"received", FakeTributary::Answer::Complete, NetworkDirection::Receive, false, TransferState::Completed, 0},
        {"receiving failed", FakeTributary::Answer::Fail, NetworkDirection::Receive, false, TransferState::Aborted, 1},
        {"sent", FakeTributary::Answer::Complete, NetworkDirection::Send, true, TransferState::Completed, 0},
        {"source unreadable", FakeTributary::Answer::Complete, NetworkDirection::Send, false, TransferState::Aborted, 1},
        {"sending failed", FakeTributary::Answer::Fail, NetworkDirection::Send, true, TransferState::Aborted, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TestChannel c(test.answer);
        if (test.sourceExists)
            TestSupport::WriteFile(c.folder / "file0", std::string(5000, 'x'));
        c.Open(test.networkDirection, {5000});
        ASSERT_TRUE(c.channel.WaitForEnd(Timeout));
        EXPECT_EQ(c.channel.GetTransferState(), test.state);
        EXPECT_EQ(c.tributary->Disconnects(), test.disconnects);
        // Close must not add a disconnect of its own, neither after a completed run nor after one
        // that already ended its connection.
        c.channel.Close();
        EXPECT_EQ(c.tributary->Disconnects(), test.disconnects);
    }
}

TEST(DataChannel, AFailureThatIsNoStandardExceptionAbortsTheTransfer)
{
    TestSupport::TraceCapture traces(Pal::Diagnostics::TraceLevel::Detail);
    TestChannel c(FakeTributary::Answer::FailOddly);
    c.Open(NetworkDirection::Receive, {5000});
    ASSERT_TRUE(c.channel.WaitForEnd(Timeout));
    EXPECT_EQ(c.channel.GetTransferState(), TransferState::Aborted);
    EXPECT_TRUE(traces.Contains("1:DataChannel RunNetworkIOTask failure for " + c.transferID.ToString() +
                                ", Unknown failure."));
    // The abort is reported just as for a standard exception.
    EXPECT_EQ(c.ReportedStates(), std::vector<std::uint32_t>{TransferState::Aborted});
}

TEST(DataChannel, ReceiveMarkedFailedKeepsWholePagesOfIt)
{
    TestChannel c(FakeTributary::Answer::MarkFailed, boost::none, false, 5000);
    c.Open(NetworkDirection::Receive, {10000});
    ASSERT_TRUE(c.channel.WaitForEnd(Timeout));
    EXPECT_EQ(c.channel.GetTransferState(), TransferState::Aborted);
    // The answer marks 5000 bytes, which is one whole page of 4096 and a part of the next; the
    // part is dropped.
    EXPECT_EQ(c.tributary->LastSegment()->GetReceivedBytes(), 4096);
}

TEST(DataChannel, CloseStopsARunningTransfer)
{
    TestChannel c(FakeTributary::Answer::Never);
    c.Open(NetworkDirection::Receive, {5000});
    // Nothing is waited for first: the fake never answers, so only the Stop behind Close can free
    // the run. The checks that follow need the run to have ended and reported by the time Close
    // returns.
    c.channel.Close();
    EXPECT_FALSE(c.channel.IsOpen());
    EXPECT_EQ(c.channel.GetTransferState(), TransferState::Aborted);
    EXPECT_EQ(c.ReportedStates(), std::vector<std::uint32_t>{TransferState::Aborted});
    // A second Close does nothing more, so the single report stays single.
    c.channel.Close();
    EXPECT_EQ(c.ReportedStates().size(), 1u);
    // Closing does not make the channel usable again; another transfer needs a new one.
    EXPECT_EQ(FailureOf([&] { c.Open(NetworkDirection::Receive, {5000}); }), "A data channel is opened only once.");
}

// Close has nothing to stop on a channel that never opened: an open that
// fails stops what it started before it gives the failure back.
TEST(DataChannel, AnOpenThatFailsLeavesItsTributaryStopped)
{
    TestChannel c(FakeTributary::Answer::Never);
    // The fake will count itself as running and then throw.
    c.tributary->FailStart();
    EXPECT_EQ(FailureOf([&] { c.Open(NetworkDirection::Receive, {5000}); }), "start failed");
    EXPECT_FALSE(c.channel.IsOpen());
    // Checked before Close is called, so it must be the failing Open that stopped the tributary.
    EXPECT_FALSE(c.tributary->IsRunning());
    c.channel.Close();
    EXPECT_FALSE(c.tributary->IsRunning());
}

// The status forgets the transfer; the run and its end report keep it.
TEST(DataChannel, ClearingTheTransferIDDuringARunKeepsItForTheRun)
{
    TestChannel c(FakeTributary::Answer::Never);
    c.Open(NetworkDirection::Receive, {5000});
    // The fake leaves its segment unanswered, so the run is still going when its ID is cleared.
    c.channel.ClearTransferID();
    TransferStatusRecord record;
    EXPECT_FALSE(c.channel.GetStatus(record));
    c.channel.Close();
    // The list of IDs has no locking accessor like that of the states, so the lock is taken here.
    std::lock_guard<std::mutex> lock(c.mutex);
    EXPECT_EQ(c.reportedIDs, std::vector<TransferID>{c.transferID});
}

TEST(DataChannel, SimulatedTransferReportsNoEnd)
{
    // The processor is simulated as well as the transfer, so nothing is written, not even a part
    // file.
    TestChannel c(FakeTributary::Answer::Complete, boost::none, true);
    c.Open(NetworkDirection::Receive, {5000}, true);
    ASSERT_TRUE(c.channel.WaitForEnd(Timeout));
    EXPECT_EQ(c.channel.GetTransferState(), TransferState::Completed);
    EXPECT_TRUE(c.ReportedStates().empty());
    EXPECT_FALSE(std::filesystem::exists(c.folder / "file0.veltrane_part"));
}

TEST(DataChannel, BandwidthChangesStayWithinTheMaximum)
{
    TestSupport::TraceCapture traces(Pal::Diagnostics::TraceLevel::Detail);
    TestChannel capped(FakeTributary::Answer::Complete, BandwidthBitsPerSecond(10000000));
    for (const auto& request : {boost::make_optional(BandwidthBitsPerSecond(20000000)),
                               boost::make_optional(BandwidthBitsPerSecond(5000000)),
                               boost::optional<BandwidthBitsPerSecond>()})
        capped.channel.SetBandwidthLimit(request);
    // The channel was never opened, so there is no entry from Start and the three limits match the
    // three requests.
    const auto limits = capped.tributary->Limits();
    ASSERT_EQ(limits.size(), 3u);
    // A request for 20000000 is cut to the maximum of 10000000, and 5000000 passes as it is.
    // Asking for no limit gives the maximum again, not an unlimited channel.
    EXPECT_EQ(limits[0]->GetBitsPerSecond(), 10000000);
    EXPECT_EQ(limits[1]->GetBitsPerSecond(), 5000000);
    EXPECT_EQ(limits[2]->GetBitsPerSecond(), 10000000);
    EXPECT_TRUE(traces.Contains("4:Dynamically updating bandwidth to: 5000000"));

    TestChannel open(FakeTributary::Answer::Complete);
    open.channel.SetBandwidthLimit(boost::none);
    // Without a maximum there is nothing to fall back on, so no limit is passed on as no limit.
    EXPECT_FALSE(open.tributary->Limits().at(0));
    EXPECT_TRUE(traces.Contains("4:Dynamically setting unlimited bandwidth"));
}

TEST(DataChannel, GivesTheFirstEntriesOfThePlan)
{
    TestChannel c(FakeTributary::Answer::Complete);
    // Before Open there is no plan, which gives an empty list and no failure.
    EXPECT_TRUE(c.channel.GetFileEntries(5).empty());
    c.Open(NetworkDirection::Receive, {1, 2, 3});
    ASSERT_TRUE(c.channel.WaitForEnd(Timeout));
    EXPECT_TRUE(c.channel.GetFileEntries(0).empty());
    ASSERT_EQ(c.channel.GetFileEntries(2).size(), 2u);
    EXPECT_EQ(c.channel.GetFileEntries(2)[1].fileInformation.GetSize(), 2);
    // Asking for more than the plan holds gives the three entries there are.
    EXPECT_EQ(c.channel.GetFileEntries(10).size(), 3u);
}

TEST(DataChannel, NumbersItsNetworkWorkers)
{
    TestChannel first(FakeTributary::Answer::Complete);
    TestChannel second(FakeTributary::Answer::Complete);
    const std::string prefix = "NetworkSegmentIO_";
    // Fails the test if the name lacks the prefix, and otherwise returns the number that follows
    // it.
    const auto number = [&](const DataChannel& channel) {
        const std::string& name = channel.GetNetworkWorkerName();
        EXPECT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
        return std::stoul(name.substr(prefix.size()));
    };
    // Only the difference is checked, since the numbers themselves depend on how many channels
    // were made before in the same process.
    EXPECT_EQ(number(second.channel), number(first.channel) + 1);
}

} // namespace
} // namespace Veltrane::Core::Common::Channel
