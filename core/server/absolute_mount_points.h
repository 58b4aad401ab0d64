#pragma once

#include "core/server/server_callbacks.h"
#include "core/types/io/relative_file_information.h"
#include "pal/io/bytes_total_and_free.h"

#include <cstdint>
#include <string>
#include <vector>

// Requests on the server machine's own mount points (actualFileSystem), which
// the server answers itself, and the share forms it passes to the host.
namespace Veltrane::Core::Server {

// The path of the platform mount point with that name, byte for byte; "Could
// not determine full path of share" when there is none.
std::string ResolveAbsoluteMountPointPath(const std::string& name);

// The host's capacity of a share, or the measured one of a mount point
// ("Cannot determine capacity of absolute share/mountpoint").
Pal::IO::BytesTotalAndFree GetShareCapacity(const ServerCallbacks& callbacks, const std::string& share,
                                            bool isAbsoluteMountPoint);

// A listing: the host's shares (not locked to home, no share, no path or
// "/"), the host's listing of a share folder, or a folder of a mount point
// with names relative to it. Entries that cannot be read are skipped and
// traced at level 2.
std::vector<Types::IO::RelativeFileInformation> ListMountPointDirectory(
    const ServerCallbacks& callbacks, bool lockedToHome, const std::string& share, const std::string& relativePath,
    bool includeParentDirectoryInResult, std::int32_t fileFolderTypes, bool isAbsoluteMountPoint);

} // namespace Veltrane::Core::Server
