// The remote client's operations on the files of the server's shares. Each
// runs its checks in a fixed order and then sends one request; a failed
// check sends nothing.

#include "core/client/remote_client.h"

#include "core/client/named_refusals.h"
#include "core/client/remote_client_impl.h"
#include "core/common/rpc/protocol/control/file_system_messages.h"
#include "core/common/rpc/protocol/control/share_messages.h"
#include "core/types/exceptions/user_exception.h"
#include "core/types/io/storable_name.h"
#include "pal/diagnostics/trace.h"
#include "pal/io/file_system.h"
#include "pal/io/path.h"

#include <algorithm>
#include <utility>

namespace Veltrane::Core::Client {

namespace Control = Common::Rpc::Protocol::Control;
using Types::IO::RelativeFileInformation;

namespace {

// Paths that could leave the share are refused before they are sent.
void CheckRelativePath(const std::string& relativePath)
{
    // An empty path means the share's own folder and passes unvalidated. Operations that cannot
    // work on that folder test for it themselves, as CreateDirectory and RemoveFilesOrDirectories
    // do.
    if (!relativePath.empty())
        Pal::IO::Path::ValidateRelativePath(relativePath);
}

// GetFileList asks this only after CheckMountPoint, so a backslash or an empty name gets here only
// when the session's own list holds exactly that name.
bool IsShareRoot(const std::string& mountPoint)
{
    return mountPoint.empty() || mountPoint == "/" || mountPoint == "\\";
}


// The request behind both views of the shares, their listings and their
// capacity: the configured shares, or the server's own disk.
std::vector<Types::IO::MountPointData> RequestMountPoints(RemoteClient::Impl& impl, bool actualFileSystem)
{
    Control::GetMountPointsRequest request;
    request.actualFileSystem = actualFileSystem;
    return std::move(
        impl.Call(request, &Control::WriteGetMountPointsRequest, &Control::ReadGetMountPointsResponse)->mountPoints);
}

// Both listings come through here and share the path check. The checks of mount point, privilege
// and connection are left to the callers and must come first.
std::vector<RelativeFileInformation> RequestListing(RemoteClient::Impl& impl, const std::string& mountPoint,
                                                    const std::string& relativePath,
                                                    Types::IO::FileFolderTypes types, bool actualFileSystem)
{
    CheckRelativePath(relativePath);
    Control::ListFileOrDirectoryRequest request;
    request.mountPoint = mountPoint;
    request.relativePath = relativePath;
    request.fileFolderTypes = types;
    request.actualFileSystem = actualFileSystem;
    // A folder the server may not read is refused by name.
    return std::move(CallRaisingNamedRefusals([&] {
                         // Only what runs inside this lambda is covered by
                         // CallRaisingNamedRefusals; the path check above stays outside it.
                         return impl.Call(request, &Control::WriteListFileOrDirectoryRequest,
                                          &Control::ReadListFileOrDirectoryResponse);
                     })->fileInformations);
}

Pal::IO::BytesTotalAndFree RequestCapacity(RemoteClient::Impl& impl, const std::string& mountPoint,
                                           bool actualFileSystem)
{
    Control::GetCapacityRequest request;
    request.mountPoint = mountPoint;
    request.actualFileSystem = actualFileSystem;
    const auto response = impl.Call(request, &Control::WriteGetCapacityRequest, &Control::ReadGetCapacityResponse);
    return Pal::IO::BytesTotalAndFree(response->bytesTotal, response->bytesFree);
}

} // namespace

// Throws unless the session offers the name, compared exactly, without folding case or separators.
// With the shares "Docs" and "Media", "docs" is refused and "/" passes only when allowRoot is
// true. With "/" as the one share, "/" passes for either value of allowRoot, because the search
// finds it.
void RemoteClient::Impl::CheckMountPoint(const SessionValues& session, const std::string& mountPoint, bool allowRoot)
{
    const std::vector<std::string>& names = session.shareNames;
    if (mountPoint.empty()) {
        // An empty name is valid only when the session has exactly one share and that share's name
        // is itself empty.
        if (names.size() == 1 && names.front().empty())
            return;
        Types::Exceptions::ThrowUserException(Types::Exceptions::UserErrors::CannotLocateMountPoint);
    }
    // The root above the shares need not be an entry of the list, so it is let through before the
    // search would refuse it.
    if (mountPoint == "/" && allowRoot && !session.HasOnlyRootShare())
        return;
    if (std::find(names.begin(), names.end(), mountPoint) == names.end())
        Types::Exceptions::ThrowUserException(Types::Exceptions::UserErrors::MountPointNotAvailable);
}

std::vector<Types::IO::MountPointData> RemoteClient::GetMountPoints()
{
    impl_->controlChannel.EnsureConnected();
    return RequestMountPoints(*impl_, false);
}

std::vector<Types::IO::MountPointData> RemoteClient::GetActualMountPoints()
{
    // Privilege is tested before connection in all the operations on the server's own disk. The
    // flag passed below is what tells the two views apart in the request.
    impl_->CheckAdministrativeSession();
    impl_->controlChannel.EnsureConnected();
    return RequestMountPoints(*impl_, true);
}

std::vector<RelativeFileInformation> RemoteClient::GetFileList(const std::string& mountPoint,
                                                               const std::string& relativePath,
                                                               Types::IO::FileFolderTypes types)
{
    // One copy serves both the check and the listing. Reading the session twice could give share
    // names from two different moments if another thread replaced them in between.
    const SessionValues session = impl_->Session();
    Impl::CheckMountPoint(session, mountPoint, true);
    // The root above the shares lists the shares themselves, unless the
    // user's one share is that root.
    if (IsShareRoot(mountPoint) && !session.HasOnlyRootShare()) {
        // Answered from the names the session already holds, without a request; relativePath and
        // types play no part in this result.
        std::vector<RelativeFileInformation> shares;
        for (const auto& name : session.shareNames)
            shares.emplace_back(name, true);
        return shares;
    }
    impl_->controlChannel.EnsureConnected();
    return RequestListing(*impl_, mountPoint, relativePath, types, false);
}

std::vector<RelativeFileInformation> RemoteClient::GetActualFileList(const std::string& mountPoint,
                                                                     const std::string& relativePath,
                                                                     Types::IO::FileFolderTypes types)
{
    impl_->CheckAdministrativeSession();
    impl_->controlChannel.EnsureConnected();
    return RequestListing(*impl_, mountPoint, relativePath, types, true);
}

bool RemoteClient::CreateDirectory(const std::string& mountPoint, const std::string& relativePath)
{
    Impl::CheckMountPoint(impl_->Session(), mountPoint, false);
    impl_->controlChannel.EnsureConnected();
    // Needed because CheckRelativePath lets an empty path through. The order of the tests decides
    // the error for a path that would fail more than one of them.
    if (relativePath.empty())
        Types::Exceptions::ThrowUserException(Types::Exceptions::UserErrors::DirectoryPathMissing);
    CheckRelativePath(relativePath);
    // What the server would refuse to store is refused here, naming it.
    Types::IO::CheckStorableName(relativePath);
    Control::CreateDirectoryRequest request;
    request.mountPoint = mountPoint;
    request.relativePath = relativePath;
    return impl_->Call(request, &Control::WriteCreateDirectoryRequest, &Control::ReadCreateDirectoryResponse)
        ->directoryCreated;
}

bool RemoteClient::RemoveFilesOrDirectories(const std::string& mountPoint,
                                            const std::vector<std::string>& relativePaths)
{
    Impl::CheckMountPoint(impl_->Session(), mountPoint, false);
    impl_->controlChannel.EnsureConnected();
    // An empty entry would name the share itself.
    if (relativePaths.empty() || std::any_of(relativePaths.begin(), relativePaths.end(),
                                             [](const std::string& path) { return path.empty(); }))
        Types::Exceptions::ThrowUserException(Types::Exceptions::UserErrors::RemovePathMissing);
    // Every path is checked before the request is filled, so with three paths and a bad third one
    // nothing is removed, not even the first two.
    for (const auto& path : relativePaths)
        CheckRelativePath(path);
    Control::RemoveFilesOrDirectoriesRequest request;
    request.mountPoint = mountPoint;
    request.relativePaths = relativePaths;
    // One answer covers the whole list; it does not tell which entries were removed.
    return impl_
        ->Call(request, &Control::WriteRemoveFilesOrDirectoriesRequest, &Control::ReadRemoveFilesOrDirectoriesResponse)
        ->filesOrDirectoriesRemoved;
}

void RemoteClient::RenameFileOrDirectory(const std::string& mountPoint, const std::string& fromRelative,
                                         const std::string& toRelative)
{
    Impl::CheckMountPoint(impl_->Session(), mountPoint, false);
    impl_->controlChannel.EnsureConnected();
    Types::IO::CheckStorableName(toRelative);
    Control::RenameFileOrDirectoryRequest request;
    request.mountPoint = mountPoint;
    request.fromRelative = fromRelative;
    request.toRelative = toRelative;
    impl_->Call(request, &Control::WriteRenameFileOrDirectoryRequest, &Control::ReadRenameFileOrDirectoryResponse);
}

Pal::IO::BytesTotalAndFree RemoteClient::GetCapacity(const std::string& mountPoint)
{
    impl_->controlChannel.EnsureConnected();
    return RequestCapacity(*impl_, mountPoint, false);
}

Pal::IO::BytesTotalAndFree RemoteClient::GetActualCapacity(const std::string& mountPoint)
{
    impl_->CheckAdministrativeSession();
    impl_->controlChannel.EnsureConnected();
    return RequestCapacity(*impl_, mountPoint, true);
}

std::vector<Types::IO::AbsoluteFileInformation> RemoteClient::ResolveFileDifferences(
    const boost::filesystem::path& localDirectory, const std::vector<std::string>& names,
    const std::string& mountPoint, const boost::filesystem::path& relativeDirectory)
{
    if (!Pal::IO::FileSystem::IsDirectory(localDirectory))
        Pal::ThrowRuntimeException("Client parent directory must exist");
    if (mountPoint.empty())
        Pal::ThrowRuntimeException("Server point should not be empty.");
    impl_->controlChannel.EnsureConnected();
    // Position i of one list is position i of the other.
    std::vector<Types::IO::AbsoluteFileInformation> local;
    Control::ResolveFileDifferenceRequest request;
    request.mountPoint = mountPoint;
    for (const auto& name : names) {
        // Size, permissions and time are read from the local file, while the entry that is sent
        // carries the path below relativeDirectory: the name "a.txt" with the directory "in" goes
        // out as a.txt inside in.
        Types::IO::AbsoluteFileInformation file(Pal::IO::Path::Combine(localDirectory.string(), name));
        request.fileInformations.emplace_back(Pal::IO::Path::CombineToPath(relativeDirectory.string(), name).string(),
                                              file.GetSize(), file.GetPermissions(), file.GetLastWriteTime(),
                                              file.IsDirectory());
        // Moved only after the entry above has read its values. Each pass adds one element to both
        // lists, which keeps their positions equal.
        local.push_back(std::move(file));
    }
    // With no names the loop has added nothing, and this stops the operation before the call.
    if (names.empty())
        Types::Exceptions::ThrowUserException(Types::Exceptions::UserErrors::NoItemToTransfer);
    const auto response =
        impl_->Call(request, &Control::WriteResolveFileDifferenceRequest, &Control::ReadResolveFileDifferenceResponse);
    // A position is the server's word about one of our files: one that
    // names none, or one named twice, addresses nothing.
    std::vector<Types::IO::AbsoluteFileInformation> differing;
    // For the files a, b and c and the reply 2, 5, 2, -1 the result is c alone: the first 2 is
    // taken, 5 is past the end, the second 2 is a repeat and -1 is negative. The result keeps the
    // order of the reply, so 2, 0 gives c and then a.
    std::vector<bool> taken(local.size(), false);
    for (const std::int32_t position : response->fileDifferenceDataList) {
        // The range tests must stand before the lookup in taken: evaluation stops at the first
        // true operand, so a position outside the list never indexes the vector.
        if (position < 0 || static_cast<std::size_t>(position) >= local.size() ||
            taken[static_cast<std::size_t>(position)]) {
            // The text is built only when warnings are traced; the position is skipped either way.
            if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
                Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning,
                    "Ignoring file difference position " + std::to_string(position) + " of a list of "
                        + std::to_string(local.size()) + " files.");
            continue;
        }
        taken[static_cast<std::size_t>(position)] = true;
        differing.push_back(local[static_cast<std::size_t>(position)]);
    }
    return differing;
}

bool RemoteClient::IsDataChannelOpen() const
{
    // The data channel counts as open only while the control channel is not closed; once that is
    // closed, the data channel is not asked.
    return !impl_->controlChannel.IsClosed() && impl_->dataChannel.IsOpen();
}

} // namespace Veltrane::Core::Client
