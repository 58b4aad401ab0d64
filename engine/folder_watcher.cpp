#include "engine/folder_watcher.h"

#include "core/client/control_channel_offline_exception.h"
#include "core/common/channel/transfer_status_record.h"
#include "core/types/io/last_write_time.h"
#include "core/types/io/part_file.h"
#include "core/types/job/upload_data.h"
#include "engine/file_state.h"
#include "engine/single_watcher.h"
#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/io/directory_listing.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "pal/io/path.h"
#include "pal/network/ssl_stream_exception.h"
#include "pal/time/date_time_base.h"
#include "pal/time/stopwatch.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

namespace Veltrane::Engine {

namespace {

using Core::Types::Job::IUploadDownload;
using Clock = std::chrono::steady_clock;

// A silent control connection is dropped by the server after a minute.
constexpr std::int64_t KeepAliveSeconds = 30;
// The first status read after a start, and the most a running job waits
// between two; each wait doubles the last. A small file is done within the
// first few milliseconds' reads, a large one is asked about once a second.
constexpr std::chrono::milliseconds FirstStatusDelay{4};
constexpr std::chrono::milliseconds LongestStatusDelay{1000};
// The wait before a failed file is tried again doubles up to this.
constexpr std::chrono::seconds FirstRetryDelay{1};
constexpr std::chrono::seconds LongestRetryDelay{300};

void TraceInformation(const std::string& text)
{
    if (Pal::Diagnostics::IsTraceEnabled(3))
        Pal::Diagnostics::Trace(3, text);
}

boost::filesystem::path Absolute(const std::string& folder)
{
    const boost::filesystem::path path(folder);
    return path.is_absolute() ? path : Pal::IO::FileSystem::GetCurrentDirectory() / path;
}

// Moving handled files into a copy folder that is the watched folder,
// under whatever spelling or link, would move each onto itself; one inside
// it would have every file sent again one level deeper, and a watched
// folder inside the copy folder would lose files not yet sent to the
// copy folder's clean-up. Judged by the folders themselves, links
// resolved; a folder that does not exist yet is judged once it does.
void CheckCopyFolder(const std::string& watchFolder, const std::string& copyFolder)
{
    if (copyFolder.empty())
        return;
    const auto watch = Absolute(watchFolder);
    const auto copy = Absolute(copyFolder);
    if (Pal::IO::FileSystem::IsInsideDirectory(watch, copy))
        Pal::ThrowRuntimeException("The copy folder is the watched folder or lies inside it: " + copyFolder);
    if (Pal::IO::FileSystem::IsInsideDirectory(copy, watch))
        Pal::ThrowRuntimeException("The watched folder lies inside the copy folder: " + copyFolder);
}

// How a started job stands in its client's status, and why it ended when
// it did not complete.
struct JobOutcome {
    enum { Running, Completed, Aborted } state = Running;
    std::string cause;
};

JobOutcome OutcomeOf(IUploadDownload& job, const Core::Common::Channel::OverallStatus& status)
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

// What the watcher knows of a job it queued.
struct SubmittedJob {
    // Relative to the watched folder.
    std::string name;
    // The file as the job began to send it.
    boost::optional<FileState> sent;
};

// A file whose last try failed: when it may be tried again, and how long
// the wait was.
struct Retry {
    std::chrono::seconds delay{0};
    boost::optional<Clock::time_point> due;
};

} // namespace

void SleepOnSteadyClock(std::chrono::milliseconds wait)
{
    std::this_thread::sleep_for(wait);
}

std::chrono::seconds NextRetryDelay(std::chrono::seconds last)
{
    return last.count() == 0 ? FirstRetryDelay : std::min(last * 2, LongestRetryDelay);
}

struct FolderWatcher::Impl {
    // A request through a guarded operation. The server drops a session
    // that stayed silent, and the client learns of it only from the failed
    // request: that one is made once more, after the client's log-in
    // again. A channel that was already lost before is not tried twice.
    template <typename Request>
    auto AskServer(Request request) -> decltype(request())
    {
        const bool wasConnected = !client->IsTryingToReconnect();
        sessionTimer.Restart();
        try {
            return request();
        } catch (const Core::Client::ControlChannelOfflineException&) {
            if (!wasConnected)
                throw;
            return request();
        }
    }

