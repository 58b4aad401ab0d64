#include "apps/transfer-client/transfer_command.h"

#include "apps/transfer-client/command_code.h"
#include "apps/transfer-client/dornavell_copy_exception.h"
#include "apps/transfer-client/output_line.h"
#include "apps/transfer-client/path_argument_checks.h"
#include "apps/transfer-client/progress_display.h"
#include "apps/transfer-client/remote_mount_point.h"
#include "core/client/control_channel_offline_exception.h"
#include "core/common/channel/transfer_status_record.h"
#include "pal/io/directory_listing.h"
#include "pal/io/file_system.h"
#include "pal/io/path.h"

#include <algorithm>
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
    CheckSourceFoldersAreRecursive(arguments, options.recursive);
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

namespace {

using Clock = ProgressSource::Clock;

// The status line of each whole second, as always.
constexpr std::chrono::seconds LineInterval(1);
// Once this end is done, the first read between two lines comes at once,
// the next ones after 4 ms, twice that, and so on up to 32 ms: the other end
// of an upload still writes what it has received (two segments of 32 MiB
// at most) and finishes its files. Two seconds after this end was done the
// waits double again until they pass a second; then only the reads of the
// whole seconds remain.
constexpr std::chrono::milliseconds FirstEarlyWait(4);
constexpr std::chrono::milliseconds LongestEarlyWait(32);
constexpr std::chrono::seconds EarlyReadsAtTheirPace(2);

class ClientProgressSource : public ProgressSource {
public:
    ClientProgressSource(Engine::IClient& client, const TransferSessionIDs& transfer)
        : client_(client), transfer_(transfer)
    {
    }

    boost::optional<Core::Common::Channel::OverallStatus> GetOverallStatus() override
    {
        return client_.GetOverallStatus();
    }
    bool IsTransferSessionCurrent() override { return client_.IsCurrentSession(transfer_.GetSessionID()); }
    bool IsControlChannelLost() override { return client_.IsTryingToReconnect(); }
    bool WaitForLocalEnd(Clock::time_point until) override
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() > 0 && client_.WaitForTransferEnd(transfer_.GetTransferID(), left))
            return true;
        SleepUntil(until);
        return false;
    }
    boost::optional<std::uint32_t> GetLocalEndState() override
    {
        return client_.GetTransferEndState(transfer_.GetTransferID());
    }
    void SleepUntil(Clock::time_point until) override { std::this_thread::sleep_until(until); }
    Clock::time_point Now() override { return Clock::now(); }

private:
    Engine::IClient& client_;
    const TransferSessionIDs transfer_;
};

// One status read: prints the line the answer shows (every answer's when
// `everyLine`, else only a finished transfer's) and answers whether the
// transfer has finished, with `completed` set then. A lost control channel
// reaches the caller.
bool ReadStatus(ProgressSource& source, std::ostream& output, bool everyLine, bool& completed)
{
    const boost::optional<Core::Common::Channel::OverallStatus> status = source.GetOverallStatus();
    // A reconnected session has never heard of the transfer: it will not
    // finish there.
    if (!source.IsTransferSessionCurrent()) {
        WriteLine(output, "Transfer aborted or canceled...");
        completed = false;
        return true;
    }
    const auto* record = status ? status->GetTransferStatus() : nullptr;
    if (record == nullptr)
        return false;
    const bool finished = status->IsTransferFinished();
    if (everyLine || finished) {
        if (const auto line = FormatProgressLine(*record))
            WriteLine(output, *line);
    }
    completed = record->transferState == Core::Common::Channel::TransferState::Completed;
    return finished;
}

} // namespace

bool ReportTransferProgress(Engine::IClient& client, const TransferSessionIDs& transfer, std::ostream& output)
{
    ClientProgressSource source(client, transfer);
    return ReportTransferProgress(source, output);
}

bool ReportTransferProgress(ProgressSource& source, std::ostream& output)
{
    bool lostBefore = false;
    // The logins again that failed since the last answer.
    int failedReconnections = 0;
    bool completed = false;
    // Once this end's data channel has ended: when it did, and the next read
    // between two lines while there is one. A transfer whose other end takes
    // long to finish is soon read only once a second again.
    bool localEndSeen = false;
    Clock::time_point localEnd{};
    bool earlyReads = false;
    Clock::time_point earlyRead{};
    Clock::duration earlyWait = FirstEarlyWait;
    for (;;) {
        const Clock::time_point lineTime = source.Now() + LineInterval;
        if (!localEndSeen && source.WaitForLocalEnd(lineTime)) {
            localEndSeen = true;
            earlyReads = true;
            localEnd = source.Now();
            earlyRead = localEnd;
        }
        while (earlyReads && earlyRead < lineTime) {
            source.SleepUntil(earlyRead);
            // A lost channel waits for the read of the whole second, which
            // alone logs in again: a server that is gone is not hammered.
            if (!source.IsControlChannelLost()) {
                try {
                    if (ReadStatus(source, output, false, completed))
                        return completed;
                    lostBefore = false;
                    failedReconnections = 0;
                } catch (const Core::Client::ControlChannelOfflineException&) {
                    // Only the reads of the whole seconds count the losses.
                }
            }
            const Clock::time_point now = source.Now();
            earlyRead = now + earlyWait;
            if (now - localEnd < EarlyReadsAtTheirPace)
                earlyWait = std::min<Clock::duration>(earlyWait * 2, LongestEarlyWait);
            else if (earlyWait < LineInterval)
                earlyWait *= 2;
            else
                earlyReads = false; // the reads of the whole seconds go on alone
        }
        source.SleepUntil(lineTime);
        const bool reconnecting = source.IsControlChannelLost();
        try {
            if (ReadStatus(source, output, true, completed))
                return completed;
            lostBefore = false;
            failedReconnections = 0;
        } catch (const Core::Client::ControlChannelOfflineException&) {
            // The next read logs in again and finds out what became of the
            // transfer. Once this end has ended aborted, a server that
            // stays away has nothing left of it to finish (and one that
            // comes back no longer knows it); otherwise a second loss in a
            // row, such as a failed login, ends the command.
            if (reconnecting)
                ++failedReconnections;
            if (source.GetLocalEndState() == Core::Common::Channel::TransferState::Aborted) {
                if (failedReconnections >= 2) {
                    WriteLine(output, "Transfer aborted or canceled...");
                    return false;
                }
            } else if (lostBefore) {
                throw;
            }
            lostBefore = true;
        }
    }
}

} // namespace Veltrane::Applications::DornavellCopy
