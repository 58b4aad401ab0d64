#include "core/common/channel/data_channel.h"

#include "core/common/channel/send_receive_logic.h"
#include "core/common/channel/service_thread_pool.h"
#include "core/common/channel/tributary.h"
#include "core/common/filer/work_unit_list.h"
#include "core/common/segments/additional_segment_state.h"
#include "core/common/segments/segment_buffer.h"
#include "core/common/segments/segment_pool.h"
#include "core/common/segments/segment_processor.h"
#include "core/common/weak_lock.h"
#include "core/types/io/wire_page.h"
#include "core/types/network/bandwidth_bytes_per_second.h"
#include "core/types/transfer/transfer_data.h"
#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/time/date_time_offset.h"
#include "pal/time/stopwatch.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <utility>

namespace Veltrane::Core::Common::Channel {
namespace {

using Segment = std::shared_ptr<Segments::SegmentBuffer>;
using SegmentFuture = std::future<Segment>;

// A network task looks at the running flag at least this often.
constexpr std::chrono::seconds NetworkWaitSlice(1);

std::string NextNetworkWorkerName()
{
    static std::mutex mutex;
    static std::uint32_t counter = 0; // guarded by mutex
    std::lock_guard<std::mutex> lock(mutex);
    return "NetworkSegmentIO_" + std::to_string(counter++);
}

} // namespace

struct DataChannel::Impl {
    Impl(const boost::optional<Types::Network::BandwidthBitsPerSecond>& maximum,
         std::shared_ptr<Segments::ISegmentProcessor> processor, const boost::optional<Pal::IO::FileOwner>& owner,
         std::uint32_t creator, ServiceThreadPool* worker)
        : segmentProcessor(std::move(processor)),
          networkWorker(worker),
          startTime(Pal::Time::DateTimeOffset::Now()),
          fileOwner(owner),
          maximumBandwidth(maximum),
          creatorSide(creator)
    {
    }

    // The state change of a run, under the mutex: entering state 1 starts
    // the clock, leaving it stops it, so elapsed time counts state 1 only.
    void ChangeState(std::uint32_t state)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const std::uint32_t current = transferState.load();
        if (state == current)
            return;
        if (state == TransferState::Running) {
            startTime = Pal::Time::DateTimeOffset::Now();
            stopwatch.Start();
        } else if (current == TransferState::Running) {
            stopwatch.Stop();
        }
        transferState = state;
    }

