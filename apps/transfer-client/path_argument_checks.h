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

// Without recursive, a local source folder is not copied: each one is
// named ("Transfer: Omitting folder " and the quoted path, ": -r copies
// folders"), and the upload is refused before it is asked for, as the
// other sources alone would be a different copy from the one asked for.
// When the folders are all there is, "Must specify at least one file or
// directory to transfer." follows on a line of its own.
void CheckSourceFoldersAreRecursive(const std::vector<RemotePathArgument>& arguments, bool recursive);

// Every remote argument must fall within one of the server's shares: its
// path must hold a share's name, without regard to case. A server whose only
// share is its root "/" takes every path. Fails with "Cannot determine share
// from supplied path.".
void CheckRemotePathsInShares(const std::vector<Core::Types::IO::MountPointData>& mountPoints,
                              const std::vector<RemotePathArgument>& arguments);

} // namespace Veltrane::Applications::DornavellCopy
