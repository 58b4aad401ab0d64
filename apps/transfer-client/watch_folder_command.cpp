/*
 * Turns the parsed command line into the settings of a watch-folder task, then keeps the process
 * alive while that task exists. The client serves here only to fetch the server's mount points,
 * against which the last path argument is checked and split into mount point and relative
 * directory. The settings are complete before the task's constructor runs, so an exception on the
 * way leaves no task behind.
 */
#include "apps/transfer-client/watch_folder_command.h"

#include "apps/common/application_data_paths.h"
#include "apps/transfer-client/path_argument_checks.h"
#include "apps/transfer-client/remote_mount_point.h"
#include "apps/transfer-client/server_connection.h"

#include <chrono>
#include <thread>

namespace Veltrane::Applications::DornavellCopy {

Common::FolderWatching::WatchFolderSettings MakeWatchFolderSettings(Engine::IClient& client,
                                                                   CommandLineOptions& options)
{
    Common::FolderWatching::WatchFolderSettings settings;
    settings.connectionID = options.credentials.connectionID;
    if (!settings.connectionID)
        settings.password = GetPassword(options);
    const auto mountPoints = client.GetMountPoints();
    CheckRemotePathsInShares(mountPoints, options.pathArguments);
    ResolveRemoteMountPoint(options.pathArguments.back().GetPath(), mountPoints, &settings.mountPoint,
                            &settings.relativeDirectory);
    settings.applicationID = Common::GetClientApplicationID();
    settings.userName = GetUserName(options);
    settings.hostName = options.credentials.hostName;
    settings.simulatedIO = options.simulatedIO;
    settings.socketBufferSize = static_cast<std::int32_t>(options.socketBufferSize);
    settings.maximumUdpSegmentSize = options.udpMtu;
    settings.watchFolder = options.watchFolder;
    settings.channelType = options.channelType;
    settings.bandwidthLimit = options.bandwidthLimit;
    return settings;
}

void WatchFolderCommand(Engine::IClient& client, CommandLineOptions& options)
{
    const Common::FolderWatching::WatchFolderTask task(MakeWatchFolderSettings(client, options));
    // The task is a local of this function, so leaving the loop would destroy it; the loop does
    // nothing but keep it alive.
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

} // namespace Veltrane::Applications::DornavellCopy