    std::string TransferIDText() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return transferID ? transferID->ToString() : std::string();
    }

    // A segment counts as sent only when the tributary sent all of it.
    static Segment SendSegment(const std::weak_ptr<Impl>& weak, Segment segment)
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
        Pal::ThrowRuntimeException("Sending of segment " + std::to_string(segment->GetSequenceNumber()) + " stopped before it ended.");
    }

    static Segment ReceiveSegment(const std::weak_ptr<Impl>& weak, Segment segment)
    {
        auto self = LockWeak(weak);
        TributaryResult result;
        bool failed = true;
        if (self->running.load()) {
            self->logic.SetSegmentInProgress(segment->GetSequenceNumber());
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
                Pal::Diagnostics::Trace(1,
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

    void SetupSendReceiveCallbacks(const std::weak_ptr<Impl>& weak)
    {
        auto isRunning = [weak]() { return LockWeak(weak)->running.load(); };
        auto submitRead = [weak](Segment&& segment, std::function<void()>&& notice) -> SegmentFuture {
            auto self = LockWeak(weak);
            if (self->networkDirection == NetworkDirection::Send) {
                const auto& units = self->plan.GetSegmentUnits(static_cast<std::int32_t>(segment->GetSequenceNumber()));
                return self->segmentProcessor->EnqueueReadSegmentFromDisk(
                    units, std::move(segment), self->runTransferID, &self->segmentState, self->running, std::move(notice));
            }
            return self->networkWorker->Post(
                [weak, segment = std::move(segment)]() { return ReceiveSegment(weak, segment); }, std::move(notice));
        };
        auto submitWrite = [weak](Segment&& segment, std::function<void()>&& notice) -> SegmentFuture {
            auto self = LockWeak(weak);
            if (self->networkDirection == NetworkDirection::Send)
                return self->networkWorker->Post(
                    [weak, segment = std::move(segment)]() { return SendSegment(weak, segment); }, std::move(notice));
            const auto& units = self->plan.GetSegmentUnits(static_cast<std::int32_t>(segment->GetSequenceNumber()));
            return self->segmentProcessor->EnqueueWriteSegmentToDisk(
                units, std::move(segment), self->runTransferID, &self->segmentState, self->running, std::move(notice));
        };
        logic.SetCallbacks(std::move(isRunning), std::move(submitRead), std::move(submitWrite));
    }

    // Every received file took its final name: each file of the plan was
    // closed and none was left a part file. Simulated files count alike.
    bool EveryFileFinished() const
    {
        std::uint32_t files = 0;
        for (const auto& entry : plan.GetFiles())
            if (!entry.fileInformation.IsDirectory())
                ++files;
        return segmentState.filesLeftUnfinished == 0 && segmentState.openFiles.empty() &&
               segmentState.filesCompleted == files;
    }

    // Runs the transfer and ends it: the final state, the end-of-transfer
    // record, the counters of completed files cleared. Answers the text of
    // the run's failure, or of a failure while ending it; none when nothing
    // failed.
    boost::optional<std::string> RunTransfer(bool sending)
    {
        boost::optional<std::string> failure;
        try {
            ChangeState(TransferState::Preparing);
            logic.Run(pool.GetSegmentQueue(), sending, static_cast<std::uint32_t>(plan.GetSegmentCount()));
        } catch (...) {
            failure = CurrentFailureText();
        }
        try {
            std::string fault = failure.value_or("");
            bool complete = !failure && logic.IsComplete();
            if (complete && !sending && !EveryFileFinished()) {
                complete = false;
                fault = "Not every file of the transfer was completed.";
            }
            if (!complete && fault.empty())
                fault = "Transfer stopped before it was complete.";
            // The disk stage has drained: the part files left open go now,
            // and with them their locks, so that the next transfer of these
            // files can resume them at once.
            segmentState.openFiles.clear();
            ChangeState(complete ? TransferState::Completed : TransferState::Aborted);
            NotifyEndOfSendOrReceive(sending, complete ? std::string() : fault);
        } catch (...) {
            // Ending the run fails the transfer like the run itself would.
            if (!failure)
                failure = CurrentFailureText();
        }
        segmentState.filesCompleted = 0;
        segmentState.bytesCompleted = 0;
        return failure;
    }

    // The text of the exception being handled.
    static std::string CurrentFailureText()
    {
        try {
            throw;
        } catch (const std::exception& e) {
            return e.what();
        } catch (...) {
            return "Unknown failure.";
        }
    }

    // The entries that were done: the first files in plan order, as many
    // as were completed, with the folders among them; every entry once the
    // transfer is complete.
    std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset> CompletedEntries() const
    {
        const auto& files = plan.GetFiles();
        if (transferState.load() == TransferState::Completed)
            return files;
        std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset> done;
        std::uint32_t remaining = segmentState.filesCompleted;
        for (const auto& entry : files) {
            if (remaining == 0)
                break;
            done.push_back(entry);
            if (!entry.fileInformation.IsDirectory())
                --remaining;
        }
        return done;
    }

    void NotifyEndOfSendOrReceive(bool sending, const std::string& fault)
    {
        if (simulated || sending || !onEndOfTransfer)
            return;
        try {
            Pal::Time::DateTimeOffset start;
            std::int64_t duration = 0;
            {
                std::lock_guard<std::mutex> lock(mutex);
                start = startTime;
                duration = stopwatch.ElapsedSeconds();
            }
            const Types::Transfer::TransferData record(sessionID, userName, runTransferID, plan.GetName(),
                                                       dataTransferDirection, transferState.load(), start, duration,
                                                       segmentState.bytesCompleted, fault);
            onEndOfTransfer(record, CompletedEntries(), reportText);
        } catch (const std::exception&) {
            Pal::Diagnostics::Trace(4, "Exception in NotifyEndOfSendOrReceive, upload/download will not be logged.");
        }
    }

    static void RunNetworkIOTask(const std::shared_ptr<Impl>& self, std::promise<void>& started)
    {
        started.set_value();
        const auto failure = self->RunTransfer(self->networkDirection == NetworkDirection::Send);
        if (failure) {
            self->ChangeState(TransferState::Aborted);
            const std::string id = self->TransferIDText();
            if (id.empty())
                Pal::Diagnostics::Trace(1, "DataChannel RunNetworkIOTask failure for a null transfer, " + *failure);
            else
                Pal::Diagnostics::Trace(1, "DataChannel RunNetworkIOTask failure for " + id + ", " + *failure);
        }
        self->running = false;
        self->ReleaseConnection();
        {
            std::lock_guard<std::mutex> lock(self->endMutex);
            self->runEnded = true;
        }
        self->endWakeUp.notify_all();
    }

    // The run is over: its worker threads end, and an aborted run ends its
    // connection, so that the peer stops at once instead of waiting for
    // data that will never come. A completed run leaves the connection to
    // its owner (a sending end's last bytes may still be on their way).
    void ReleaseConnection()
    {
        try {
            if (transferState.load() == TransferState::Aborted)
                tributary->Disconnect();
            tributary->Cancel();
            networkWorker->Stop();
        } catch (const std::exception& e) {
            if (Pal::Diagnostics::IsTraceEnabled(1))
                Pal::Diagnostics::Trace(1, "DataChannel could not end the connection of " + TransferIDText() + ", " +
                                               e.what());
        }
    }

    const std::shared_ptr<Segments::ISegmentProcessor> segmentProcessor;
    Segments::SegmentPool pool;
    // Owned by the DataChannel, which outlives every network task.
    ServiceThreadPool* const networkWorker;
    // Set by Open before the network-I/O thread starts; read-only after.
    Types::Identifiers::SessionID sessionID;
    // The transfer of the run; the status's transferID below may be
    // cleared while the run goes on.
    Types::Identifiers::TransferID runTransferID;
    std::string userName;
    std::string sourceLabel;
    std::string destinationLabel;
    std::string reportText;
    bool simulated = false;
    std::uint32_t dataTransferDirection = 0;
    std::atomic<std::uint32_t> networkDirection{0};
    Filer::WorkUnitList plan;

    mutable std::mutex mutex;
    boost::optional<Types::Identifiers::TransferID> transferID; // guarded by mutex
    std::atomic<std::uint32_t> transferState{TransferState::Preparing}; // changed under mutex
    boost::optional<TransferStatusRecord> storedStatus;                 // guarded by mutex
    Pal::Time::DateTimeOffset startTime;                                // guarded by mutex
    Pal::Time::Stopwatch stopwatch;                                     // guarded by mutex

    const boost::optional<Pal::IO::FileOwner> fileOwner;
    const boost::optional<Types::Network::BandwidthBitsPerSecond> maximumBandwidth;
    // Set before Open.
    EndOfTransferCallback onEndOfTransfer;
    std::unique_ptr<ITributary> tributary;
    // The disk segment processor's while a run's disk tasks are outstanding,
    // the network-I/O thread's at the end of the run, Close's after that.
    Segments::AdditionalSegmentState segmentState;
    SendReceiveLogic logic;
    // Set by Open, cleared by Close and when the run ends; disk tasks read it.
    std::atomic<bool> running{false};
    const std::uint32_t creatorSide;
    // The owner's thread only.
    std::atomic<bool> open{false};
    bool openedOnce = false;

    mutable std::mutex endMutex;
    mutable std::condition_variable endWakeUp;
    bool runEnded = false; // guarded by endMutex
};

DataChannel::DataChannel(const boost::optional<Types::Network::BandwidthBitsPerSecond>& maximumBandwidth,
                         std::shared_ptr<Segments::ISegmentProcessor> segmentProcessor,
                         const boost::optional<Pal::IO::FileOwner>& fileOwner, std::uint32_t creatorSide)
    : networkWorker_(std::make_unique<ServiceThreadPool>(1, NextNetworkWorkerName())),
      impl_(std::make_shared<Impl>(maximumBandwidth, std::move(segmentProcessor), fileOwner, creatorSide,
                                   networkWorker_.get()))
{
    Pal::ThrowIfNull(impl_->segmentProcessor.get(), "segmentProcessor");
}

DataChannel::~DataChannel()
{
    Close();
    // Joins the worker; a network task still waiting sees the cleared
    // running flag within its wait slice.
    networkWorker_.reset();
}

void DataChannel::SetTributary(std::unique_ptr<ITributary>&& tributary, EndOfTransferCallback&& onEndOfTransfer)
{
    impl_->tributary = std::move(tributary);
    impl_->onEndOfTransfer = std::move(onEndOfTransfer);
    impl_->SetupSendReceiveCallbacks(impl_);
}

void DataChannel::Open(const Types::Identifiers::SessionID& sessionID, const std::string& userName,
                       const std::string& sourceLabel, const std::string& destinationLabel,
                       const std::string& reportText, bool simulated, std::uint32_t dataTransferDirection,
                       std::uint32_t networkDirection, const Types::Identifiers::TransferID& transferID,
                       Filer::WorkUnitList&& plan)
{
    Close();
    Impl& impl = *impl_;
    if (impl.openedOnce)
        Pal::ThrowRuntimeException("A data channel is opened only once.");
    Pal::ThrowIfNull(impl.tributary.get(), "tributary");
    impl.openedOnce = true;

    impl.networkDirection = networkDirection;
    impl.dataTransferDirection = dataTransferDirection;
    impl.sessionID = sessionID;
    impl.runTransferID = transferID;
    impl.userName = userName;
    impl.sourceLabel = sourceLabel;
    impl.destinationLabel = destinationLabel;
    impl.reportText = reportText;
    impl.simulated = simulated;
    impl.plan = std::move(plan);
    {
        // Last: a status query sees the transfer only once its plan is in.
        std::lock_guard<std::mutex> lock(impl.mutex);
        impl.transferID = transferID;
    }
    impl.segmentState.Clear();
    impl.segmentState.owner = impl.fileOwner;
    impl.pool.Initialise(Filer::DefaultSegmentSize(), Filer::DefaultSegmentSize());
    impl.tributary->Start(transferID, impl.maximumBandwidth, impl.plan);

    impl.running = true;
    // The thread owns the promise: Open may return before set_value has
    // finished with it.
    std::promise<void> started;
    std::future<void> startedFuture = started.get_future();
    networkIOThread_ = std::thread(
        [self = impl_, started = std::move(started)]() mutable { Impl::RunNetworkIOTask(self, started); });
    startedFuture.wait();
    impl.open = true;
}

void DataChannel::MarkTransferStarted()
{
    impl_->ChangeState(TransferState::Running);
}

bool DataChannel::GetStatus(TransferStatusRecord& record) const
{
    const Impl& impl = *impl_;
    std::lock_guard<std::mutex> lock(impl.mutex);
    if (!impl.transferID)
        return false;
    if (impl.networkDirection == NetworkDirection::Send) {
        if (!impl.storedStatus)
            return false;
        const TransferStatusRecord& stored = *impl.storedStatus;
        record.transferID = stored.transferID;
        record.transferName = stored.transferName;
        record.sourceLabel = stored.sourceLabel;
        record.destinationLabel = stored.destinationLabel;
        record.elapsedTime = stored.elapsedTime;
        record.startTime = stored.startTime;
        record.bytesTransferred = stored.bytesTransferred;
        record.transferState = stored.transferState;
        record.totalBytes = stored.totalBytes;
        record.receiveBandwidth = stored.receiveBandwidth;
        record.dataTransferDirection = DataTransferDirection::Download;
        return true;
    }
    const std::uint32_t state = impl.transferState.load();
    std::int64_t moved = 0;
    if (state == TransferState::Completed)
        moved = impl.plan.GetStreamLength();
    else if (state != TransferState::Preparing)
        moved = static_cast<std::int64_t>(impl.logic.GetCompletedSegmentBytes()) +
                (impl.tributary ? impl.tributary->GetCurrentSegmentBytes() : 0);
    record.bytesTransferred = impl.plan.GetResumedBytes() + moved;
    record.totalBytes = impl.plan.GetStreamLength() + impl.plan.GetResumedBytes();
    record.transferID = *impl.transferID;
    record.transferName = impl.plan.GetName();
    record.sourceLabel = impl.sourceLabel;
    record.destinationLabel = impl.destinationLabel;
    record.dataTransferDirection = impl.dataTransferDirection;
    record.elapsedTime = impl.stopwatch.ElapsedMilliseconds();
    record.startTime = impl.startTime;
    record.transferState = state;
    record.receiveBandwidth =
        Types::Network::BandwidthBytesPerSecond(impl.tributary ? impl.tributary->GetThroughput() : 0.0);
    return true;
}

void DataChannel::SetTransferStatus(TransferStatusRecord record)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->storedStatus = std::move(record);
}

void DataChannel::ClearTransferStatus()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->storedStatus = boost::none;
}

