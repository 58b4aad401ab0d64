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
#include "pal/text/string_utils.h"
#include "pal/threading/annotated_mutex.h"
#include "pal/time/date_time_base.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace Veltrane::Engine {

namespace {

using ChangeReceiver = std::function<void(const boost::filesystem::path& directory, const std::string& fileName,
                                           Pal::IO::FileChangeKind kind)>;

// Passes every change of a watched folder on: created and changed entries
// are offered, and a removal ends the watches of a sub-folder that went.
class UpdateListener : public Pal::IO::IFileWatchListener {
public:
    explicit UpdateListener(ChangeReceiver receive)
        : receive_(std::move(receive))
    {
    }

    void OnFileChange(std::int32_t, const boost::filesystem::path& directory, const std::string& fileName,
                      Pal::IO::FileChangeKind kind) override
    {
        receive_(directory, fileName, kind);
    }

private:
    ChangeReceiver receive_;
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

// A folder of the tree that has a watch of its own: a real folder (not a
// link), not hidden, whose name can be sent.
bool IsWatchedFolder(const boost::filesystem::path& path)
{
    boost::system::error_code error;
    if (boost::filesystem::symlink_status(path, error).type() != boost::filesystem::directory_file || error)
        return false;
    try {
        return !Pal::IO::FileSystem::IsHiddenEntry(path);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

struct SingleWatcher::Impl : std::enable_shared_from_this<SingleWatcher::Impl> {
    Impl(const std::string& folder, Pal::Time::SteadyClockReader readClock)
        : watcher(readClock)
        , folder(folder)
        , readClock(readClock)
    {
    }

    // The folder, or the sub-folder `relative` below it.
    boost::filesystem::path PathOf(const std::string& relative) const
    {
        return relative.empty() ? boost::filesystem::path(folder) : Pal::IO::Path::CombineToPath(folder, relative);
    }

    // A watch of the folder, or of the sub-folder `relative` below it.
    std::int32_t AddWatch(const std::string& relative)
    {
        auto self = shared_from_this();
        auto listener = std::make_unique<UpdateListener>(
            [self](const boost::filesystem::path& directory, const std::string& name, Pal::IO::FileChangeKind kind) {
                self->OnChange(directory, name, kind);
            });
        return watcher.AddWatch(PathOf(relative), std::move(listener), 1).GetId();
    }

    void SetupTheListener() { watchId = AddWatch(""); }

    // On the watching thread, inside a poll: the watches themselves change
    // after it.
    void OnChange(const boost::filesystem::path& directory, const std::string& fileName, Pal::IO::FileChangeKind kind)
    {
        const std::string name = RelativeToFolder(folder, (directory / fileName).string());
        if (kind == Pal::IO::FileChangeKind::Removed) {
            if (subFolderWatches.count(name) != 0)
                vanishedFolders.push_back(name);
            return;
        }
        // Editors' swap and lock files, and hidden folders: never offered,
        // as at the start. A hidden file renamed to a visible name comes
        // as a new name.
        if (Pal::IO::FileSystem::HasHiddenName(fileName))
            return;
        {
            Pal::Threading::LockGuard lock(mutex);
            pendingNames.insert(name);
        }
        if (subFolderWatches.count(name) == 0)
            appearedFolders.push_back(name);
    }

    // Queues the folders directly in `relative` ("" for the folder itself)
    // for watches of their own and, with `offer`, offers its entries that a
    // listing shows.
    void QueueSubFoldersOf(const std::string& relative, bool offer)
    {
        std::set<std::string> offered;
        Pal::IO::Detail::ForEachDirectoryEntry(PathOf(relative), [&](const boost::filesystem::path& entry) {
            const std::string name = Pal::IO::Path::Combine(relative, entry.filename().string());
            if (IsWatchedFolder(entry))
                appearedFolders.push_back(name);
            if (!offer || Pal::IO::FileSystem::IsSpecialFile(entry))
                return;
            try {
                if (!Pal::IO::FileSystem::IsHiddenEntry(entry))
                    offered.insert(name);
            } catch (const std::exception&) {
                // A name no listing shows could not be sent.
            }
        });
        Pal::Threading::LockGuard lock(mutex);
        pendingNames.insert(offered.begin(), offered.end());
    }

    // Follows the tree's folders after a poll: the watches of folders that
    // went end, folders that appeared get watches of their own, and, with
    // `offer`, what such a folder already holds is offered, since its
    // watch's first scan only notes it. A new folder's watch has scanned
    // once before its entries are read, so nothing made in it meanwhile is
    // missed; one level at a time, down the new tree.
    void FollowSubFolders(bool offer)
    {
        while (!vanishedFolders.empty() || !appearedFolders.empty()) {
            for (const std::string& name : std::exchange(vanishedFolders, {})) {
                const std::string below = name + "/";
                for (auto watch = subFolderWatches.begin(); watch != subFolderWatches.end();) {
                    if (watch->first == name || Pal::StringUtils::StartsWith(watch->first, below)) {
                        watcher.RemoveWatch(Pal::IO::FileWatchIdentifier(watch->second));
                        watch = subFolderWatches.erase(watch);
                    } else {
                        ++watch;
                    }
                }
            }
            std::vector<std::string> added;
            for (const std::string& name : std::exchange(appearedFolders, {})) {
                if (subFolderWatches.count(name) != 0 || !IsWatchedFolder(PathOf(name)))
                    continue;
                subFolderWatches[name] = AddWatch(name);
                added.push_back(name);
            }
            if (added.empty())
                continue;
            watcher.Poll();
            for (const std::string& name : added)
                QueueSubFoldersOf(name, offer);
        }
    }

    void WatchLoop()
    {
        bool announced = false;
        try {
            SetupTheListener();
            // The first poll notes what is there; from then on every new
            // entry is reported, so seeding after it misses nothing. The
            // same holds for the watch of each sub-folder.
            bool treeFollowed = Pal::IO::FileSystem::IsDirectory(folder);
            watcher.Poll();
            if (treeFollowed)
                QueueSubFoldersOf("", false);
            FollowSubFolders(false);
            watching.set_value();
            announced = true;
            while (running) {
                // Real time, whatever clock the settling reads.
                const auto pollStart = std::chrono::steady_clock::now();
                // A folder that was missing is watched as it is once it
                // exists, its sub-folders too.
                const bool existed = treeFollowed || Pal::IO::FileSystem::IsDirectory(folder);
                watcher.Poll();
                if (!treeFollowed && existed) {
                    QueueSubFoldersOf("", false);
                    treeFollowed = true;
                }
                FollowSubFolders(true);
                std::this_thread::sleep_for(PauseAfterPoll(std::chrono::steady_clock::now() - pollStart));
            }
        } catch (const std::exception& e) {
            if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info))
                Pal::Diagnostics::Trace(
                    Pal::Diagnostics::TraceLevel::Info, std::string("Error in folder watcher: ") + e.what());
        }
        if (!announced)
            watching.set_value();
    }

    void ScanExistingEntries()
    {
        std::set<std::string> names;
        CollectEntriesBelow(folder, names);
        Pal::Threading::LockGuard lock(mutex);
        pendingNames.insert(names.begin(), names.end());
    }

    // What a recursive listing shows (no hidden entries or special files;
    // links to folders are not entered), except that a name with a
    // character no listing shows fails only itself and what lies below it:
    // such a file could not be sent anyway, and the rest of the tree still
    // is. Nor is a hidden folder entered: it has no watch, so what it holds
    // is never offered, at the start or later.
    void CollectEntriesBelow(const boost::filesystem::path& directory, std::set<std::string>& names)
    {
        Pal::IO::Detail::ForEachDirectoryEntry(directory, [&](const boost::filesystem::path& path) {
            if (Pal::IO::FileSystem::IsSpecialFile(path))
                return;
            bool hidden = false;
            try {
                hidden = Pal::IO::FileSystem::IsHiddenEntry(path);
            } catch (const std::exception& e) {
                if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info))
                    Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Info,
                        "Not offered, its name is not safe to send: \"" + path.string() + "\": " + e.what());
                return;
            }
            if (hidden)
                return;
            std::string name = RelativeToFolder(folder, path.string());
            if (!name.empty())
                names.insert(std::move(name));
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

    // Used on the watching thread only, but for the removal of the watches.
    Pal::IO::FileWatcher watcher;
    // Written by the watching thread before `watching` is set.
    std::int32_t watchId = -1;
    // Used on the watching thread only, and by the stop after it ended: the
    // watch of each sub-folder, by its name relative to the folder, and the
    // folders that the last poll saw come or go.
    std::map<std::string, std::int32_t> subFolderWatches;
    std::vector<std::string> appearedFolders;
    std::vector<std::string> vanishedFolders;
    std::atomic<bool> running{false};
    const std::string folder;
    const Pal::Time::SteadyClockReader readClock;
    // Set once the thread watches the folder, or has given up.
    std::promise<void> watching;

    Pal::Threading::Mutex mutex;
    std::set<std::string> pendingNames GUARDED_BY(mutex);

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
    // Each watch holds a listener, whose function holds the state.
    std::vector<std::int32_t> watches;
    if (impl_->watchId != -1)
        watches.push_back(impl_->watchId);
    for (const auto& [name, id] : impl_->subFolderWatches)
        watches.push_back(id);
    for (const std::int32_t id : watches) {
        try {
            impl_->watcher.RemoveWatch(Pal::IO::FileWatchIdentifier(id));
        } catch (const std::exception& e) {
            if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
                Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning,
                    std::string("Removing the folder watch failed: ") + e.what());
        }
    }
    impl_->watchId = -1;
    impl_->subFolderWatches.clear();
}

// Twenty times what the poll took, so that the polls of a large tree take
// about a twentieth of a processor; at least a tenth of a second, so that an
// idle watch lets the processor rest, and at most a fifth of the settle
// time, so that a new file is still offered within about the settle time.
std::chrono::steady_clock::duration SingleWatcher::PauseAfterPoll(std::chrono::steady_clock::duration poll)
{
    const std::chrono::steady_clock::duration shortest = std::chrono::milliseconds(100);
    const std::chrono::steady_clock::duration longest =
        std::chrono::duration_cast<std::chrono::milliseconds>(SettleTime) / 5;
    return std::clamp(poll * 20, shortest, longest);
}

void SingleWatcher::Offer(const std::string& name)
{
    if (name.empty())
        return;
    Pal::Threading::LockGuard lock(impl_->mutex);
    impl_->pendingNames.insert(name);
}

bool SingleWatcher::TakeChanges(std::vector<std::string>* result)
{
    Pal::ThrowIfNull(result, "result");
    result->clear();
    std::set<std::string> taken;
    {
        Pal::Threading::LockGuard lock(impl_->mutex);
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
        Pal::Threading::LockGuard lock(impl_->mutex);
        impl_->pendingNames.insert(kept.begin(), kept.end());
    }
    return !result->empty();
}

} // namespace Veltrane::Engine
