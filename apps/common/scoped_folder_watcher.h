#pragma once

#include "core/types/network/bandwidth_bits_per_second.h"
#include "engine/client.h"
#include "engine/folder_watcher.h"
#include "engine/folder_watcher_factory.h"
#include "pal/diagnostics/non_copyable.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Veltrane::Applications::Common::FolderWatching {

// A folder watcher made by a factory for one scope and handed back to it at
// the end of the scope.
class ScopedFolderWatcher : private Pal::NonCopyable {
public:
    ScopedFolderWatcher(Engine::IFolderWatcherFactory& factory, std::shared_ptr<Engine::IClient> client,
                        const std::string& watchFolder, const std::string& mountPoint,
                        const std::string& relativeDirectory,
                        const boost::optional<Core::Types::Network::BandwidthBitsPerSecond>& bandwidthLimit,
                        const std::string& copyFolder, const boost::optional<std::int32_t>& retentionDays);
    // Never throws: a failing release is traced at level 2.
    ~ScopedFolderWatcher();

    Engine::IFolderWatcher& Get() { return *watcher_; }

private:
    Engine::IFolderWatcherFactory& factory_;
    Engine::IFolderWatcher* watcher_;
};

} // namespace Veltrane::Applications::Common::FolderWatching
