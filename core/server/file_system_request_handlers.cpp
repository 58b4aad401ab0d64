#include "core/server/request_handlers.h"

#include "core/common/rpc/protocol/control/file_system_messages.h"
#include "core/common/rpc/protocol/control/share_messages.h"
#include "core/server/absolute_mount_points.h"
#include "core/server/access_checks.h"
#include "core/server/share_lists.h"
#include "core/server/share_paths.h"
#include "core/types/io/absolute_file_information.h"
#include "core/types/io/last_write_time.h"
#include "core/types/io/storable_name.h"
#include "pal/diagnostics/exception.h"
#include "pal/io/directory_listing.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "pal/io/path.h"
#include "pal/io/tree_lookup.h"
#include "pal/text/peer_text.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace Veltrane::Core::Server::Handlers {

namespace Control = Common::Rpc::Protocol::Control;

namespace {

// Only administrators look at the server's own disks.
void CheckActualFileSystem(bool actualFileSystem, const Common::User::UserAccountData& account)
{
    if (actualFileSystem)
        CheckAdministrator(account);
}

// The server's file differs from the client's, or is missing. Another
// kind of entry (a folder, a device) holds no copy of a client's file; for
// a client's folder it is not reported.
bool Differs(const Pal::IO::PathStatus& server, const Types::IO::RelativeFileInformation& client)
{
    if (!server.exists)
        return true;
    if (!server.isFile)
        return !client.IsDirectory();
    return server.size != client.GetSize() ||
           Types::IO::CompareLastWriteTimes(server.GetLastWriteTime(), client.GetLastWriteTime()) != 0;
}

// Something stands at the path, a dangling link included.
bool IsThere(const boost::filesystem::path& path)
{
    return Pal::IO::FileSystem::Exists(path) || Pal::IO::FileSystem::IsSymbolicLink(path);
}

} // namespace

std::string HandleGetMountPoints(State& state, const Arguments& arguments)
{
    const auto request = Control::ReadGetMountPointsRequest(&arguments.request);
    CheckActualFileSystem(request->actualFileSystem, arguments.userAccountData);
    Control::GetMountPointsResponse response;
    Control::SetResponseHeader(*request, response);
    response.mountPoints = request->actualFileSystem
                               ? GetLocalMountPoints()
                               : GetMountPoints(state.callbacks, arguments.userAccountData.IsLockedToHome());
    return Control::WriteGetMountPointsResponse(response);
}

std::string HandleListFileOrDirectory(State& state, const Arguments& arguments)
{
    const auto request = Control::ReadListFileOrDirectoryRequest(&arguments.request);
    const Common::User::UserAccountData& account = arguments.userAccountData;
    CheckActualFileSystem(request->actualFileSystem, account);
    Control::ListFileOrDirectoryResponse response;
    Control::SetResponseHeader(*request, response);
    try {
        response.fileInformations = ListMountPointDirectory(
            state.callbacks, account.IsLockedToHome(), EffectiveShare(account, request->mountPoint),
            request->relativePath, request->includeParentDirectoryInResult,
            static_cast<std::int32_t>(request->fileFolderTypes), request->actualFileSystem);
    } catch (const Pal::IO::FileSystem::UnreadableFolderException& unread) {
        // Named as the client named it, never by the server's own path.
        throw Types::IO::UnreadableEntry(Pal::IO::Path::Combine(request->mountPoint, request->relativePath), true,
                                         unread.Reason());
    }
    return Control::WriteListFileOrDirectoryResponse(response);
}

std::string HandleGetCapacity(State& state, const Arguments& arguments)
{
    const auto request = Control::ReadGetCapacityRequest(&arguments.request);
    CheckActualFileSystem(request->actualFileSystem, arguments.userAccountData);
    const Pal::IO::BytesTotalAndFree capacity =
        GetShareCapacity(state.callbacks, EffectiveShare(arguments.userAccountData, request->mountPoint),
                         request->actualFileSystem);
    Control::GetCapacityResponse response;
    Control::SetResponseHeader(*request, response);
    response.bytesTotal = capacity.GetTotal();
    response.bytesFree = capacity.GetFree();
    return Control::WriteGetCapacityResponse(response);
}

std::string HandleCreateDirectory(State& state, const Arguments& arguments)
{
    const auto request = Control::ReadCreateDirectoryRequest(&arguments.request);
    const Common::User::UserAccountData& account = arguments.userAccountData;
    CheckUserReadAccess(account);
    CheckRelativePath(request->relativePath);
    Types::IO::CheckStorableName(request->relativePath);
    const std::string share = EffectiveShare(account, request->mountPoint);
    const auto owner = state.callbacks.UserManagement().GetFileOwner(account.GetUserName());
    // The host answers false only for a folder that is already there, and
    // fails for every other folder it could not make.
    Control::CreateDirectoryResponse response;
    Control::SetResponseHeader(*request, response);
    response.directoryCreated = state.callbacks.DiskOperations().CreateDirectory(owner, share, request->relativePath);
    const std::string text = Control::WriteCreateDirectoryResponse(response);
    if (response.directoryCreated)
        state.reports.ReportCreateMountDirectory(account.GetUserName(), arguments.sessionID,
                                                 arguments.remoteEndPointAddress, share, request->relativePath);
    return text;
}