void DataChannel::SetBandwidthLimit(const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit)
{
    if (limit && limit->GetBitsPerSecond() < 1)
        Pal::ThrowRuntimeException("If specified, the bandwidth limit in Kbits must be greater than zero.");
    const auto& maximum = impl_->maximumBandwidth;
    boost::optional<Types::Network::BandwidthBitsPerSecond> effective = limit ? limit : maximum;
    if (limit && maximum && maximum->GetBitsPerSecond() < limit->GetBitsPerSecond())
        effective = maximum;
    if (Pal::Diagnostics::IsTraceEnabled(4)) {
        if (effective)
            Pal::Diagnostics::Trace(4, "Dynamically updating bandwidth to: " +
                                           std::to_string(effective->GetBitsPerSecond()));
        else
            Pal::Diagnostics::Trace(4, "Dynamically setting unlimited bandwidth");
    }
    if (impl_->tributary)
        impl_->tributary->SetBandwidthLimit(effective);
}

void DataChannel::ResetThroughput()
{
    if (impl_->tributary)
        impl_->tributary->ResetThroughput();
}

std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset> DataChannel::GetFileEntries(
    std::int32_t maximumCount) const
{
    const auto& files = impl_->plan.GetFiles();
    if (maximumCount < 1)
        return {};
    const auto count = std::min(files.size(), static_cast<std::size_t>(maximumCount));
    return {files.begin(), files.begin() + static_cast<std::ptrdiff_t>(count)};
}

