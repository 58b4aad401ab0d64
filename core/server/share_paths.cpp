#include "core/server/share_paths.h"

#include "core/server/server_callbacks.h"
#include "core/types/io/part_file.h"
#include "pal/diagnostics/exception.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "pal/io/path.h"
#include "pal/io/tree_lookup.h"
#include "pal/text/peer_text.h"

#include <algorithm>

namespace Veltrane::Core::Server {

namespace {

[[noreturn]] void ThrowLeavesShare(const std::string& path)
{
    Pal::ThrowRuntimeException("Path leaves the share: " + Pal::PeerText::Cut(path));
}

// Whether the host can name the path: the check of a path alone refuses
// one it cannot, while a lookup, which resolves the names one by one,
// would take it as a missing name.
bool IsNameable(const std::string& path)
{
    return path.size() < MostPathBytes;
}

} // namespace

void CheckRelativePath(const std::string& relativePath)
{
    // A longer path names nothing the host could reach, and checking or
    // resolving it would cost in proportion to what the peer chose to send.
    if (relativePath.size() > MostPathBytes)
        Pal::ThrowRuntimeException("Path longer than " + std::to_string(MostPathBytes) +
                                   " bytes refused: " + Pal::PeerText::Cut(relativePath));
    // Both separators count, as joining turns a backslash into "/".
    if (static_cast<std::size_t>(std::count_if(relativePath.begin(), relativePath.end(),
                                               [](char c) { return c == '/' || c == '\\'; })) >=
        MostPathComponents)
        Pal::ThrowRuntimeException("Path of more than " + std::to_string(MostPathComponents) +
                                   " components refused: " + Pal::PeerText::Cut(relativePath));
    Pal::IO::Path::ValidateRelativePath(relativePath);
}

boost::filesystem::path JoinInsideShare(const std::string& root, const std::string& relativePath, bool forPartFile)
{
    CheckRelativePath(relativePath);
    const boost::filesystem::path joined = Pal::IO::Path::CombineToPath(root, relativePath);
    if (!Pal::IO::FileSystem::IsInsideDirectory(root, joined))
        ThrowLeavesShare(relativePath);
    if (forPartFile &&
        !Pal::IO::FileSystem::IsInsideDirectory(root, Types::IO::PartFile::AddSuffix(joined.string())))
        ThrowLeavesShare(relativePath);
    return joined;
}

void CheckFileInsideShare(Pal::IO::TreeLookup& lookup, const std::string& root, const std::string& relativePath)
{
    CheckRelativePath(relativePath);
    const bool nameable =
        IsNameable(Types::IO::PartFile::AddSuffix(Pal::IO::Path::Combine(root, relativePath)));
    const auto file = nameable ? lookup.Look(relativePath) : boost::none;
    const auto part = file ? lookup.Look(Types::IO::PartFile::AddSuffix(relativePath)) : boost::none;
    // A path the lookup does not take is checked on its own.
    if (!file || !part)
        JoinInsideShare(root, relativePath, true);
    else if (!file->inside || !part->inside)
        ThrowLeavesShare(relativePath);
}

void CheckInsideShare(const std::string& root, const boost::filesystem::path& path)
{
    if (!Pal::IO::FileSystem::IsInsideDirectory(root, path))
        ThrowLeavesShare(path.string());
}

void CheckInsideShare(Pal::IO::TreeLookup& lookup, const std::string& root, const boost::filesystem::path& path)
{
    std::string prefix = root;
    while (prefix.size() > 1 && prefix.back() == '/')
        prefix.pop_back();
    const std::string& text = path.string();
    if (IsNameable(text) && text.size() > prefix.size() + 1 && text.compare(0, prefix.size(), prefix) == 0 &&
        text[prefix.size()] == '/') {
        // A path the lookup does not take is checked on its own.
        if (const auto found = lookup.Look(text.substr(prefix.size() + 1))) {
            if (!found->inside)
                ThrowLeavesShare(text);
            return;
        }
    }
    CheckInsideShare(root, path);
}

std::string GetShareRoot(const ServerCallbacks& callbacks, const std::string& share)
{
    std::string first;
    std::string root;
    callbacks.DiskOperations().GetMountPointPaths(share, first, root);
    if (root.empty() || !Pal::IO::FileSystem::IsDirectory(root))
        Pal::ThrowRuntimeException("Share folder not found: " + Pal::PeerText::Cut(share));
    return root;
}

} // namespace Veltrane::Core::Server
