#pragma once

#include "apps/transfer-client/remote_path_argument.h"
#include "core/types/io/mount_point_data.h"

#include <string>
#include <vector>

namespace Veltrane::Applications::DornavellCopy {

struct CommandLineOptions;

// The sources (every argument but the last) must be all local or all
// remote; sets whether the first and whether the last argument is remote
// (with one argument only the first). Fails with "Missing arguments. Try
// --help." for no argument.
void CheckSourceConsistency(const std::vector<RemotePathArgument>& arguments, bool* sourcesAreRemote,
                            bool* destinationIsRemote);

// A transfer goes from local to remote or back: it needs a source and a
// destination on different sides.
void ValidateCopyDirection(const CommandLineOptions& options);

// "Invalid source/destination path." for "/".
void CheckNotRootPath(const std::string& path);

// Every local source of an upload must exist; the first missing one is
// named in the error.
void CheckLocalSourcesExist(const std::vector<RemotePathArgument>& arguments);

// Every remote argument must fall within one of the server's shares: its
// path must hold a share's name, without regard to case. A server whose only
// share is its root "/" takes every path. Fails with "Cannot determine share
// from supplied path.".
void CheckRemotePathsInShares(const std::vector<Core::Types::IO::MountPointData>& mountPoints,
                              const std::vector<RemotePathArgument>& arguments);

} // namespace Veltrane::Applications::DornavellCopy
