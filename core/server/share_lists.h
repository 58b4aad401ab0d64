#pragma once

#include "core/server/server_callbacks.h"
#include "core/types/io/mount_point_data.h"

#include <string>
#include <vector>

// The share lists a user is given. A user locked to a home share sees the
// single share "/", and the host is not asked.
namespace Veltrane::Core::Server {

std::vector<std::string> GetMountPointNames(const ServerCallbacks& callbacks, bool lockedToHome);
std::vector<Types::IO::MountPointData> GetMountPoints(const ServerCallbacks& callbacks, bool lockedToHome);
// The server machine's own mount points (the root, then the volumes), for
// requests on the actual file system.
std::vector<Types::IO::MountPointData> GetLocalMountPoints();

} // namespace Veltrane::Core::Server
