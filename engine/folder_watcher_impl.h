#pragma once

// The state of a FolderWatcher, shared by the files that implement its
// parts. Not for users of the watcher.

#include "core/client/control_channel_offline_exception.h"
#include "core/common/channel/overall_status.h"
#include "core/types/job/upload_download.h"
#include "engine/file_state.h"
#include "engine/folder_watcher.h"
#include "engine/single_watcher.h"
#include "pal/time/stopwatch.h"

#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Veltrane::Engine {

struct FolderWatcher::Impl {
    using IUploadDownload = Core::Types::Job::IUploadDownload;
    using Clock = std::chrono::steady_clock;

    // The first status read after a start, and the most a running job waits
    // between two; each wait doubles the last. A small file is done within the
    // first few milliseconds' reads, a large one is asked about once a second.
    static constexpr std::chrono::milliseconds FirstStatusDelay{4};
    static constexpr std::chrono::milliseconds LongestStatusDelay{1000};

    // How a started job stands in its client's status, and why it ended when
    // it did not complete.
    struct JobOutcome {
        enum { Running, Completed, Aborted } state = Running;
        std::string cause;
    };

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

    // What the watcher passes over, at level 3.
    static void TraceInformation(const std::string& text);

    // The run loop and the name comparison (folder_watcher.cpp).
    bool Run(const std::atomic<bool>& keepRunning, std::int64_t timeLimitSeconds);
    void HandleName(const std::string& name, SingleWatcher& watcher);
    void LogPendingTransfers(std::size_t count);
    void KeepSessionAlive();
    void ReturnFreedMemory();

    // The upload jobs (watcher_jobs.cpp).
    static JobOutcome OutcomeOf(IUploadDownload& job, const Core::Common::Channel::OverallStatus& status);
    void SubmitUpload(const std::string& name, const boost::filesystem::path& source);
    std::size_t CountPendingTransfers(SingleWatcher& watcher, std::chrono::milliseconds& wait);
    void StartJob(IUploadDownload* job);
    std::chrono::milliseconds PollStartedJob(IUploadDownload* job, SingleWatcher& watcher);
    bool TryReadStatus(boost::optional<Core::Common::Channel::OverallStatus>& status);
    void FinishJob(IUploadDownload* job, const JobOutcome& outcome, SingleWatcher& watcher);

    // The files to be tried again (watcher_retries.cpp).
    void TryAgainLater(const std::string& name);
    void OfferDueRetries(SingleWatcher& watcher);

    // The copy folder's housekeeping (copy_folder.cpp).
    static void CheckCopyFolder(const std::string& watchFolder, const std::string& copyFolder);
    void HandledFile(const std::string& name);
    void CopyFile(const std::string& name);
    void DeleteOldFiles();
    bool IsCopyFolderApart() const;
    void RunPeriodicCleanup();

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
    // Since the last cycle with a queued job, and whether there was one
    // since memory was last given back.
    Pal::Time::Stopwatch jobTimer;
    bool jobsSinceMemoryReturned = false;
    // The wait before the running job's next status read.
    std::chrono::milliseconds statusDelay = FirstStatusDelay;
    int refusedStatusReads = 0; // in a row
    // What each job of this watcher uploads; the client's queue owns the
    // jobs.
    std::map<IUploadDownload*, SubmittedJob> submittedJobs;
    // Files whose last try failed, by name; kept from run to run.
    std::map<std::string, Retry> retries;
};

} // namespace Veltrane::Engine
