/*
 * Ties a folder watcher to a scope: the constructor gets it from the factory and the destructor
 * returns it to the same factory, which is held by reference and so must outlive this object.
 */
#include "apps/common/scoped_folder_watcher.h"

#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"

#include <exception>
#include <utility>

namespace Veltrane::Applications::Common::FolderWatching {

ScopedFolderWatcher::ScopedFolderWatcher(
    Engine::IFolderWatcherFactory& factory, std::shared_ptr<Engine::IClient> client, const std::string& watchFolder,
    const std::string& mountPoint, const std::string& relativeDirectory,
    const boost::optional<Core::Types::Network::BandwidthBitsPerSecond>& bandwidthLimit,
    const std::string& copyFolder, const boost::optional<std::int32_t>& retentionDays)
    : factory_(factory)
    , watcher_(factory.CreateFolderWatcher(std::move(client), watchFolder, mountPoint, relativeDirectory,
                                           bandwidthLimit, copyFolder, retentionDays))
{
    // Refusing null here lets Get dereference without a check. The destructor does not run after
    // this throw, so null is not handed to the factory.
    Pal::ThrowIfNull(watcher_, "watcher");
}

ScopedFolderWatcher::~ScopedFolderWatcher()
{
    // This may run while another exception unwinds the scope, when a second one escaping would end
    // the program.
    try {
        factory_.ReleaseFolderWatcher(watcher_);
    } catch (const std::exception& e) {
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning,
                std::string("Failed to release the folder watcher: ") + e.what());
    }
}

} // namespace Veltrane::Applications::Common::FolderWatching
