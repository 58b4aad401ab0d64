#pragma once

#include "pal/diagnostics/non_copyable.h"
#include "pal/time/steady_clock.h"

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace Pal::IO {

enum class FileChangeKind : std::int32_t {
    Created = 0,  // the name is new in the folder
    Removed = 1,  // the name has gone from the folder
    Modified = 2, // the name is still there, with a different last-write time
};

// Told about each change of a watched folder, on the polling thread, with the
// watcher's lock held: it must not call back into the same watcher.
class IFileWatchListener {
public:
    virtual ~IFileWatchListener() = default;
    // directory is the watched folder as it was given to AddWatch; fileName
    // is the entry's bare name.
    virtual void OnFileChange(std::int32_t watchId, const boost::filesystem::path& directory,
                              const std::string& fileName, FileChangeKind kind) = 0;
};

// A watch id; -1 when empty.
class FileWatchIdentifier {
public:
    FileWatchIdentifier() = default;
    // A negative id throws "Invalid identifier".
    explicit FileWatchIdentifier(std::int32_t id);

    std::int32_t GetId() const { return id_; }
    bool IsEmpty() const { return id_ == -1; }

    bool operator==(const FileWatchIdentifier& other) const { return id_ == other.id_; }
    bool operator!=(const FileWatchIdentifier& other) const { return id_ != other.id_; }

private:
    std::int32_t id_ = -1;
};

namespace Detail {

// The back end that does the watching.
class IFileWatcherImpl {
public:
    virtual ~IFileWatcherImpl() = default;
    // The id of the new watch, or of the existing watch of an equal path
    // (which keeps its own listener).
    virtual std::int32_t AddWatch(const boost::filesystem::path& directory,
                                  std::unique_ptr<IFileWatchListener> listener, bool flag) = 0;
    virtual void RemoveWatch(const boost::filesystem::path& directory) = 0;
    virtual void RemoveWatch(std::int32_t id) = 0;
    // One scan of every watch, in the order they were added.
    virtual void PollAll() = 0;
};

// Watches by polling: each scan compares a fresh listing of the folder's own
// entries (not recursive) with the one kept from the previous scan. A folder
// is listed again when its own modification time changed, or once 60 seconds
// have passed on the given clock since its last full listing, which catches
// changes of file contents that leave the folder's time alone. The first scan
// after AddWatch only records what is there.
class FileWatcherGeneric : public IFileWatcherImpl, private Pal::NonCopyable {
public:
    explicit FileWatcherGeneric(Pal::Time::SteadyClockReader readClock = &Pal::Time::ReadSteadyClock);
    ~FileWatcherGeneric() override;

    // The flag means nothing to a polling watcher.
    std::int32_t AddWatch(const boost::filesystem::path& directory, std::unique_ptr<IFileWatchListener> listener,
                          bool flag) override;
    void RemoveWatch(const boost::filesystem::path& directory) override;
    void RemoveWatch(std::int32_t id) override;
    void PollAll() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Detail

// Tells listeners which entries of watched folders were created, removed or
// modified, each time Poll is called. The watcher belongs to the first thread
// that adds or removes a watch by path or polls; any other thread doing so
// gets "Wrong thread, the underlying APIs must only be called from the same
// thread.". Removing a watch by identifier works from any thread and waits
// for a poll in progress.
class FileWatcher : private Pal::NonCopyable {
public:
    // readClock drives the periodic full rescans; tests pass a clock of their own.
    explicit FileWatcher(Pal::Time::SteadyClockReader readClock = &Pal::Time::ReadSteadyClock);
    // The moved-from watcher may only be destroyed.
    FileWatcher(FileWatcher&& other) noexcept;
    ~FileWatcher();

    // mode 1 is what the engine passes; the polling back end ignores it.
    FileWatchIdentifier AddWatch(const boost::filesystem::path& directory,
                                 std::unique_ptr<IFileWatchListener> listener, std::int32_t mode);
    std::int32_t AddWatch(const boost::filesystem::path& directory, std::unique_ptr<IFileWatchListener> listener);
    void RemoveWatch(const boost::filesystem::path& directory);
    void RemoveWatch(FileWatchIdentifier identifier);
    // Scans every watch once and calls the listeners. A listener's exception
    // ends the poll and reaches the caller; the differences it was told about
    // are then reported again at the folder's next full scan.
    void Poll();

private:
    void CheckThread();

    std::unique_ptr<Detail::IFileWatcherImpl> backEnd_;
    std::atomic<std::thread::id> owner_{}; // no thread until the first checked call
};

} // namespace Pal::IO
