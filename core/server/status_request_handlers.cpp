/*
 * Answers the requests for disk space and transfer status. Each handler reads its request, asks
 * the host or the session manager, copies the header fields into the response and writes it out.
 * Disk lists come from the host together with a version of the mount points, returned through a
 * reference, so the version has a meaning only after the call.
 */
#include "core/server/request_handlers.h"

#include "core/common/rpc/protocol/control/status_messages.h"
#include "pal/diagnostics/exception.h"
#include "pal/text/string_utils.h"

#include <utility>

namespace Veltrane::Core::Server::Handlers {

namespace Control = Common::Rpc::Protocol::Control;
using Common::Channel::DiskStatus;

namespace {

// A user locked to home sees his home share alone, as "/".
std::vector<DiskStatus> DiskStatusForUser(State& state, const Common::User::UserAccountData& account,
                                          std::int32_t& mountPointsVersion)
{
    std::vector<DiskStatus> list = state.callbacks.DiskOperations().GetDiskStatus(mountPointsVersion);
    if (!account.IsLockedToHome())
        return list;
    DiskStatus home;
    home.name = "/";
    // Takes over only the space figures of the home share, not its real name. If the host lists no
    // such share, the entry is still returned, with the space fields as DiskStatus sets them up.
    for (const DiskStatus& status : list) {
        if (Pal::StringUtils::EqualsIgnoreCase(status.name, account.GetLockedToHomeMountPoint())) {
            home.totalDiskSpace = status.totalDiskSpace;
            home.freeDiskSpace = status.freeDiskSpace;
            break;
        }
    }
    // The host's version belongs to the full list, which this user does not get, so it is replaced
    // by the callers' starting value.
    mountPointsVersion = 0;
    return {home};
}

} // namespace

std::string HandleOverallStatus(State& state, const Arguments& arguments)
{
    // Not const, because the job snapshots are moved out of it below; the header is copied before
    // that.
    auto request = Control::ReadOverallStatusRequest(&arguments.request);
    std::int32_t version = 0;
    std::vector<DiskStatus> disks = DiskStatusForUser(state, arguments.userAccountData, version);
    Control::OverallStatusResponse response;
    Control::SetResponseHeader(*request, response);
    // Hands the client's pending jobs over and gets the overall status back in the same call, so
    // one request serves both directions.
    response.overallStatus = state.sessionManager.GetOverallStatus(arguments.sessionID, std::move(disks), version,
                                                                   std::move(request->pendingJobsSnapshots));
    return Control::WriteOverallStatusResponse(response);
}

std::string HandleGetOverallStatusOfAllSessions(State& state, const Arguments& arguments)
{
    // Refused before the request is even read, since the answer covers other sessions and the
    // host's full disk list.
    if (arguments.userAccountData.IsLockedToHome())
        Pal::ThrowRuntimeException("Operation is not valid for a locked to home user.");
    const auto request = Control::ReadGetOverallStatusOfAllSessionsRequest(&arguments.request);
    std::int32_t version = 0;
    const std::vector<DiskStatus> disks = state.callbacks.DiskOperations().GetDiskStatus(version);
    Control::GetOverallStatusOfAllSessionsResponse response;
    Control::SetResponseHeader(*request, response);
    response.overallStatuses = state.sessionManager.GetOverallStatusOfSessions(arguments.sessionID, disks, version);
    return Control::WriteGetOverallStatusOfAllSessionsResponse(response);
}

std::string HandleGetMountPointStatus(State& state, const Arguments& arguments)
{
    const auto request = Control::ReadGetMountPointStatusRequest(&arguments.request);
    std::int32_t version = 0;
    Control::GetMountPointStatusResponse response;
    Control::SetResponseHeader(*request, response);
    // Must come before the version is copied into the response, as this call is what sets it.
    response.diskStatusList = state.callbacks.DiskOperations().GetDiskStatus(version);
    response.mountPointsVersion = version;
    return Control::WriteGetMountPointStatusResponse(response);
}

// Stores what the client says about its own upload under the calling session; the response carries
// nothing but the header.
std::string HandleSetClientUploadTransferOverallStatus(State& state, const Arguments& arguments)
{
    auto request = Control::ReadSetClientUploadTransferOverallStatusRequest(&arguments.request);
    state.sessionManager.SetTransferStatus(arguments.sessionID, request->overallStatus,
                                           std::move(request->pendingJobsSnapshots));
    Control::SetClientUploadTransferOverallStatusResponse response;
    Control::SetResponseHeader(*request, response);
    return Control::WriteSetClientUploadTransferOverallStatusResponse(response);
}

} // namespace Veltrane::Core::Server::Handlers