bool DataChannel::IsOpen() const
{
    return impl_->open.load();
}

boost::optional<Types::Identifiers::TransferID> DataChannel::GetTransferID() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->transferID;
}

std::uint32_t DataChannel::GetNetworkDirection() const
{
    return impl_->networkDirection.load();
}

void DataChannel::ClearTransferID()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->transferID = boost::none;
}

std::uint32_t DataChannel::GetTransferState() const
{
    return impl_->transferState.load();
}

bool DataChannel::WaitForEnd(std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(impl_->endMutex);
    return impl_->endWakeUp.wait_for(lock, timeout, [this] { return impl_->runEnded; });
}

const std::string& DataChannel::GetNetworkWorkerName() const
{
    return networkWorker_->GetName();
}

void DataChannel::Close()
{
    Impl& impl = *impl_;
    if (!impl.open.load())
        return;
    impl.open = false;
    impl.running = false;
    impl.logic.Notify();
    try {
        networkWorker_->Stop();
        if (impl.tributary)
            impl.tributary->Stop();
    } catch (const std::exception&) {
    }
    if (networkIOThread_.joinable()) {
        try {
            networkIOThread_.join();
        } catch (const std::exception&) {
        }
    }
    impl.logic.Reset();
    ClearTransferStatus();
    try {
        impl.segmentState.CloseAll();
    } catch (const std::exception&) {
    }
}

} // namespace Veltrane::Core::Common::Channel
