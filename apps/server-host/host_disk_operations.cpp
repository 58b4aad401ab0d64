#include "apps/server-host/host_disk_operations.h"

#include "apps/server-host/share_path_resolver.h"
#include "core/common/filer/listing_type_filter.h"
#include "core/server/unlisted_entry.h"
#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/io/directory_listing.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "pal/io/mount_points.h"
#include "pal/io/path.h"
#include "pal/text/peer_text.h"

#include <boost/filesystem/operations.hpp>

namespace Veltrane::Applications::ServerHost {

namespace fs = boost::filesystem;
namespace IO = Core::Types::IO;

namespace {

// Something stands at the path, a dangling link included.
bool IsThere(const fs::path& path)
{
    return Pal::IO::FileSystem::Exists(path) || Pal::IO::FileSystem::IsSymbolicLink(path);
}

} // namespace

HostDiskOperations::HostDiskOperations(ShareStore& shares) : shares_(shares)
{
}

fs::path HostDiskOperations::Resolve(const std::string& share, const std::string& relativePath) const
{
    return ResolveInsideShare(shares_.GetFolder(share), relativePath);
}

fs::path HostDiskOperations::ResolveBelowFolder(const std::string& share, const std::string& relativePath,
                                                const char* verb, FinalLink finalLink) const
{
    const std::string folder = shares_.GetFolder(share);
    const fs::path path = ResolveInsideShare(folder, relativePath, finalLink);
    if (path == fs::path(folder))
        Pal::ThrowRuntimeException(std::string("Cannot ") + verb + " the folder of share " + share + " itself");
    return path;
}

std::vector<std::string> HostDiskOperations::GetMountPointNames()
{
    std::vector<std::string> names;
    for (const IO::MountPointInformation& share : shares_.GetAll())
        names.push_back(share.GetDisplayName());
    return names;
}

std::vector<IO::MountPointData> HostDiskOperations::GetMountPoints()
{
    std::vector<IO::MountPointData> result;
    for (const IO::MountPointInformation& share : shares_.GetAll())
        result.emplace_back(share.GetDisplayName(), Pal::IO::Path::GetFileName(share.GetPhysicalRootPath()),
                            share.GetPhysicalRootPath());
    return result;
}

std::vector<IO::MountPointInformation> HostDiskOperations::GetMountPointInformation()
{
    return shares_.GetAll();
}

std::int32_t HostDiskOperations::SetMountPointInformation(const std::vector<IO::MountPointInformation>& shares)
{
    return shares_.Replace(shares);
}

std::int32_t HostDiskOperations::GetMountPointInformationVersion()
{
    return shares_.GetVersion();
}

std::vector<Core::Common::Channel::DiskStatus> HostDiskOperations::GetDiskStatus(std::int32_t& mountPointsVersion)
{
    mountPointsVersion = shares_.GetVersion();
    std::vector<Core::Common::Channel::DiskStatus> result;
    for (const IO::MountPointInformation& share : shares_.GetAll()) {
        Core::Common::Channel::DiskStatus status;
        status.name = share.GetDisplayName();
        // A folder swapped for a link out of the storage folder shows no
        // space: the disk it leads to is none of the server's. Unlike a
        // request, a status query (once a second) leaves no trace of it.
        if (!shares_.IsInsideStorage(share.GetPhysicalRootPath())) {
            result.push_back(status);
            continue;
        }
        if (const auto space = Pal::IO::FileSystem::GetFreeSpace(share.GetPhysicalRootPath())) {
            status.totalDiskSpace = static_cast<std::uint64_t>(space->GetTotal());
            status.freeDiskSpace = static_cast<std::uint64_t>(space->GetFree());
        }
        result.push_back(status);
    }
    return result;
}

std::string HostDiskOperations::GetAbsolutePath(const std::string& share, const std::string& relativePath)
{
    // Asked for the items of a removal, which may be links.
    return ResolveInsideShare(shares_.GetFolder(share), relativePath, FinalLink::Allowed).string();
}

bool HostDiskOperations::RemoveFilesOrDirectories(const std::string& share,
                                                  const std::vector<std::string>& relativePaths)
{
    // Every path is checked before the first removal. A link at the end of
    // a path goes itself, never what it names.
    std::vector<fs::path> paths;
    for (const std::string& relativePath : relativePaths)
        paths.push_back(ResolveBelowFolder(share, relativePath, "remove", FinalLink::Allowed));
    // Each item is tried; false only for one that is not there, a failure
    // (naming the first item that stayed) for one that could not go.
    bool allThere = true;
    std::string failure;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!IsThere(paths[i])) {
            allThere = false;
            continue;
        }
        boost::system::error_code error;
        fs::remove_all(paths[i], error);
        if ((error || IsThere(paths[i])) && failure.empty())
            failure = "Cannot remove " + Pal::PeerText::Cut(relativePaths[i]) + " from share " + share + ": " +
                      (error ? error.message() : std::string("it is still there"));
    }
    if (!failure.empty())
        Pal::ThrowRuntimeException(failure);
    return allThere;
}

