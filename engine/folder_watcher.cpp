#include "engine/folder_watcher.h"

#include "core/types/io/part_file.h"
#include "engine/folder_watcher_impl.h"
#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/io/file_system.h"
#include "pal/io/path.h"
#include "pal/system/system_info.h"

#include <thread>
#include <vector>

namespace Veltrane::Engine {

namespace {

// A silent control connection is dropped by the server after a minute.
constexpr std::int64_t KeepAliveSeconds = 30;
// The transport frees a closed data connection's buffers a second or two
// after the close; by this time after the last job all of them are.
constexpr std::int64_t ReturnMemorySeconds = 10;

} // namespace

void SleepOnSteadyClock(std::chrono::milliseconds wait)
{
    std::this_thread::sleep_for(wait);
}

void FolderWatcher::Impl::TraceInformation(const std::string& text)
{
    if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info))
        Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Info, text);
}

// Handles one taken name: uploads it when the server's copy differs,
// else treats it as done. A name the server will not compare (it
// refuses the path) is passed over, so it never holds up the names
// after it; the next run offers it again. A name waiting for its next
// try comes back when that is due.
void FolderWatcher::Impl::HandleName(const std::string& name, SingleWatcher& watcher)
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

void FolderWatcher::Impl::LogPendingTransfers(std::size_t count)
{
    if (logTimer.ElapsedSeconds() < 60)
        return;
    if (count > 0 && Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info)) {
        const auto serverID = client->GetVeltraneID();
        Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Info,
            std::to_string(count)
                + " pending transfers to VeltraneID: " + (serverID ? serverID->GetValue().ToString() : std::string()));
    }
    logTimer.Restart();
}

// A cheap request now and then, so the server keeps an idle session.
void FolderWatcher::Impl::KeepSessionAlive()
{
    if (sessionTimer.ElapsedSeconds() >= KeepAliveSeconds)
        AskServer([&] { return client->GetOverallStatus(); });
}

// A run of jobs frees much memory between blocks still in use (each
// upload's data connection has buffers of a few hundred kilobytes), which
// the allocator would keep for as long as the watch goes on: once the run
// has been idle for a while after its jobs, it goes back to the system.
void FolderWatcher::Impl::ReturnFreedMemory()
{
    if (!jobsSinceMemoryReturned || jobTimer.ElapsedSeconds() < ReturnMemorySeconds)
        return;
    jobsSinceMemoryReturned = false;
    Pal::System::Process::ReturnFreeMemory();
}

bool FolderWatcher::Impl::Run(const std::atomic<bool>& keepRunning, std::int64_t timeLimitSeconds)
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
            ReturnFreedMemory();
        } else {
            jobsSinceMemoryReturned = true;
            jobTimer.Restart();
        }
    } while (keepRunning);
    return false;
}

FolderWatcher::FolderWatcher(std::shared_ptr<IClient> client, const std::string& watchFolder,
                             const std::string& mountPoint, const std::string& relativeDirectory,
                             const boost::optional<Core::Types::Network::BandwidthBitsPerSecond>& bandwidthLimit,
                             const std::string& copyFolder, const boost::optional<std::int32_t>& retentionDays,
                             WatcherClock clock)
    : impl_(std::make_unique<Impl>())
{
    Pal::ThrowIfNull(client.get(), "client");
    Impl::CheckCopyFolder(watchFolder, copyFolder);
    impl_->client = std::move(client);
    impl_->mountPoint = mountPoint;
    impl_->relativeDirectory = relativeDirectory;
    impl_->bandwidthLimit = bandwidthLimit;
    impl_->watchFolder = watchFolder;
    impl_->copyFolder = copyFolder;
    impl_->retentionDays = retentionDays;
    impl_->clock = clock;
    for (auto* timer : {&impl_->logTimer, &impl_->runTimer, &impl_->oldFileTimer, &impl_->emptyFolderTimer,
                        &impl_->sessionTimer, &impl_->jobTimer})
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