std::string HandleRemoveFilesOrDirectories(State& state, const Arguments& arguments)
{
    const auto request = Control::ReadRemoveFilesOrDirectoriesRequest(&arguments.request);
    const Common::User::UserAccountData& account = arguments.userAccountData;
    const std::string share = EffectiveShare(account, request->mountPoint);
    // What is removed is described before it goes, for the user report,
    // with whether it was there at all.
    std::vector<Types::IO::AbsoluteFileInformation> items;
    std::vector<bool> there;
    for (const std::string& relativePath : request->relativePaths) {
        CheckRelativePath(relativePath);
        const boost::filesystem::path path = state.callbacks.DiskOperations().GetAbsolutePath(share, relativePath);
        // A link is described as itself, without reading what it names.
        if (Pal::IO::FileSystem::IsSymbolicLink(path))
            items.emplace_back(path, 0, 0, Pal::Time::UtcDateTime(), false);
        else
            items.emplace_back(path);
        there.push_back(IsThere(path));
    }
    CheckUserReadAccess(account);
    // The host answers false only when an item was not there, and fails for
    // one it could not remove. Whatever it answers, each item that went is
    // reported, and one that stayed fails the request.
    bool removed = false;
    std::exception_ptr failure;
    try {
        removed = state.callbacks.DiskOperations().RemoveFilesOrDirectories(share, request->relativePaths);
    } catch (...) {
        failure = std::current_exception();
    }
    std::string stayed;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!there[i])
            continue;
        if (!IsThere(items[i].GetPath()))
            state.reports.ReportRemoveFileOrDirectory(account.GetUserName(), arguments.sessionID,
                                                      arguments.remoteEndPointAddress, items[i]);
        else if (stayed.empty())
            stayed = request->relativePaths[i];
    }
    if (failure)
        std::rethrow_exception(failure);
    if (!stayed.empty())
        Pal::ThrowRuntimeException("Could not remove " + Pal::PeerText::Cut(stayed));
    Control::RemoveFilesOrDirectoriesResponse response;
    Control::SetResponseHeader(*request, response);
    response.filesOrDirectoriesRemoved = removed;
    return Control::WriteRemoveFilesOrDirectoriesResponse(response);
}

std::string HandleRenameFileOrDirectory(State& state, const Arguments& arguments)
{
    const auto request = Control::ReadRenameFileOrDirectoryRequest(&arguments.request);
    const Common::User::UserAccountData& account = arguments.userAccountData;
    CheckUserReadAccess(account);
    CheckRelativePath(request->fromRelative);
    CheckRelativePath(request->toRelative);
    // The old name may be one that cannot be given back; the new one not.
    Types::IO::CheckStorableName(request->toRelative);
    const std::string share = EffectiveShare(account, request->mountPoint);
    const auto owner = state.callbacks.UserManagement().GetFileOwner(account.GetUserName());
    std::string fromPath;
    std::string toPath;
    if (!state.callbacks.DiskOperations().RenameFileOrDirectory(owner, share, request->fromRelative,
                                                                request->toRelative, fromPath, toPath))
        Pal::ThrowRuntimeException("Could not rename file or directory: " + Pal::PeerText::Cut(request->fromRelative));
    Control::RenameFileOrDirectoryResponse response;
    Control::SetResponseHeader(*request, response);
    const std::string text = Control::WriteRenameFileOrDirectoryResponse(response);
    state.reports.ReportRenameFileOrDirectory(account.GetUserName(), arguments.sessionID,
                                              arguments.remoteEndPointAddress, fromPath, toPath);
    return text;
}

std::string HandleResolveFileDifference(State& state, const Arguments& arguments)
{
    // A request may name many thousands of files. It runs on the session's
    // own thread, and only its look-ups take the serializer, a slice at a
    // time, so that other sessions wait for one slice at most; each folder
    // on the way is resolved once.
    constexpr std::size_t SliceEntries = 4096;
    const auto request = Control::ReadResolveFileDifferenceRequest(&arguments.request);
    const std::vector<Types::IO::RelativeFileInformation>& files = request->fileInformations;
    Control::ResolveFileDifferenceResponse response;
    Control::SetResponseHeader(*request, response);
    std::string root;
    std::unique_ptr<Pal::IO::TreeLookup> lookup;
    for (std::size_t start = 0; start == 0 || start < files.size(); start += SliceEntries) {
        state.RunSerialized([&] {
            if (!lookup) {
                root = GetShareRoot(state.callbacks, EffectiveShare(arguments.userAccountData, request->mountPoint));
                lookup = std::make_unique<Pal::IO::TreeLookup>(root);
            }
            for (std::size_t index = start; index < std::min(files.size(), start + SliceEntries); ++index) {
                const Types::IO::RelativeFileInformation& file = files[index];
                CheckRelativePath(file.GetPath());
                const boost::optional<Pal::IO::TreeLookup::Result> found = lookup->Look(file.GetPath());
                // Paths it does not take, and those that would leave the
                // share, are checked one by one (and refused there).
                const Pal::IO::PathStatus server =
                    found && found->inside ? found->status
                                           : Pal::IO::GetPathStatus(JoinInsideShare(root, file.GetPath()));
                if (Differs(server, file))
                    response.fileDifferenceDataList.push_back(static_cast<std::int32_t>(index));
            }
            return true;
        });
    }
    return Control::WriteResolveFileDifferenceResponse(response);
}

} // namespace Veltrane::Core::Server::Handlers