    // Handles one taken name: uploads it when the server's copy differs,
    // else treats it as done. A name the server will not compare (it
    // refuses the path) is passed over, so it never holds up the names
    // after it; the next run offers it again. A name waiting for its next
    // try comes back when that is due.
    void HandleName(const std::string& name, SingleWatcher& watcher)
    {
        if (Core::Types::IO::PartFile::HasSuffix(name))
            return;
        const auto retry = retries.find(name);
        if (retry != retries.end() && retry->second.due)
            return;
        const auto path = Pal::IO::Path::CombineToPath(watchFolder, name);
        const FileState compared = FileState::Of(path);
        std::vector<Core::Types::IO::AbsoluteFileInformation> differing;
        try {
            differing = AskServer([&] {
                return client->ResolveFileDifferences(watchFolder, {name}, mountPoint, relativeDirectory);
            });
        } catch (const Core::Client::ControlChannelOfflineException&) {
            throw;
        } catch (const std::exception& e) {
            // Without a connection or a watched folder no name can be
            // compared: that ends the run.
            if (client->IsClosed() || !Pal::IO::FileSystem::IsDirectory(watchFolder))
                throw;
            TraceInformation("Failure comparing \"" + name + "\" with the server: " + e.what());
            return;
        }
        if (!differing.empty())
            SubmitUpload(name, differing.front().GetPath());
        else if (FileState::Of(path) != compared)
            watcher.Offer(name);
        else
            HandledFile(name);
    }

    void SubmitUpload(const std::string& name, const boost::filesystem::path& source)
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
                Pal::IO::Path::Combine(relativeDirectory, Pal::IO::Path::GetDirectoryName(name)), bandwidthLimit,
                false);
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
    std::size_t CountPendingTransfers(SingleWatcher& watcher, std::chrono::milliseconds& wait)
    {
        IUploadDownload* job = nullptr;
        if (client->TryGetFirstJob(&job) && job != nullptr) {
            if (!job->IsStarted()) {
                StartJob(job);
                statusDelay = FirstStatusDelay;
                wait = statusDelay;
            } else {
                decltype(client->GetOverallStatus()) status;
                try {
                    status = AskServer([&] { return client->GetOverallStatus(); });
                } catch (const Core::Client::ControlChannelOfflineException&) {
                    throw;
                } catch (const std::exception& e) {
                    // Refused while the session stays up, as between an
                    // administrator's replacing the accounts and the server's
                    // ending the session: the next read finds out which it
                    // is. Refused twice in a row ends the run.
                    if (client->IsClosed() || ++refusedStatusReads > 1)
                        throw;
                    TraceInformation(std::string("Status read refused: ") + e.what());
                    wait = statusDelay;
                    return client->GetJobCount();
                }
                refusedStatusReads = 0;
                if (!status)
                    Pal::ThrowRuntimeException("Lost connection to server.");
                const JobOutcome outcome = OutcomeOf(*job, *status);
                if (outcome.state == JobOutcome::Running) {
                    statusDelay = std::min(statusDelay * 2, LongestStatusDelay);
                    wait = statusDelay;
                } else {
                    // The next job starts at once.
                    FinishJob(job, outcome, watcher);
                    wait = std::chrono::milliseconds(0);
                }
            }
        }
        return client->GetJobCount();
    }

    // A job that cannot start is dropped, so it never holds up the jobs
    // behind it, and tried again later; a lost connection ends the run
    // instead.
    void StartJob(IUploadDownload* job)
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

