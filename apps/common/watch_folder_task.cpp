/*
 * Runs upload cycles on a background thread until the owning object is destroyed. Run repeats
 * RunCycle, which builds a host, logs in and runs a watcher; the settings carry the connection ID
 * from one cycle to the next. The owner and the thread share the atomic flag keepRunning, which
 * the destructor clears before it joins.
 */
#include "apps/common/watch_folder_task.h"

#include "apps/common/client_engine_host.h"
#include "apps/common/scoped_folder_watcher.h"
#include "core/types/configuration/client_type.h"
#include "pal/diagnostics/trace.h"

#include <atomic>
#include <chrono>
#include <exception>

namespace Veltrane::Applications::Common::FolderWatching {

namespace {

// The watch-folder task logs in as client type 0.
constexpr auto TaskClientType = static_cast<Core::Types::Configuration::ClientType>(0);
constexpr std::int64_t ControlTimeoutSeconds = 60;

void TraceNormal(const std::string& text)
{
    if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info))
        Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Info, text);
}

} // namespace

struct WatchFolderTask::Impl {
    explicit Impl(const WatchFolderSettings& settings) : settings(settings) {}

    // The inner handler turns a failed cycle into a retry. The outer one covers the rest of the
    // loop, since an exception leaving a thread's function ends the process.
    void Run()
    {
        try {
            while (keepRunning.load()) {
                // Stays false when the cycle throws, so a failure leads to the pause; only a true
                // result starts the next cycle at once.
                bool idleEnd = false;
                try {
                    idleEnd = RunCycle();
                } catch (const std::exception& e) {
                    TraceNormal(std::string("Failed to sync items: ") + e.what());
                }
                if (!keepRunning.load())
                    return;
                if (!idleEnd)
                    Pause();
            }
        } catch (const std::exception& e) {
            TraceNormal(std::string("Error in WatchFolderTask: ") + e.what());
        }
    }

    // True when the watcher ended at an idle moment after its time limit.
    bool RunCycle()
    {
        // The order of these locals matters: they are destroyed in reverse, so the watcher goes
        // back to the engine first, and the host releases the client last.
        ClientEngineHost host(settings.applicationID, settings.simulatedIO, Core::Types::IO::ChannelType::Udp,
                              settings.socketBufferSize, settings.maximumUdpSegmentSize, ControlTimeoutSeconds);
        const std::shared_ptr<Engine::IClient> client = host.GetClient();
        LogIn(*client);
        ScopedFolderWatcher watcher(host.GetEngine(), client, settings.watchFolder, settings.mountPoint,
                                    settings.relativeDirectory, settings.bandwidthLimit, settings.copyFolder,
                                    settings.retentionDays);
        // The watcher gets the flag itself, so a stop reaches it while it runs.
        return watcher.Get().Run(keepRunning, settings.cycleTimeLimitSeconds);
    }

    void LogIn(Engine::IClient& client)
    {
        if (!settings.connectionID) {
            client.Open(settings.hostName, settings.userName, settings.password, settings.channelType,
                        TaskClientType);
            // Without an ID from the server the setting stays empty, and the next cycle logs in by
            // password again.
            if (const auto connectionID = client.GetConnectionID())
                settings.connectionID = connectionID;
            return;
        }
        // A failure is passed on in either case, so the next attempt waits for the pause. With an
        // empty password the ID is kept and tried again, as there is nothing else to log in with.
        try {
            client.OpenByConnectionID(settings.hostName, settings.userName, *settings.connectionID,
                                      settings.channelType, TaskClientType);
        } catch (const std::exception&) {
            // The server may have forgotten the ID; the password still works.
            if (!settings.password.empty())
                settings.connectionID = boost::none;
            throw;
        }
    }

    void Pause()
    {
        // Sleeps in steps of one second to notice a stop early: a pause of 10 is up to ten sleeps,
        // and zero or less is none.
        for (int second = 0; second < settings.pauseSeconds && keepRunning.load(); ++second)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }

    std::atomic<bool> keepRunning{false};
    // Only the task's thread touches these once it runs.
    WatchFolderSettings settings;
};

WatchFolderTask::WatchFolderTask(const WatchFolderSettings& settings)
    : impl_(std::make_shared<Impl>(settings))
{
    Start();
}

WatchFolderTask::~WatchFolderTask()
{
    // Must come before the join, which would otherwise wait for a loop that has no reason to end.
    impl_->keepRunning.exchange(false);
    try {
        if (thread_.joinable())
            thread_.join();
    } catch (const std::exception& e) {
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning,
                std::string("Failed to stop the watch-folder task: ") + e.what());
    }
}

void WatchFolderTask::Start()
{
    // Set before the thread exists; a thread that read false first would return without a single
    // cycle.
    impl_->keepRunning.exchange(true);
    thread_ = std::thread([impl = impl_] { impl->Run(); });
}

} // namespace Veltrane::Applications::Common::FolderWatching
