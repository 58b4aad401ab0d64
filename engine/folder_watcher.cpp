#include "engine/folder_watcher.h"

#include "core/client/control_channel_offline_exception.h"
#include "core/common/channel/transfer_status_record.h"
#include "core/types/io/last_write_time.h"
#include "core/types/io/part_file.h"
#include "core/types/job/upload_data.h"
#include "engine/single_watcher.h"
#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/io/directory_listing.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "pal/io/path.h"
#include "pal/network/ssl_stream_exception.h"
#include "pal/text/string_utils.h"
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

void TraceInformation(const std::string& text)
{
    if (Pal::Diagnostics::IsTraceEnabled(3))
        Pal::Diagnostics::Trace(3, text);
}

// How a started job stands in its client's status.
enum class JobOutcome { Running, Completed, Aborted };

JobOutcome OutcomeOf(IUploadDownload& job, const Core::Common::Channel::OverallStatus& status)
{
    // After a reconnection the session no longer knows the transfer: it
    // will never finish there.
    if (!job.IsActiveInCurrentSession())
        return JobOutcome::Aborted;
    const auto* record = status.GetTransferStatus();
    if (record == nullptr || record->transferID != *job.GetTransferID() || !record->IsFinished())
        return JobOutcome::Running;
    return record->transferState == Core::Common::Channel::TransferState::Completed ? JobOutcome::Completed
                                                                                     : JobOutcome::Aborted;
}

} // namespace

struct FolderWatcher::Impl {
    // Handles one taken name: uploads it when the server's copy differs,
    // else treats it as done. A name the server will not compare (it
    // refuses the path) is passed over, so it never holds up the names
    // after it; the next run offers it again.
    void HandleName(const std::string& name)
    {
        if (Core::Types::IO::PartFile::HasSuffix(name))
            return;
        std::vector<Core::Types::IO::AbsoluteFileInformation> differing;
        try {
            differing = client->ResolveFileDifferences(watchFolder, {name}, mountPoint, relativeDirectory);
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
        else
            CopyFile(name);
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
                submittedJobs[queued] = name;
        } catch (const std::exception& e) {
            TraceInformation(std::string("Failure submitting upload job: ") + e.what());
        }
    }

    // One step of the queue: starts the first job, or polls the running
    // one and finishes it. Returns the number of queued jobs; `moved` tells
    // whether a job started or ended.
    std::size_t CountPendingTransfers(bool& moved)
    {
        IUploadDownload* job = nullptr;
        if (client->TryGetFirstJob(&job) && job != nullptr) {
            if (!job->IsStarted()) {
                StartJob(job);
                moved = true;
            } else {
                const auto status = client->GetOverallStatus();
                if (!status)
                    Pal::ThrowRuntimeException("Lost connection to server.");
                const JobOutcome outcome = OutcomeOf(*job, *status);
                if (outcome != JobOutcome::Running) {
                    FinishJob(job, outcome == JobOutcome::Completed);
                    moved = true;
                }
            }
        }
        return client->GetJobCount();
    }

    // A job that cannot start is dropped, so it never holds up the jobs
    // behind it; a lost connection ends the run instead.
    void StartJob(IUploadDownload* job)
    {
        try {
            job->Start();
        } catch (const Pal::Network::SslStreamException&) {
            throw;
        } catch (const Core::Client::ControlChannelOfflineException&) {
            throw;
        } catch (const std::exception& e) {
            const auto record = submittedJobs.find(job);
            const std::string name = record != submittedJobs.end() ? record->second : std::string();
            TraceInformation("Failure starting upload job of \"" + name + "\": " + e.what());
            if (record != submittedJobs.end())
                submittedJobs.erase(record);
            client->RemoveJob(job);
        }
    }

