#pragma once

#include "core/types/network/bandwidth_bits_per_second.h"
#include "engine/client.h"
#include "engine/folder_watcher.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Veltrane::Engine {

// Makes and releases folder watchers. The engine owns them; the pointer
// handed out stays valid until it is released or the engine goes.
class IFolderWatcherFactory {
public:
    virtual ~IFolderWatcherFactory() = default;

    // Uploads the files of watchFolder into relativeDirectory of the share
    // mountPoint through the client (see FolderWatcher). Nothing runs until
    // its Run is called.
    virtual IFolderWatcher* CreateFolderWatcher(
        std::shared_ptr<IClient> client, const std::string& watchFolder, const std::string& mountPoint,
        const std::string& relativeDirectory,
        const boost::optional<Core::Types::Network::BandwidthBitsPerSecond>& bandwidthLimit,
        const std::string& copyFolder, const boost::optional<std::int32_t>& retentionDays) = 0;
    // Destroys a watcher of this engine; false for any other pointer.
    virtual bool ReleaseFolderWatcher(IFolderWatcher* watcher) = 0;
};

} // namespace Veltrane::Engine
