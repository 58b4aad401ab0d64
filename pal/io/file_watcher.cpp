/*
 * Finds changes in folders by comparing listings, with no notification from the system.
 * FileWatcher checks the calling thread and forwards to FileWatcherGeneric, whose PollAll passes
 * each watch to ScanWatch. That decides whether a listing is due, takes a new snapshot, reports
 * the differences to the listener and only then replaces the old snapshot. One mutex guards the
 * list of watches and stays locked through a whole poll, so adding or removing a watch waits for
 * it.
 */
#include "pal/io/file_watcher.h"

#include "pal/diagnostics/exception.h"
#include "pal/io/directory_entries.h"
#include "pal/io/file_system.h"
#include "pal/io/path.h"
#include "pal/threading/annotated_mutex.h"
#include "pal/time/stopwatch.h"

#include <sys/stat.h>

#include <algorithm>
#include <list>
#include <map>

namespace fs = boost::filesystem;

namespace Pal::IO {

FileWatchIdentifier::FileWatchIdentifier(std::int32_t id)
    : id_(id)
{
    if (id < 0)
        Pal::ThrowRuntimeException("Invalid identifier");
}

namespace Detail {
namespace {

constexpr std::int64_t FullRescanSeconds = 60;

// A modification time in nanoseconds since the epoch, -1 when unreadable.
// Whole seconds would hide a second change within the same second.
std::int64_t ModificationTimeOf(const fs::path& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return -1;
    // The cast comes before the multiplication, so the product is computed in 64 bits: 5 s and 7
    // ns give 5000000007.
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// Full path text to modification time. Names compare byte for byte: "A.TXT"
// and "a.txt" are two files here.
using Snapshot = std::map<std::string, std::int64_t>;

struct FileWatchEntry {
    FileWatchEntry(const fs::path& directory, std::unique_ptr<IFileWatchListener> listener, std::int32_t id,
                   Pal::Time::SteadyClockReader readClock)
        : directory(directory)
        , listener(std::move(listener))
        , id(id)
        , sinceFullScan(Pal::Time::Stopwatch::StartNew(readClock))
    {
    }

    fs::path directory;
    std::unique_ptr<IFileWatchListener> listener;
    std::int32_t id;
    Snapshot snapshot;
    // Starts at 0, which differs from any usual folder time and from the -1 of a failed read, so
    // the first scan makes a listing at once.
    std::int64_t directoryTime = 0; // the folder's own time at the last scan
    Pal::Time::Stopwatch sinceFullScan;
    // An empty snapshot cannot stand for "none yet": a folder first seen empty must still report
    // its first file as created.
    bool hasSnapshot = false;
};

Snapshot TakeSnapshot(const fs::path& directory)
{
    Snapshot snapshot;
    ForEachDirectoryEntry(directory, [&](const fs::path& path) {
        // The special-file test follows links. A dangling link is not special, so it is recorded,
        // with the time -1.
        if (Pal::IO::Path::IsDotDirectory(path.native()) || Pal::IO::FileSystem::IsSpecialFile(path))
            return;
        snapshot.emplace(path.native(), ModificationTimeOf(path));
    });
    return snapshot;
}

void Report(FileWatchEntry& entry, const std::string& key, FileChangeKind kind)
{
    entry.listener->OnFileChange(entry.id, entry.directory, Pal::IO::Path::GetFileName(key), kind);
}

// Removed first, then created, then modified; each kind in key order.
void ReportDifferences(FileWatchEntry& entry, const Snapshot& now)
{
    const Snapshot& before = entry.snapshot;
    // A rename within the folder shows up as the old name removed and the new one created, since
    // only names are matched.
    for (const auto& [key, time] : before)
        if (now.count(key) == 0)
            Report(entry, key, FileChangeKind::Removed);
    for (const auto& [key, time] : now)
        if (before.count(key) == 0)
            Report(entry, key, FileChangeKind::Created);
    for (const auto& [key, time] : now) {
        const auto old = before.find(key);
        // Any difference counts, so a time set back, or one that turns to -1 because it can no
        // longer be read, is a modification too.
        if (old != before.end() && old->second != time)
            Report(entry, key, FileChangeKind::Modified);
    }
}

void ScanWatch(FileWatchEntry& entry)
{
    // A folder that is gone keeps its watch and its last snapshot.
    if (!Pal::IO::FileSystem::IsDirectory(entry.directory))
        return;
    // Read before the listing: an entry added while the listing runs moves the folder's time
    // again, and the next poll then lists once more.
    const std::int64_t directoryTime = ModificationTimeOf(entry.directory);
    // A file rewritten in place leaves this time unchanged, so with 59 seconds elapsed the scan
    // stops here and with 60 it goes on to list.
    if (directoryTime != entry.directoryTime)
        entry.directoryTime = directoryTime;
    else if (entry.sinceFullScan.ElapsedSeconds() < FullRescanSeconds)
        return;

    Snapshot now = TakeSnapshot(entry.directory);
    if (entry.hasSnapshot)
        ReportDifferences(entry, now); // a listener's exception keeps the old snapshot
    entry.snapshot = std::move(now);
    entry.hasSnapshot = true;
    // Not reached when a listener throws, so a scan that was due by elapsed time is still due at
    // the next poll.
    entry.sinceFullScan.Restart();
}

} // namespace

struct FileWatcherGeneric::Impl {
    explicit Impl(Pal::Time::SteadyClockReader readClock)
        : readClock(readClock)
    {
    }