    // Only a completed upload lets the file go to the copy folder; an
    // aborted one leaves it where it is and is queued again.
    void FinishJob(IUploadDownload* job, bool completed)
    {
        const auto record = submittedJobs.find(job);
        boost::optional<std::string> name;
        if (record != submittedJobs.end())
            name = record->second;
        if (completed && name)
            CopyFile(*name);
        if (record != submittedJobs.end())
            submittedJobs.erase(record);
        client->RemoveJob(job);
        if (!completed && name)
            HandleName(*name);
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

    bool HasCopyFolder() const
    {
        return !copyFolder.empty() && !Pal::StringUtils::EqualsIgnoreCase(copyFolder, watchFolder);
    }

    // Moves a handled file into the copy folder, where its retention
    // counts from now.
    void CopyFile(const std::string& name)
    {
        if (!HasCopyFolder())
            return;
        Pal::IO::FileSystem::MakeDirectory(copyFolder, boost::none);
        const auto source = Pal::IO::Path::CombineToPath(watchFolder, name);
        const auto target = Pal::IO::Path::CombineToPath(copyFolder, name);
        Pal::IO::FileSystem::MakeDirectory(target.parent_path(), boost::none);
        if (!Pal::IO::FileSystem::Move(source, target) && !Pal::IO::FileSystem::CopyFile(source, target))
            Pal::ThrowRuntimeException("Could not copy file.");
        if (Pal::IO::FileSystem::IsFile(target))
            Pal::IO::FileSystem::DeleteFile(source);
        Pal::IO::FileSystem::SetLastWriteTime(target, Pal::Time::UtcDateTime::Now());
    }

    void DeleteOldFiles()
    {
        if (!HasCopyFolder() || !retentionDays)
            return;
        try {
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
        if (HasCopyFolder()) {
            DeleteEmptyDirectoriesIn(watchFolder);
            DeleteEmptyDirectoriesIn(copyFolder);
        }
        emptyFolderTimer.Restart();
    }

    bool Run(const std::atomic<bool>& keepRunning, std::int64_t timeLimitSeconds)
    {
        DeleteOldFiles();
        for (auto* timer : {&logTimer, &runTimer, &oldFileTimer, &emptyFolderTimer})
            timer->Restart();
        SingleWatcher watcher(watchFolder, readClock);
        if (!keepRunning)
            return false;
        std::vector<std::string> names;
        do {
            if (watcher.TakeChanges(&names))
                for (const auto& name : names)
                    HandleName(name);
            bool moved = false;
            const std::size_t queued = CountPendingTransfers(moved);
            LogPendingTransfers(queued);
            // The status is read about once a second while a job runs.
            std::this_thread::sleep_for(moved ? std::chrono::milliseconds(1) : std::chrono::milliseconds(1000));
            if (queued == 0) {
                if (runTimer.ElapsedSeconds() > timeLimitSeconds)
                    return true;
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
    Pal::Time::SteadyClockReader readClock;
    Pal::Time::Stopwatch logTimer;
    Pal::Time::Stopwatch runTimer;
    Pal::Time::Stopwatch oldFileTimer;
    Pal::Time::Stopwatch emptyFolderTimer;
    // The name each job of this watcher uploads; the client's queue owns
    // the jobs.
    std::map<IUploadDownload*, std::string> submittedJobs;
};

FolderWatcher::FolderWatcher(std::shared_ptr<IClient> client, const std::string& watchFolder,
                             const std::string& mountPoint, const std::string& relativeDirectory,
                             const boost::optional<Core::Types::Network::BandwidthBitsPerSecond>& bandwidthLimit,
                             const std::string& copyFolder, const boost::optional<std::int32_t>& retentionDays,
                             Pal::Time::SteadyClockReader readClock)
    : impl_(std::make_unique<Impl>())
{
    Pal::ThrowIfNull(client.get(), "client");
    impl_->client = std::move(client);
    impl_->mountPoint = mountPoint;
    impl_->relativeDirectory = relativeDirectory;
    impl_->bandwidthLimit = bandwidthLimit;
    impl_->watchFolder = watchFolder;
    impl_->copyFolder = copyFolder;
    impl_->retentionDays = retentionDays;
    impl_->readClock = readClock;
    for (auto* timer : {&impl_->logTimer, &impl_->runTimer, &impl_->oldFileTimer, &impl_->emptyFolderTimer})
        *timer = Pal::Time::Stopwatch(readClock);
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