    // Only a completed upload of the file as it still is lets the file go
    // to the copy folder. A file that changed while it was sent is offered
    // again, and its next upload replaces the server's copy; so is one that
    // another process opened for writing meanwhile, which is looked at
    // again once it is closed. An aborted upload leaves the file where it
    // is and is tried again later.
    void FinishJob(IUploadDownload* job, const JobOutcome& outcome, SingleWatcher& watcher)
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
        if (outcome.state == JobOutcome::Aborted) {
            TraceInformation("Upload of " + submitted->name + " aborted: " + outcome.cause);
            TryAgainLater(submitted->name);
        } else if (!submitted->sent ||
                   FileState::Of(Pal::IO::Path::CombineToPath(watchFolder, submitted->name)) != *submitted->sent) {
            TraceInformation("Changed while it was sent, to be sent again: " + submitted->name);
            watcher.Offer(submitted->name);
        } else if (!Pal::IO::FileSystem::IsFileAccessible(Pal::IO::Path::CombineToPath(watchFolder, submitted->name))) {
            TraceInformation("Opened for writing while it was sent, to be looked at again: " + submitted->name);
            watcher.Offer(submitted->name);
        } else {
            HandledFile(submitted->name);
        }
    }

    void TryAgainLater(const std::string& name)
    {
        Retry& retry = retries[name];
        retry.delay = NextRetryDelay(retry.delay);
        retry.due = clock.read() + retry.delay;
    }

    // Failed files whose wait is over are offered again.
    void OfferDueRetries(SingleWatcher& watcher)
    {
        const auto now = clock.read();
        for (auto& [name, retry] : retries) {
            if (retry.due && *retry.due <= now) {
                retry.due = boost::none;
                watcher.Offer(name);
            }
        }
    }

    // The server holds the file as it is.
    void HandledFile(const std::string& name)
    {
        retries.erase(name);
        if (copyFolder.empty())
            return;
        try {
            CopyFile(name);
        } catch (const std::exception& e) {
            // The file stays; the next run meets it again.
            TraceInformation("Could not move \"" + name + "\" into the copy folder: " + e.what());
        }
    }

    void LogPendingTransfers(std::size_t count)
    {
        if (logTimer.ElapsedSeconds() < 60)
            return;
        if (count > 0 && Pal::Diagnostics::IsTraceEnabled(3)) {
            const auto serverID = client->GetVeltraneID();
            Pal::Diagnostics::Trace(3, std::to_string(count) + " pending transfers to VeltraneID: " +
                                           (serverID ? serverID->GetValue().ToString() : std::string()));
        }
        logTimer.Restart();
    }

    // Moves a handled file into the copy folder, where its retention
    // counts from now. The watched file is deleted only once a whole copy
    // of it is in place, on another file system too. A file another
    // process has open for writing stays: what that one writes next would
    // land in the copy folder, never to be sent.
    void CopyFile(const std::string& name)
    {
        CheckCopyFolder(watchFolder, copyFolder);
        Pal::IO::FileSystem::MakeDirectory(copyFolder, boost::none);
        const auto source = Pal::IO::Path::CombineToPath(watchFolder, name);
        const auto target = Pal::IO::Path::CombineToPath(copyFolder, name);
        if (!Pal::IO::FileSystem::IsFileAccessible(source))
            Pal::ThrowRuntimeException("It is open for writing, or cannot be read.");
        Pal::IO::FileSystem::MakeDirectory(target.parent_path(), boost::none);
        Pal::IO::FileSystem::MoveFile(source, target);
        Pal::IO::FileSystem::SetLastWriteTime(target, Pal::Time::UtcDateTime::Now());
    }

    void DeleteOldFiles()
    {
        if (copyFolder.empty() || !retentionDays)
            return;
        try {
            CheckCopyFolder(watchFolder, copyFolder);
            const auto threshold = Pal::Time::UtcDateTime::Now().AddDays(-std::max(*retentionDays, 0));
            for (const auto& path : Pal::IO::FileSystem::ListRecursive(copyFolder)) {
                if (!Pal::IO::FileSystem::IsFile(path) ||
                    Core::Types::IO::CompareLastWriteTimes(Pal::IO::FileSystem::GetLastWriteTime(path), threshold) >= 0)
                    continue;
                TraceInformation("Deleting old file: " + path.string());
                Pal::IO::FileSystem::DeleteFile(path);
            }
            Pal::IO::FileSystem::DeleteEmptyDirectories(copyFolder);
        } catch (const std::exception&) {
            // Tried again in an hour.
        }
    }

    bool IsCopyFolderApart() const
    {
        try {
            CheckCopyFolder(watchFolder, copyFolder);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    static void DeleteEmptyDirectoriesIn(const std::string& folder)
    {
        if (folder.empty())
            return;
        try {
            Pal::IO::FileSystem::DeleteEmptyDirectories(folder);
        } catch (const std::exception&) {
            // Tried again in a minute.
        }
    }

    void RunPeriodicCleanup()
    {
        if (oldFileTimer.ElapsedSeconds() > 3600) {
            DeleteOldFiles();
            oldFileTimer.Restart();
        }
        if (emptyFolderTimer.ElapsedSeconds() <= 60)
            return;
        // Without a copy folder the watched folder is the user's own tree:
        // its empty folders are left alone.
        if (!copyFolder.empty() && IsCopyFolderApart()) {
            DeleteEmptyDirectoriesIn(watchFolder);
            DeleteEmptyDirectoriesIn(copyFolder);
        }
        emptyFolderTimer.Restart();
    }

    // A cheap request now and then, so the server keeps an idle session.
    void KeepSessionAlive()
    {
        if (sessionTimer.ElapsedSeconds() >= KeepAliveSeconds)
            AskServer([&] { return client->GetOverallStatus(); });
    }

    bool Run(const std::atomic<bool>& keepRunning, std::int64_t timeLimitSeconds)
    {
        // The folders may have come to be since the watcher was made.
        CheckCopyFolder(watchFolder, copyFolder);
        DeleteOldFiles();
        for (auto* timer : {&logTimer, &runTimer, &oldFileTimer, &emptyFolderTimer, &sessionTimer})
            timer->Restart();
        SingleWatcher watcher(watchFolder, clock.read);
        if (!keepRunning)
            return false;
        std::vector<std::string> names;
        do {
            OfferDueRetries(watcher);
            if (watcher.TakeChanges(&names))
                for (const auto& name : names)
                    HandleName(name, watcher);
            // Idle, the folder is looked at once a second.
            std::chrono::milliseconds wait(1000);
            const std::size_t queued = CountPendingTransfers(watcher, wait);
            LogPendingTransfers(queued);
            clock.wait(wait);
            if (queued == 0) {
                if (runTimer.ElapsedSeconds() > timeLimitSeconds)
                    return true;
                KeepSessionAlive();
                RunPeriodicCleanup();
            }
        } while (keepRunning);
        return false;
    }

    std::shared_ptr<IClient> client;
    std::string mountPoint;
    std::string relativeDirectory;
    boost::optional<Core::Types::Network::BandwidthBitsPerSecond> bandwidthLimit;
    std::string watchFolder;
    std::string copyFolder;
    boost::optional<std::int32_t> retentionDays;
    WatcherClock clock;
    Pal::Time::Stopwatch logTimer;
    Pal::Time::Stopwatch runTimer;
    Pal::Time::Stopwatch oldFileTimer;
    Pal::Time::Stopwatch emptyFolderTimer;
    // Since the last request to the server.
    Pal::Time::Stopwatch sessionTimer;
    // The wait before the running job's next status read.
    std::chrono::milliseconds statusDelay = FirstStatusDelay;
    int refusedStatusReads = 0; // in a row
    // What each job of this watcher uploads; the client's queue owns the
    // jobs.
    std::map<IUploadDownload*, SubmittedJob> submittedJobs;
    // Files whose last try failed, by name; kept from run to run.
    std::map<std::string, Retry> retries;
};

FolderWatcher::FolderWatcher(std::shared_ptr<IClient> client, const std::string& watchFolder,
                             const std::string& mountPoint, const std::string& relativeDirectory,
                             const boost::optional<Core::Types::Network::BandwidthBitsPerSecond>& bandwidthLimit,
                             const std::string& copyFolder, const boost::optional<std::int32_t>& retentionDays,
                             WatcherClock clock)
    : impl_(std::make_unique<Impl>())
{
    Pal::ThrowIfNull(client.get(), "client");
    CheckCopyFolder(watchFolder, copyFolder);
    impl_->client = std::move(client);
    impl_->mountPoint = mountPoint;
    impl_->relativeDirectory = relativeDirectory;
    impl_->bandwidthLimit = bandwidthLimit;
    impl_->watchFolder = watchFolder;
    impl_->copyFolder = copyFolder;
    impl_->retentionDays = retentionDays;
    impl_->clock = clock;
    for (auto* timer :
         {&impl_->logTimer, &impl_->runTimer, &impl_->oldFileTimer, &impl_->emptyFolderTimer, &impl_->sessionTimer})
        *timer = Pal::Time::Stopwatch(clock.read);
}

FolderWatcher::~FolderWatcher() = default;

std::shared_ptr<IClient> FolderWatcher::GetClient() const
{
    return impl_->client;
}

bool FolderWatcher::Run(const std::atomic<bool>& keepRunning, std::int64_t timeLimitSeconds)
{
    return impl_->Run(keepRunning, timeLimitSeconds);
}

} // namespace Veltrane::Engine
