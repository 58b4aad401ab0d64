// A run of the transfer on the network-I/O thread, and how it ends: the
// final state, the end-of-transfer record, the connection let go.

#include "core/common/channel/data_channel_impl.h"
#include "core/types/transfer/transfer_data.h"
#include "pal/diagnostics/trace.h"

#include <algorithm>

namespace Veltrane::Core::Common::Channel {

void DataChannel::Impl::RunNetworkIOTask(const std::shared_ptr<Impl>& self, std::promise<void>& started)
{
    started.set_value();
    const auto failure = self->RunTransfer(self->networkDirection == NetworkDirection::Send);
    if (failure) {
        self->ChangeState(TransferState::Aborted);
        const std::string id = self->TransferIDText();
        if (id.empty())
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Failure,
                "DataChannel RunNetworkIOTask failure for a null transfer, " + *failure);
        else
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Failure,
                "DataChannel RunNetworkIOTask failure for " + id + ", " + *failure);
    }
    self->running = false;
    self->ReleaseConnection();
    {
        Pal::Threading::LockGuard lock(self->endMutex);
        self->runEnded = true;
    }
    self->endWakeUp.notify_all();
}

// Runs the transfer and ends it. Answers the text of the run's failure, or
// of a failure while ending it; none when nothing failed.
boost::optional<std::string> DataChannel::Impl::RunTransfer(bool sending)
{
    boost::optional<std::string> failure;
    try {
        ChangeState(TransferState::Preparing);
        logic.Run(pool.GetSegmentQueue(), sending, static_cast<std::uint32_t>(plan.GetSegmentCount()));
    } catch (...) {
        failure = CurrentFailureText();
    }
    try {
        EndTransfer(sending, failure);
    } catch (...) {
        // Ending the run fails the transfer like the run itself would.
        if (!failure)
            failure = CurrentFailureText();
    }
    segmentState.filesCompleted = 0;
    segmentState.bytesCompleted = 0;
    return failure;
}

// The final state and the end-of-transfer record of a run that ended,
// with the failure of the run if it failed.
void DataChannel::Impl::EndTransfer(bool sending, const boost::optional<std::string>& failure)
{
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
}

// Every received file took its final name: each file of the plan was
// closed and none was left a part file. Simulated files count alike.
bool DataChannel::Impl::EveryFileFinished() const
{
    std::uint32_t files = 0;
    for (const auto& entry : plan.GetFiles())
        if (!entry.fileInformation.IsDirectory())
            ++files;
    return segmentState.filesLeftUnfinished == 0 && segmentState.openFiles.empty() &&
           segmentState.filesCompleted == files;
}

// The text of the exception being handled.
std::string DataChannel::Impl::CurrentFailureText()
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
std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset> DataChannel::Impl::CompletedEntries() const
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

// What a completed transfer wrote, file by file; of one that ended early,
// the bytes that arrived, as its status counted them (those of the part
// files included), never more than its files hold.
std::int64_t DataChannel::Impl::BytesReceived() const
{
    const std::uint32_t state = transferState.load();
    if (state == TransferState::Completed)
        return segmentState.bytesCompleted;
    std::int64_t whole = 0;
    for (const auto& entry : plan.GetFiles())
        whole += entry.fileInformation.GetSize();
    return std::max(segmentState.bytesCompleted, std::min(BytesTransferred(state), whole));
}

void DataChannel::Impl::NotifyEndOfSendOrReceive(bool sending, const std::string& fault)
{
    if (simulated || sending || !onEndOfTransfer)
        return;
    try {
        Pal::Time::DateTimeOffset start;
        std::int64_t duration = 0;
        {
            Pal::Threading::LockGuard lock(mutex);
            start = startTime;
            duration = stopwatch.ElapsedSeconds();
        }
        const Types::Transfer::TransferData record(sessionID, userName, runTransferID, plan.GetName(),
                                                   dataTransferDirection, transferState.load(), start, duration,
                                                   BytesReceived(), fault);
        onEndOfTransfer(record, CompletedEntries(), reportText);
    } catch (const std::exception&) {
        Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Detail,
            "Exception in NotifyEndOfSendOrReceive, upload/download will not be logged.");
    }
}

// The run is over: its worker threads end, and an aborted run ends its
// connection, so that the peer stops at once instead of waiting for
// data that will never come. A completed run leaves the connection to
// its owner (a sending end's last bytes may still be on their way).
void DataChannel::Impl::ReleaseConnection()
{
    try {
        if (transferState.load() == TransferState::Aborted)
            tributary->Disconnect();
        tributary->Cancel();
        networkWorker->Stop();
    } catch (const std::exception& e) {
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Failure))
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Failure,
                "DataChannel could not end the connection of " + TransferIDText() + ", " + e.what());
    }
}

} // namespace Veltrane::Core::Common::Channel