std::vector<IO::RelativeFileInformation> HostDiskOperations::ListFileOrDirectory(const std::string& share,
                                                                                 const std::string& relativePath,
                                                                                 bool includeParentDirectoryInResult,
                                                                                 std::int32_t fileFolderTypes)
{
    const fs::path folder = Resolve(share, relativePath);
    std::vector<IO::RelativeFileInformation> result;
    // A name this server could not give back (put in the share by other
    // means) is left out; the rest is listed.
    const auto leftOut = [](const fs::path& entry, const Pal::RuntimeException&) {
        Core::Server::TraceUnlistedEntry(entry.string());
    };
    for (const fs::path& entry : Pal::IO::FileSystem::ListDirectory(folder, includeParentDirectoryInResult, leftOut)) {
        if (Pal::IO::FileSystem::IsSymbolicLink(entry)) {
            if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info))
                Pal::Diagnostics::Trace(
                    Pal::Diagnostics::TraceLevel::Info, "Symbolic link left out of a listing: " + entry.string());
            continue;
        }
        if (!Core::Common::Filer::MatchesFileFolderTypes(entry.string(), fileFolderTypes))
            continue;
        result.emplace_back(entry.filename().string(), Pal::IO::FileSystem::GetFileSize(entry),
                            static_cast<std::uint32_t>(Pal::IO::FileSystem::GetPermissions(entry)),
                            Pal::IO::FileSystem::GetLastWriteTime(entry), Pal::IO::FileSystem::IsDirectory(entry));
    }
    return result;
}

std::vector<IO::RelativeFileInformation> HostDiskOperations::ListMountPoints()
{
    std::vector<IO::RelativeFileInformation> result;
    for (const std::string& name : GetMountPointNames())
        result.emplace_back(name, true);
    return result;
}

bool HostDiskOperations::CreateDirectory(const boost::optional<Pal::IO::FileOwner>& owner, const std::string& share,
                                         const std::string& relativePath)
{
    // The resolver refuses a link here, so what is there is what it seems.
    const fs::path path = Resolve(share, relativePath);
    if (Pal::IO::FileSystem::IsDirectory(path))
        return false;
    if (IsThere(path))
        Pal::ThrowRuntimeException("Cannot create the folder " + Pal::PeerText::Cut(relativePath) + " in share " + share +
                                   ": something other than a folder is there");
    Pal::IO::FileSystem::MakeDirectory(path, owner);
    return true;
}

Pal::IO::BytesTotalAndFree HostDiskOperations::GetCapacity(const std::string& share)
{
    const std::string folder = shares_.GetFolder(share);
    const auto space = Pal::IO::FileSystem::GetFreeSpace(folder);
    if (!space)
        Pal::ThrowRuntimeException("Cannot determine the capacity of share " + share + ": " + folder);
    return *space;
}

bool HostDiskOperations::RenameFileOrDirectory(const boost::optional<Pal::IO::FileOwner>& owner,
                                               const std::string& share, const std::string& fromRelativePath,
                                               const std::string& toRelativePath, std::string& fromAbsolutePath,
                                               std::string& toAbsolutePath)
{
    const fs::path from = ResolveBelowFolder(share, fromRelativePath, "rename", FinalLink::Refused);
    const fs::path to = ResolveBelowFolder(share, toRelativePath, "rename onto", FinalLink::Refused);
    // False only for a source that is not there; every other rename not
    // carried out says why.
    if (!IsThere(from))
        return false;
    const std::string refused = "Cannot rename " + Pal::PeerText::Cut(fromRelativePath) + " to " + Pal::PeerText::Cut(toRelativePath) + " in share " + share;
    // Never over an existing entry, a dangling link included. Requests are
    // handled one at a time, so nothing of the server's comes in between.
    if (IsThere(to))
        Pal::ThrowRuntimeException(refused + ": " + Pal::PeerText::Cut(toRelativePath) + " is already there");
    boost::system::error_code error;
    fs::rename(from, to, error);
    if (error)
        Pal::ThrowRuntimeException(refused + ": " + error.message());
    if (owner)
        Pal::IO::FileSystem::ChangeOwner(to, *owner);
    fromAbsolutePath = from.string();
    toAbsolutePath = to.string();
    return true;
}

void HostDiskOperations::GetMountPointPaths(const std::string& share, std::string& firstPath, std::string& rootPath)
{
    rootPath = shares_.GetFolder(share);
    firstPath = rootPath;
}

std::vector<std::string> HostDiskOperations::GetAbsolutePaths(const std::string& share,
                                                              const std::vector<std::string>& relativePaths)
{
    std::vector<std::string> result;
    for (const std::string& relativePath : relativePaths)
        result.push_back(Resolve(share, relativePath).string());
    return result;
}

} // namespace Veltrane::Applications::ServerHost
