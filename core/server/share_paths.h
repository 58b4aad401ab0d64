#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>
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

// The longest path the host can name (PATH_MAX on Linux), and the most
// components a path of that length can hold.
constexpr std::size_t MostPathBytes = 4096;
constexpr std::size_t MostPathComponents = MostPathBytes / 2;

// Fails as Pal::IO::Path::ValidateRelativePath does, and before that, for
// a path no look-up needs to see, with "Path longer than 4096 bytes
// refused: " or "Path of more than 2048 components refused: " and the
// path (cut).
void CheckRelativePath(const std::string& relativePath);
// The share's folder joined with the checked relative path. Fails with
// "Path leaves the share: " and the relative path when the result, or its
// part file when forPartFile is set, resolves outside the folder.
boost::filesystem::path JoinInsideShare(const std::string& root, const std::string& relativePath,
                                        bool forPartFile = false);
// JoinInsideShare's checks of a file and its part file, each folder on the
// way resolved once by the lookup over the share's folder for a whole list
// of paths; one that the host cannot name (joined with the folder and the
// part file's suffix, MostPathBytes or more) is refused as
// JoinInsideShare refuses it.
void CheckFileInsideShare(Pal::IO::TreeLookup& lookup, const std::string& root, const std::string& relativePath);
// An absolute path the host gave: "Path leaves the share: " and the path
// when it resolves outside the share's folder.
void CheckInsideShare(const std::string& root, const boost::filesystem::path& path);
// The same check of a path below the share's folder as written, by the
// lookup over that folder for a whole list of paths (one of MostPathBytes
// or more is checked alone).
void CheckInsideShare(Pal::IO::TreeLookup& lookup, const std::string& root, const boost::filesystem::path& path);
// The folder below which the share's relative paths lie, from the host;
// "Share folder not found: " and the share when there is none.
std::string GetShareRoot(const ServerCallbacks& callbacks, const std::string& share);

} // namespace Veltrane::Core::Server
