// The folder watcher's upload jobs: submitted for a file that differs, run
// one at a time, and finished by where their file goes next.

#include "core/common/channel/transfer_status_record.h"
#include "core/types/job/upload_data.h"
#include "engine/folder_watcher_impl.h"
#include "pal/diagnostics/exception.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "pal/io/path.h"
#include "pal/network/ssl_stream_exception.h"

#include <algorithm>
#include <vector>

namespace Veltrane::Engine {

FolderWatcher::Impl::JobOutcome FolderWatcher::Impl::OutcomeOf(IUploadDownload& job,
                                                                 const Core::Common::Channel::OverallStatus& status)
{
    // After a reconnection the session no longer knows the transfer: it
    // will never finish there.
    if (!job.IsActiveInCurrentSession())
        return {JobOutcome::Aborted, "the session that ran it has ended."};
    const auto* record = status.GetTransferStatus();
    if (record == nullptr || record->transferID != *job.GetTransferID() || !record->IsFinished())
        return {};
    if (record->transferState == Core::Common::Channel::TransferState::Completed)
        return {JobOutcome::Completed, ""};
    return {JobOutcome::Aborted, "the transfer ended aborted or cancelled."};
}

void FolderWatcher::Impl::SubmitUpload(const std::string& name, const boost::filesystem::path& source)
{
    try {
        const auto serverID = client->GetVeltraneID();
        if (!serverID)
            Pal::ThrowRuntimeException("No server ID: the client is not connected.");
        const std::string fileName = Pal::IO::Path::GetFileNameStrict(name);
        // The queue that will own the job belongs to the client: a
        // reference that owned the client would keep both alive for ever.
        std::shared_ptr<Core::Types::Job::ITransfer> transfer(std::shared_ptr<Core::Types::Job::ITransfer>(),
                                                              client.get());
        auto job = std::make_unique<Core::Types::Job::UploadData>(
            serverID->GetValue(), client->GetClientID(), watchFolder, fileName,
            Pal::IO::Path::CombineToPath(mountPoint, fileName).string(), "___mountPoint", mountPoint, 1,
            std::move(transfer), std::vector<boost::filesystem::path>{source},
            Pal::IO::Path::Combine(relativeDirectory, Pal::IO::Path::GetDirectoryName(name)), bandwidthLimit, false);
        IUploadDownload* const queued = job.get();
        client->AddJob(std::move(job));
        if (!job)
            submittedJobs[queued] = SubmittedJob{name, boost::none};
    } catch (const std::exception& e) {
        TraceInformation(std::string("Failure submitting upload job: ") + e.what());
    }
}

// One step of the queue: starts the first job, or polls the running
// one and finishes it. Returns the number of queued jobs; `wait` is how
// long to wait before the next step.
std::size_t FolderWatcher::Impl::CountPendingTransfers(SingleWatcher& watcher, std::chrono::milliseconds& wait)
{
    IUploadDownload* job = nullptr;
    if (client->TryGetFirstJob(&job) && job != nullptr) {
        if (!job->IsStarted()) {
            StartJob(job);
            statusDelay = FirstStatusDelay;
            wait = statusDelay;
        } else {
            wait = PollStartedJob(job, watcher);
        }
    }
    return client->GetJobCount();
}

// A job that cannot start is dropped, so it never holds up the jobs
// behind it, and tried again later; a lost connection ends the run
// instead.
void FolderWatcher::Impl::StartJob(IUploadDownload* job)
{
    const auto record = submittedJobs.find(job);
    try {
        if (record != submittedJobs.end())
            record->second.sent = FileState::Of(Pal::IO::Path::CombineToPath(watchFolder, record->second.name));
        sessionTimer.Restart();
        job->Start();
    } catch (const Pal::Network::SslStreamException&) {
        throw;
    } catch (const Core::Client::ControlChannelOfflineException&) {
        throw;
    } catch (const std::exception& e) {
        const std::string name = record != submittedJobs.end() ? record->second.name : std::string();
        TraceInformation("Failure starting upload job of \"" + name + "\": " + e.what());
        if (record != submittedJobs.end()) {
            TryAgainLater(name);
            submittedJobs.erase(record);
        }
        client->RemoveJob(job);
    }
}

// Reads the status and finishes the job when it has ended. Returns the
// wait before the next step: none once the job is finished, so that the
// next one starts at once.
std::chrono::milliseconds FolderWatcher::Impl::PollStartedJob(IUploadDownload* job, SingleWatcher& watcher)
{
    boost::optional<Core::Common::Channel::OverallStatus> status;
    if (!TryReadStatus(status))
        return statusDelay;
    if (!status)
        Pal::ThrowRuntimeException("Lost connection to server.");
    const JobOutcome outcome = OutcomeOf(*job, *status);
    if (outcome.state == JobOutcome::Running) {
        statusDelay = std::min(statusDelay * 2, LongestStatusDelay);
        return statusDelay;
    }
    FinishJob(job, outcome, watcher);
    return std::chrono::milliseconds(0);
}

// False when the server refused the read while the session stays up, as
// between an administrator's replacing the accounts and the server's
// ending the session: the next read finds out which it is. Refused twice
// in a row ends the run.
bool FolderWatcher::Impl::TryReadStatus(boost::optional<Core::Common::Channel::OverallStatus>& status)
{
    try {
        status = AskServer([&] { return client->GetOverallStatus(); });
    } catch (const Core::Client::ControlChannelOfflineException&) {
        throw;
    } catch (const std::exception& e) {
        if (client->IsClosed() || ++refusedStatusReads > 1)
            throw;
        TraceInformation(std::string("Status read refused: ") + e.what());
        return false;
    }
    refusedStatusReads = 0;
    return true;
}

// Only a completed upload of the file as it still is lets the file go
// to the copy folder. A file that changed while it was sent is offered
// again, and its next upload replaces the server's copy; so is one that
// another process opened for writing meanwhile, which is looked at
// again once it is closed. An aborted upload leaves the file where it
// is and is tried again later.
void FolderWatcher::Impl::FinishJob(IUploadDownload* job, const JobOutcome& outcome, SingleWatcher& watcher)
{
    const auto record = submittedJobs.find(job);
    boost::optional<SubmittedJob> submitted;
    if (record != submittedJobs.end()) {
        submitted = record->second;
        submittedJobs.erase(record);
    }
    client->RemoveJob(job);
    if (!submitted)
        return;
    const auto path = Pal::IO::Path::CombineToPath(watchFolder, submitted->name);
    if (outcome.state == JobOutcome::Aborted) {
        TraceInformation("Upload of " + submitted->name + " aborted: " + outcome.cause);
        TryAgainLater(submitted->name);
    } else if (!submitted->sent || FileState::Of(path) != *submitted->sent) {
        TraceInformation("Changed while it was sent, to be sent again: " + submitted->name);
        watcher.Offer(submitted->name);
    } else if (!Pal::IO::FileSystem::IsFileAccessible(path)) {
        TraceInformation("Opened for writing while it was sent, to be looked at again: " + submitted->name);
        watcher.Offer(submitted->name);
    } else {
        HandledFile(submitted->name);
    }
}

} // namespace Veltrane::Engine
