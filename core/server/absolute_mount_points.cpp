/*
 * Answers listing and capacity requests, either from the machine's own mount points or by passing
 * them to the host's disk operations. The isAbsoluteMountPoint flag chooses the side. For a mount
 * point, the share name is first resolved to a path among the platform's mount points, looked up
 * anew for each request, and the file system is then asked directly.
 */
#include "core/server/absolute_mount_points.h"

#include "core/common/filer/listing_type_filter.h"
#include "core/server/share_paths.h"
#include "core/server/unlisted_entry.h"
#include "pal/diagnostics/exception.h"
#include "pal/io/directory_listing.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "pal/io/mount_points.h"
#include "pal/io/path.h"
#include "pal/text/string_utils.h"

#include <exception>

namespace Veltrane::Core::Server {

namespace {

// Lists one folder below a mount point and cuts the folder's own path off each entry. With base
// "/mnt/data" and relative path "docs", the entry "/mnt/data/docs/a.txt" is returned as "a.txt".
std::vector<Types::IO::RelativeFileInformation> ListAbsoluteDirectory(const std::string& share,
                                                                      const std::string& relativePath,
                                                                      bool includeParentDirectoryInResult,
                                                                      std::int32_t fileFolderTypes)
{
    // Empty and "/" both stand for the top of the mount point and skip the path check; any other
    // path is checked before it is joined to the base.
    if (!relativePath.empty() && relativePath != "/")
        CheckRelativePath(relativePath);
    const std::string base = ResolveAbsoluteMountPointPath(share);
    const std::string target = Pal::IO::Path::Combine(base, relativePath);
    std::string prefix = Pal::IO::Path::Combine(base, relativePath);
    // The closing slash belongs to the part cut off; without it the names would come out as
    // "/a.txt" instead of "a.txt".
    if (!Pal::StringUtils::EndsWith(prefix, "/"))
        prefix += "/";

    std::vector<Types::IO::RelativeFileInformation> result;
    // Takes the entries the directory walk itself cannot read, while the catch below takes those
    // whose details cannot be read; both are traced and left out.
    const auto leftOut = [](const boost::filesystem::path& entry, const Pal::RuntimeException&) {
        TraceUnlistedEntry(entry.string());
    };
    for (const boost::filesystem::path& entry :
         Pal::IO::FileSystem::ListDirectory(target, includeParentDirectoryInResult, leftOut)) {
        const std::string path = entry.string();
        // The try sits inside the loop so that one failing entry, such as a file deleted since the
        // walk saw it, costs only itself. All details are fetched before the entry is added, so
        // none is added half filled.
        try {
            if (!Common::Filer::MatchesFileFolderTypes(path, fileFolderTypes))
                continue;
            result.emplace_back(Pal::StringUtils::ReplaceAll(path, prefix, ""),
                                Pal::IO::FileSystem::GetFileSize(entry),
                                static_cast<std::uint32_t>(Pal::IO::FileSystem::GetPermissions(entry)),
                                Pal::IO::FileSystem::GetLastWriteTime(entry),
                                Pal::IO::FileSystem::IsDirectory(path));
        } catch (const std::exception&) {
            TraceUnlistedEntry(path);
        }
    }
    return result;
}

} // namespace

std::string ResolveAbsoluteMountPointPath(const std::string& name)
{
    for (const Pal::IO::MountPoint& mountPoint : Pal::IO::GetMountPoints()) {
        if (mountPoint.GetName() == name) {
            // The first mount point with the name decides: if its path is empty the search stops
            // and fails like an unknown name.
            if (mountPoint.GetPath().empty())
                break;
            return mountPoint.GetPath();
        }
    }
    Pal::ThrowRuntimeException("Could not determine full path of share");
}

Pal::IO::BytesTotalAndFree GetShareCapacity(const ServerCallbacks& callbacks, const std::string& share,
                                            bool isAbsoluteMountPoint)
{
    if (!isAbsoluteMountPoint)
        return callbacks.DiskOperations().GetCapacity(share);
    const boost::optional<Pal::IO::BytesTotalAndFree> space =
        Pal::IO::FileSystem::GetFreeSpace(ResolveAbsoluteMountPointPath(share));
    // A capacity that could not be measured is reported as a failure, so the caller cannot mistake
    // it for a full or empty disk.
    if (!space)
        Pal::ThrowRuntimeException("Cannot determine capacity of absolute share/mountpoint");
    return *space;
}

std::vector<Types::IO::RelativeFileInformation> ListMountPointDirectory(
    const ServerCallbacks& callbacks, bool lockedToHome, const std::string& share, const std::string& relativePath,
    bool includeParentDirectoryInResult, std::int32_t fileFolderTypes, bool isAbsoluteMountPoint)
{
    if (isAbsoluteMountPoint)
        return ListAbsoluteDirectory(share, relativePath, includeParentDirectoryInResult, fileFolderTypes);
    // The list of shares is given only to a user who is not locked to home. For a locked user the
    // same empty request goes on to the path check and the host's folder listing.
    if (!lockedToHome && share.empty() && (relativePath.empty() || relativePath == "/"))
        return callbacks.DiskOperations().ListMountPoints();
    CheckRelativePath(relativePath);
    return callbacks.DiskOperations().ListFileOrDirectory(share, relativePath, includeParentDirectoryInResult,
                                                          fileFolderTypes);
}

} // namespace Veltrane::Core::Server
