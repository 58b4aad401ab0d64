#pragma once

#include "core/types/network/bandwidth_bits_per_second.h"
#include "engine/client.h"
#include "pal/diagnostics/non_copyable.h"
#include "pal/time/clocks.h"

#include <boost/optional.hpp>

#include <atomic>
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

// Keeps a local folder uploaded into a directory of a share. Each run
// watches the folder (its whole tree is offered first, then what appears or
// changes at its top), asks the server which files differ, queues an upload
// job for each in the client's transfer queue and runs the jobs one at a
// time. A file whose upload completed, or that the server already holds, is
// then moved into the copy folder when one is set (else it stays), where
// files older than retentionDays are deleted.
//
// - A job that cannot start (the file went, the server refused it), and a
//   name that the server refuses to compare or that is not safe to send,
//   is traced and dropped; the file is offered again when it changes or at
//   the next run.
// - An aborted upload, or one that the session no longer knows after a
//   reconnection, leaves the file in place and is queued again.
// - A lost connection, a failed status read ("Lost connection to server.")
//   and a failed move ("Could not copy file.") end the run as exceptions;
//   queued jobs stay for the next run of this watcher.
//
// The jobs refer to the client without owning it: they live in its queue.
// readClock times the run, the settling of files and the rescans of the
// folder; tests pass a clock of their own.
class FolderWatcher : public IFolderWatcher, private Pal::NonCopyable {
public:
    // retentionDays: negative counts as 0; none keeps every file.
    FolderWatcher(std::shared_ptr<IClient> client, const std::string& watchFolder, const std::string& mountPoint,
                  const std::string& relativeDirectory,
                  const boost::optional<Core::Types::Network::BandwidthBitsPerSecond>& bandwidthLimit,
                  const std::string& copyFolder, const boost::optional<std::int32_t>& retentionDays,
                  Pal::Time::SteadyClockReader readClock = &Pal::Time::ReadSteadyClock);
    ~FolderWatcher() override;

    std::shared_ptr<IClient> GetClient() const override;
    bool Run(const std::atomic<bool>& keepRunning, std::int64_t timeLimitSeconds) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Veltrane::Engine