    const Pal::Time::SteadyClockReader readClock;
    Pal::Threading::Mutex mutex; // also held while listeners run
    std::list<FileWatchEntry> watches GUARDED_BY(mutex); // in the order they were added
};

FileWatcherGeneric::FileWatcherGeneric(Pal::Time::SteadyClockReader readClock)
    : impl_(std::make_unique<Impl>(readClock))
{
}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
FileWatcherGeneric::~FileWatcherGeneric() = default;

std::int32_t FileWatcherGeneric::AddWatch(const fs::path& directory, std::unique_ptr<IFileWatchListener> listener,
                                          bool)
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    std::int32_t highest = 0;
    for (const auto& watch : impl_->watches) {
        // Paths are compared, not the folders they lead to, so a link to a watched folder gets a
        // watch of its own. On a match the listener passed in is destroyed on return.
        if (watch.directory == directory)
            return watch.id;
        highest = std::max(highest, watch.id);
    }
    // One above the highest id in use, starting at 1. With 1, 2 and 3 present, removing 1 makes
    // the next id 4, but removing 3 gives out 3 again.
    impl_->watches.emplace_back(directory, std::move(listener), highest + 1, impl_->readClock);
    return highest + 1;
}

void FileWatcherGeneric::RemoveWatch(const fs::path& directory)
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    impl_->watches.remove_if([&](const FileWatchEntry& watch) { return watch.directory == directory; });
}

void FileWatcherGeneric::RemoveWatch(std::int32_t id)
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    impl_->watches.remove_if([&](const FileWatchEntry& watch) { return watch.id == id; });
}

void FileWatcherGeneric::PollAll()
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    // An exception from a listener leaves the watches later in the list unscanned in this poll.
    for (auto& watch : impl_->watches)
        ScanWatch(watch);
}

} // namespace Detail

FileWatcher::FileWatcher(Pal::Time::SteadyClockReader readClock)
    : backEnd_(std::make_unique<Detail::FileWatcherGeneric>(readClock))
{
}

// An atomic cannot be moved, so its value is copied: a watcher already claimed by a thread stays
// bound to it after the move.
FileWatcher::FileWatcher(FileWatcher&& other) noexcept
    : backEnd_(std::move(other.backEnd_))
    , owner_(other.owner_.load())
{
}

FileWatcher::~FileWatcher()
{
    owner_.store(std::thread::id());
}

void FileWatcher::CheckThread()
{
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id expected{};
    // The exchange claims an unowned watcher. If it fails, expected holds the current owner, which
    // the second test compares with this thread. The weak form could fail without cause and reject
    // the first caller.
    if (owner_.compare_exchange_strong(expected, self) || expected == self)
        return;
    Pal::ThrowRuntimeException("Wrong thread, the underlying APIs must only be called from the same thread.");
}

FileWatchIdentifier FileWatcher::AddWatch(const fs::path& directory, std::unique_ptr<IFileWatchListener> listener,
                                          std::int32_t mode)
{
    CheckThread();
    return FileWatchIdentifier(backEnd_->AddWatch(directory, std::move(listener), mode == 1));
}

std::int32_t FileWatcher::AddWatch(const fs::path& directory, std::unique_ptr<IFileWatchListener> listener)
{
    CheckThread();
    return backEnd_->AddWatch(directory, std::move(listener), false);
}

void FileWatcher::RemoveWatch(const fs::path& directory)
{
    CheckThread();
    backEnd_->RemoveWatch(directory);
}

void FileWatcher::RemoveWatch(FileWatchIdentifier identifier)
{
    // An empty identifier carries -1, which matches no watch, so nothing is removed.
    backEnd_->RemoveWatch(identifier.GetId());
}

void FileWatcher::Poll()
{
    CheckThread();
    backEnd_->PollAll();
}

} // namespace Pal::IO
