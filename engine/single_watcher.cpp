#include "engine/single_watcher.h"

#include "engine/file_state.h"
#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/io/directory_entries.h"
#include "pal/io/directory_listing.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "pal/io/file_watcher.h"
#include "pal/io/path.h"
#include "pal/time/date_time_base.h"

#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>

namespace Veltrane::Engine {

namespace {

using NameReceiver = std::function<void(const boost::filesystem::path& directory, const std::string& fileName)>;

// Passes the names of created and changed entries on; removals mean
// nothing to an uploader.
class UpdateListener : public Pal::IO::IFileWatchListener {
public:
    explicit UpdateListener(NameReceiver receive)
        : receive_(std::move(receive))
    {
    }

    void OnFileChange(std::int32_t, const boost::filesystem::path& directory, const std::string& fileName,
                      Pal::IO::FileChangeKind kind) override
    {
        if (kind != Pal::IO::FileChangeKind::Removed)
            receive_(directory, fileName);
    }

private:
    NameReceiver receive_;
};

// The path relative to the folder when it lies below it: the folder's text
// comes off the front only, so a folder name that recurs inside a file name
// stays.
std::string RelativeToFolder(const std::string& folder, const std::string& path)
{
    std::string name = path.compare(0, folder.size(), folder) == 0 ? path.substr(folder.size()) : path;
    while (!name.empty() && name.front() == '/')
        name.erase(0, 1);
    return name;
}

struct Observation {
    FileState state;
    std::chrono::steady_clock::time_point since;
};

} // namespace

struct SingleWatcher::Impl : std::enable_shared_from_this<SingleWatcher::Impl> {
    Impl(const std::string& folder, Pal::Time::SteadyClockReader readClock)
        : watcher(readClock)
        , folder(folder)
        , readClock(readClock)
    {
    }

    void SetupTheListener()
    {
        auto self = shared_from_this();
        auto listener = std::make_unique<UpdateListener>([self](const boost::filesystem::path&, const std::string& name) {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->pendingNames.insert(name);
        });
        watchId = watcher.AddWatch(folder, std::move(listener), 1).GetId();
    }

    void WatchLoop()
    {
        bool announced = false;
        try {
            SetupTheListener();
            // The first poll notes what is there; from then on every new
            // entry is reported, so seeding after it misses nothing.
            watcher.Poll();
            watching.set_value();
            announced = true;
            while (running) {
                watcher.Poll();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } catch (const std::exception& e) {
            if (Pal::Diagnostics::IsTraceEnabled(3))
                Pal::Diagnostics::Trace(3, std::string("Error in folder watcher: ") + e.what());
        }
        if (!announced)
            watching.set_value();
    }

    void ScanExistingEntries()
    {
        std::set<std::string> names;
        CollectEntriesBelow(folder, names);
        std::lock_guard<std::mutex> lock(mutex);
        pendingNames.insert(names.begin(), names.end());
    }

    // What a recursive listing shows (no hidden entries or special files;
    // links to folders are not entered), except that a name with a
    // character no listing shows fails only itself and what lies below it:
    // such a file could not be sent anyway, and the rest of the tree still
    // is.
    void CollectEntriesBelow(const boost::filesystem::path& directory, std::set<std::string>& names)
    {
        Pal::IO::Detail::ForEachDirectoryEntry(directory, [&](const boost::filesystem::path& path) {
            if (Pal::IO::FileSystem::IsSpecialFile(path))
                return;
            bool hidden = false;
            try {
                hidden = Pal::IO::FileSystem::IsHiddenEntry(path);
            } catch (const std::exception& e) {
                if (Pal::Diagnostics::IsTraceEnabled(3))
                    Pal::Diagnostics::Trace(3, "Not offered, its name is not safe to send: \"" +
                                                   path.string() + "\": " + e.what());
                return;
            }
            if (!hidden) {
                std::string name = RelativeToFolder(folder, path.string());
                if (!name.empty())
                    names.insert(std::move(name));
            }
            boost::system::error_code error;
            if (boost::filesystem::symlink_status(path, error).type() == boost::filesystem::directory_file && !error)
                CollectEntriesBelow(path, names);
        });
    }

    // Whether the file is complete by now: unchanged for the settle time
    // (readable, and closed by every writer, is asked first). Records what
    // it sees for the next look.
    bool HasSettled(const std::string& name, const boost::filesystem::path& path)
    {
        const FileState state = FileState::Of(path);
        const auto now = readClock();
        const auto seen = observed.find(name);
        if (seen == observed.end() || seen->second.state != state) {
            observed[name] = Observation{state, now};
            return false;
        }
        if (now - seen->second.since < SettleTime)
            return false;
        observed.erase(seen);
        return true;
    }

    // Used on the watching thread only, but for the removal of the watch.
    Pal::IO::FileWatcher watcher;
    // Written by the watching thread before `watching` is set.
    std::int32_t watchId = -1;
    std::atomic<bool> running{false};
    const std::string folder;
    const Pal::Time::SteadyClockReader readClock;
    // Set once the thread watches the folder, or has given up.
    std::promise<void> watching;

    std::mutex mutex;
    std::set<std::string> pendingNames; // guarded by mutex

    // Used by the taking thread only.
    std::map<std::string, Observation> observed;
};

SingleWatcher::SingleWatcher(const std::string& folder, Pal::Time::SteadyClockReader readClock)
    : impl_(std::make_shared<Impl>(folder, readClock))
{
    auto watching = impl_->watching.get_future();
    impl_->running = true;
    thread_ = std::thread([impl = impl_]() { impl->WatchLoop(); });
    try {
        watching.wait();
        impl_->ScanExistingEntries();
    } catch (...) {
        Stop();
        throw;
    }
}

SingleWatcher::~SingleWatcher()
{
    Stop();
}

void SingleWatcher::Stop() noexcept
{
    impl_->running = false;
    if (thread_.joinable())
        thread_.join();
    // The watch holds the listener, whose function holds the state.
    if (impl_->watchId != -1) {
        try {
            impl_->watcher.RemoveWatch(Pal::IO::FileWatchIdentifier(impl_->watchId));
        } catch (const std::exception& e) {
            if (Pal::Diagnostics::IsTraceEnabled(2))
                Pal::Diagnostics::Trace(2, std::string("Removing the folder watch failed: ") + e.what());
        }
        impl_->watchId = -1;
    }
}

void SingleWatcher::Offer(const std::string& name)
{
    if (name.empty())
        return;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->pendingNames.insert(name);
}

bool SingleWatcher::TakeChanges(std::vector<std::string>* result)
{
    Pal::ThrowIfNull(result, "result");
    result->clear();
    std::set<std::string> taken;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        taken.swap(impl_->pendingNames);
    }
    if (taken.empty())
        return false;

    std::set<std::string> kept;
    for (const auto& name : taken) {
        const auto path = Pal::IO::Path::CombineToPath(impl_->folder, name);
        if (Pal::IO::FileSystem::IsDirectory(path)) {
            impl_->observed.erase(name);
            continue;
        }
        if (Pal::IO::FileSystem::IsFileAccessible(path) && impl_->HasSettled(name, path))
            result->push_back(name);
        else if (!name.empty())
            kept.insert(name);
    }
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->pendingNames.insert(kept.begin(), kept.end());
    }
    return !result->empty();
}

} // namespace Veltrane::Engine
