#pragma once

#include "core/types/network/bandwidth_bits_per_second.h"
#include "engine/client.h"
#include "pal/diagnostics/non_copyable.h"
#include "pal/time/steady_clock.h"

#include <boost/optional.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace Veltrane::Engine {

class IFolderWatcher {
public:
    virtual ~IFolderWatcher() = default;

    virtual std::shared_ptr<IClient> GetClient() const = 0;
    // Watches and uploads on the calling thread until keepRunning is found
    // cleared (false) or, with nothing queued, more than timeLimitSeconds
    // have passed since the start of the run (true).
    virtual bool Run(const std::atomic<bool>& keepRunning, std::int64_t timeLimitSeconds) = 0;
};

// Sleeps the calling thread: how a folder watcher waits unless it is
// handed a clock of its own.
void SleepOnSteadyClock(std::chrono::milliseconds wait);

// What a folder watcher times itself by and waits on. Tests hand in a
// clock that moves on by a wait instead of sleeping through it.
struct WatcherClock {
    Pal::Time::SteadyClockReader read = &Pal::Time::ReadSteadyClock;
    // Returns once the time has passed on the clock that `read` reads.
    void (*wait)(std::chrono::milliseconds) = &SleepOnSteadyClock;
};

// The wait before a file whose try failed is tried again, after a wait of
// `last` before that try (zero: it had failed no try yet): one second,
// doubling with each failure up to five minutes.
std::chrono::seconds NextRetryDelay(std::chrono::seconds last);

// Keeps a local folder uploaded into a directory of a share. Each run
// watches the folder (its whole tree is offered first, then what appears or
// changes in it or in any sub-folder that is not hidden nor a link), asks
// the server which files differ, queues an upload job for each in the
// client's transfer queue and runs the jobs one at a time. A file whose
// upload completed while it stayed as it was sent, or that the server
// already holds, is then moved into the copy folder when one is set (else
// it stays), where files older than retentionDays are deleted.
//
// - A file that changed while it was sent is offered again; its next
//   upload replaces the server's copy, and only that one lets it move.
// - An aborted upload, one that the session no longer knows after a
//   reconnection, and a job that cannot start (the file went, the server
//   refused it) are traced and leave the file in place; it is tried again
//   after a wait that doubles with each failure, up to five minutes. A
//   name that the server refuses to compare or that is not safe to send is
//   traced and dropped until it changes or the next run.
// - A file that cannot be moved into the copy folder is traced and stays;
//   the next run meets it again. None of these holds up the others.
// - An idle run asks for its status every 30 s, so the server keeps the
//   session. A session the server dropped is opened again by the next
//   request, which is then made once more; a connection that cannot be
//   opened again, and a failed status read ("Lost connection to server."),
//   end the run as exceptions; queued jobs stay for the next run of this
//   watcher.
//
// The jobs refer to the client without owning it: they live in its queue.
// The clock times the run, the settling of files, the waits before a
// retry and the rescans of the folder, and paces the run's cycles and its
// status reads; tests pass a clock of their own.
class FolderWatcher : public IFolderWatcher, private Pal::NonCopyable {
public:
    // retentionDays: negative counts as 0; none keeps every file. A copy
    // folder that is the watched folder (under any spelling or link), lies
    // inside it or holds it is refused; empty means none.
    FolderWatcher(std::shared_ptr<IClient> client, const std::string& watchFolder, const std::string& mountPoint,
                  const std::string& relativeDirectory,
                  const boost::optional<Core::Types::Network::BandwidthBitsPerSecond>& bandwidthLimit,
                  const std::string& copyFolder, const boost::optional<std::int32_t>& retentionDays,
                  WatcherClock clock = WatcherClock());
    ~FolderWatcher() override;

    std::shared_ptr<IClient> GetClient() const override;
    bool Run(const std::atomic<bool>& keepRunning, std::int64_t timeLimitSeconds) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Veltrane::Engine
