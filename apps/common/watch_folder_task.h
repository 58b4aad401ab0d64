#pragma once

#include "core/types/identifiers.h"
#include "core/types/io/channel_type.h"
#include "core/types/network/bandwidth_bits_per_second.h"
#include "pal/diagnostics/non_copyable.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace Veltrane::Applications::Common::FolderWatching {

// What the task logs in with and what it watches.
struct WatchFolderSettings {
    Core::Types::Identifiers::ClientApplicationID applicationID;
    std::string userName;
    std::string hostName;
    // A secret; empty when the task logs in with a connection ID.
    std::string password;
    boost::optional<Core::Types::Identifiers::ConnectionID> connectionID;
    bool simulatedIO = false;
    boost::optional<std::int32_t> socketBufferSize;
    boost::optional<std::int32_t> maximumUdpSegmentSize;
    std::string watchFolder;
    std::string mountPoint;
    std::string relativeDirectory;
    boost::optional<Core::Types::IO::ChannelType> channelType;
    boost::optional<Core::Types::Network::BandwidthBitsPerSecond> bandwidthLimit;
    std::string copyFolder;
    boost::optional<std::int32_t> retentionDays;
    // A cycle's folder watcher ends at its first idle moment after this.
    std::int64_t cycleTimeLimitSeconds = 300;
    // The pause after a failed cycle.
    int pauseSeconds = 10;
};

// Keeps a local folder uploaded into a server directory on a thread of its
// own, in cycles: each cycle makes a fresh engine host whose client
// defaults to UDP, logs in (with the password the first time, then with
// the connection ID the server returned), runs a folder watcher until its
// time limit has passed at an idle moment, and lets everything go. A failed
// cycle is traced at level 3 as "Failed to sync items: " and its message,
// and retried after a pause (ten seconds). A connection ID that
// fails to log in is dropped when a password is known, so the next cycle
// uses the password.
class WatchFolderTask : private Pal::NonCopyable {
public:
    // Starts the thread; the standard library's system error when it
    // cannot.
    explicit WatchFolderTask(const WatchFolderSettings& settings);
    // Stops the thread: a running watcher ends within its next poll, a
    // pause within a second. Never throws.
    ~WatchFolderTask();

private:
    void Start();

    struct Impl;
    std::shared_ptr<Impl> impl_;
    std::thread thread_;
};

} // namespace Veltrane::Applications::Common::FolderWatching
