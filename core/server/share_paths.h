#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

namespace Pal::IO {
class TreeLookup;
}
namespace Veltrane::Core::Server {
class ServerCallbacks;
}

// The checks of relative paths that clients send, before any of them is
// joined to a share's folder: no NUL or control bytes, no leading "/", no
// drive letter, no ".." component. Where the server joins a path to the
// share's folder itself, the joined path must also stay inside that folder
// once symbolic links are resolved.
namespace Veltrane::Core::Server {

// Fails as Pal::IO::Path::ValidateRelativePath does.
void CheckRelativePath(const std::string& relativePath);
// The share's folder joined with the checked relative path. Fails with
// "Path leaves the share: " and the relative path when the result, or its
// part file when forPartFile is set, resolves outside the folder.
boost::filesystem::path JoinInsideShare(const std::string& root, const std::string& relativePath,
                                        bool forPartFile = false);
// JoinInsideShare's checks of a file and its part file, each folder on the
// way resolved once by the lookup over the share's folder for a whole list
// of paths.
void CheckFileInsideShare(Pal::IO::TreeLookup& lookup, const std::string& root, const std::string& relativePath);
// An absolute path the host gave: "Path leaves the share: " and the path
// when it resolves outside the share's folder.
void CheckInsideShare(const std::string& root, const boost::filesystem::path& path);
// The same check of a path below the share's folder as written, by the
// lookup over that folder for a whole list of paths.
void CheckInsideShare(Pal::IO::TreeLookup& lookup, const std::string& root, const boost::filesystem::path& path);
// The folder below which the share's relative paths lie, from the host;
// "Share folder not found: " and the share when there is none.
std::string GetShareRoot(const ServerCallbacks& callbacks, const std::string& share);

} // namespace Veltrane::Core::Server
