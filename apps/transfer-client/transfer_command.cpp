#include "apps/transfer-client/transfer_command.h"

#include "apps/transfer-client/command_code.h"
#include "apps/transfer-client/dornavell_copy_exception.h"
#include "apps/transfer-client/output_line.h"
#include "apps/transfer-client/path_argument_checks.h"
#include "apps/transfer-client/progress_display.h"
#include "apps/transfer-client/remote_mount_point.h"
#include "core/client/control_channel_offline_exception.h"
#include "pal/io/directory_listing.h"
#include "pal/io/file_system.h"
#include "pal/io/path.h"

#include <chrono>
#include <thread>
#include <vector>

namespace Veltrane::Applications::DornavellCopy {

const char* const TransferName = "DornavellCopyTransfer";

namespace {

const char* const SourceLabel = "Source";
const char* const DestinationLabel = "Destination";

using Core::Types::IO::MountPointData;
using Core::Types::Identifiers::TransferSessionIDs;

TransferSessionIDs StartUpload(Engine::IClient& client, const CommandLineOptions& options,
                               const std::vector<MountPointData>& mountPoints)
{
    const auto& arguments = options.pathArguments;
    std::vector<boost::filesystem::path> sources;
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
        sources.emplace_back(Pal::IO::Path::Normalize(arguments[i].GetPath()));
    Pal::IO::FileSystem::SortPaths(static_cast<std::int32_t>(Pal::IO::FileSystem::PathSortAlgorithm::DirectoriesFirst),
                                   &sources);
    std::string mountPoint;
    std::string remoteDirectory;
    ResolveRemoteMountPoint(arguments.back().GetPath(), mountPoints, &mountPoint, &remoteDirectory);
    return client.Upload(TransferName, SourceLabel, DestinationLabel, sources, mountPoint, remoteDirectory,
                         options.bandwidthLimit, options.recursive);
}

TransferSessionIDs StartDownload(Engine::IClient& client, const CommandLineOptions& options,
                                 const std::vector<MountPointData>& mountPoints)
{
    const auto& arguments = options.pathArguments;
    std::string commonMountPoint;
    std::vector<std::string> relativePaths;
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        std::string mountPoint;
        std::string relativePath;
        ResolveRemoteMountPoint(arguments[i].GetPath(), mountPoints, &mountPoint, &relativePath);
        if (i == 0)
            commonMountPoint = mountPoint;
        else if (mountPoint != commonMountPoint)
            throw DornavellCopyException(CommandName(static_cast<std::uint32_t>(options.command)) +
                                         ": Remote sources must share a common mount point path and name.");
        relativePaths.push_back(relativePath);
    }
    const std::string& destination = arguments.back().GetPath();
    if (Pal::IO::FileSystem::IsFile(destination))
        throw DornavellCopyException(
            "Destination path is an existing regular file. Please specify a directory instead.");
    return client.Download(TransferName, SourceLabel, DestinationLabel, commonMountPoint, relativePaths, destination,
                           options.bandwidthLimit, options.recursive);
}

} // namespace

bool TransferCommand(Engine::IClient& client, const CommandLineOptions& options, std::ostream& output)
{
    const std::vector<MountPointData> mountPoints = client.GetMountPoints();
    CheckRemotePathsInShares(mountPoints, options.pathArguments);
    const TransferSessionIDs transfer = options.sourcesAreRemote ? StartDownload(client, options, mountPoints)
                                                                 : StartUpload(client, options, mountPoints);
    return ReportTransferProgress(client, transfer, output);
}

bool ReportTransferProgress(Engine::IClient& client, const TransferSessionIDs& transfer, std::ostream& output)
{
    bool lostBefore = false;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        boost::optional<Core::Common::Channel::OverallStatus> status;
        try {
            status = client.GetOverallStatus();
            lostBefore = false;
        } catch (const Core::Client::ControlChannelOfflineException&) {
            // The next poll logs in again and finds out what became of the
            // transfer; a second loss in a row, such as a failed login,
            // ends the command.
            if (lostBefore)
                throw;
            lostBefore = true;
            continue;
        }
        // A reconnected session has never heard of the transfer: it will
        // not finish there.
        if (!client.IsCurrentSession(transfer.GetSessionID())) {
            WriteLine(output, "Transfer aborted or canceled...");
            return false;
        }
        const auto* record = status ? status->GetTransferStatus() : nullptr;
        if (record == nullptr)
            continue;
        if (const auto line = FormatProgressLine(*record))
            WriteLine(output, *line);
        if (status->IsTransferFinished())
            return record->transferState == Core::Common::Channel::TransferState::Completed;
    }
}

} // namespace Veltrane::Applications::DornavellCopy
