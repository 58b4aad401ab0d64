/*
 * Builds the share lists by passing the question on to the host's disk operations, or by answering
 * with a fixed entry for a user locked to home.
 */
#include "core/server/share_lists.h"

#include "pal/io/mount_points.h"
#include "pal/io/path.h"

namespace Veltrane::Core::Server {

std::vector<std::string> GetMountPointNames(const ServerCallbacks& callbacks, bool lockedToHome)
{
    if (lockedToHome)
        return {"/"};
    return callbacks.DiskOperations().GetMountPointNames();
}

std::vector<Types::IO::MountPointData> GetMountPoints(const ServerCallbacks& callbacks, bool lockedToHome)
{
    // All three values are "/", so the real folder behind the home share does not show.
    if (lockedToHome)
        return {Types::IO::MountPointData("/", "/", "/")};
    return callbacks.DiskOperations().GetMountPoints();
}

std::vector<Types::IO::MountPointData> GetLocalMountPoints()
{
    std::vector<Types::IO::MountPointData> result;
    // Converts each entry of the platform layer, keeping its order; the middle value is the last
    // component of the mount path.
    for (const Pal::IO::MountPoint& mountPoint : Pal::IO::GetMountPoints())
        result.emplace_back(mountPoint.GetName(), Pal::IO::Path::GetFileName(mountPoint.GetPath()),
                            mountPoint.GetPath());
    return result;
}

} // namespace Veltrane::Core::Server
