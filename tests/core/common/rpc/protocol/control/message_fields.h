/*
 * Copies the header and body fields of a message into a std::tuple, so that one comparison of two
 * tuples covers what the overload lists. The Fields overload for a message names its body fields,
 * and WithFields puts the header's fields in front of them. Statuses get extra care, because their
 * mount points version has to be added by hand. A field that is added to a message but not to its
 * overload is silently left out of the comparison.
 */
#pragma once

// The fields of each message structure as one tuple, for comparing two
// structures as a whole. Apart from the samples: the deduced tuples are
// costly to compile and only a few test files compare whole structures.
#include "message_samples.h"

#include <boost/optional.hpp>

#include <tuple>
#include <vector>

namespace Samples {

// Besides serving WithFields, this is the overload that a message derived from MessageHeader falls
// back to when it has none of its own. Its header is then compared and nothing else, so a message
// that gains a body needs its own overload.
inline auto Fields(const MessageHeader& m)
{
    return std::make_tuple(m.messageID, m.softwareVersion, m.protocolVersion);
}

// The mount points versions, which OverallStatus's own comparison leaves
// out.
inline std::vector<boost::optional<std::int32_t>> Versions(const std::vector<Common::Channel::OverallStatus>& all)
{
    // Keeps one entry per status in the same order, with an unset version as an empty optional.
    // Versions 3 and unset give {3, none}, which differs from {none, 3} and from {3, 0}.
    std::vector<boost::optional<std::int32_t>> versions;
    for (const auto& status : all)
        versions.push_back(status.GetMountPointsVersion());
    return versions;
}

// Pairs the status with the version that its own comparison skips, so two statuses that differ
// just in version come out unequal.
inline auto Fields(const Common::Channel::OverallStatus& status)
{
    return std::make_tuple(status, status.GetMountPointsVersion());
}

// The cast picks the overload for MessageHeader; without it the call would choose the message's
// own overload, which is the one calling here. make_tuple copies the values, so the result does
// not depend on the message staying alive. A VerifySessionRequest gives messageID,
// softwareVersion, protocolVersion and sessionID, in that order.
template <typename Message, typename... Rest>
auto WithFields(const Message& m, const Rest&... rest)
{
    return std::tuple_cat(Fields(static_cast<const MessageHeader&>(m)), std::make_tuple(rest...));
}

inline auto Fields(const AuthenticationRequest& m)
{
    return WithFields(m, m.username, m.cleartextPassword, m.softwareVersionText, m.clientType, m.connectionID,
                      m.clientApplicationID);
}
inline auto Fields(const AuthenticationResponse& m)
{
    return WithFields(m, m.veltraneID, m.downloadsRequireConfirmation, m.operatingSystemType, m.preferredChannelType,
                      m.softwareVersionText, m.udpPort, m.uploadDownloadLimits, m.connectionID, m.isAdministrator,
                      m.isReadOnly, m.mountPointNames, m.sessionID);
}
inline auto Fields(const VerifySessionRequest& m) { return WithFields(m, m.sessionID); }
inline auto Fields(const VerifySessionResponse& m) { return WithFields(m, m.connectionCookie); }
inline auto Fields(const SetDynamicBandwidthRequest& m) { return WithFields(m, m.bandwidthLimit); }
inline auto Fields(const CancelTransferRequest& m) { return WithFields(m, m.transferID); }
inline auto Fields(const UploadRequest& m)
{
    return WithFields(m, m.transferName, m.sourceLabel, m.destinationLabel, m.mountPoint, m.fileInformations,
                      m.channelType, m.proposedBandwidthLimit, m.isRecursive, m.socketBufferSize, m.isSimulated);
}
inline auto Fields(const UploadResponse& m)
{
    return WithFields(m, m.transferID, m.resumeDataList, m.negotiatedBandwidthLimit);
}
inline auto Fields(const DownloadPart1Request& m) { return WithFields(m, m.mountPoint, m.paths, m.isRecursive); }
inline auto Fields(const DownloadPart1Response& m) { return WithFields(m, m.fileInformations); }
inline auto Fields(const DownloadPart2Request& m)
{
    return WithFields(m, m.transferName, m.sourceLabel, m.destinationLabel, m.mountPoint, m.resumeDataList,
                      m.channelType, m.proposedBandwidthLimit, m.socketBufferSize, m.isSimulated);
}
inline auto Fields(const DownloadPart2Response& m) { return WithFields(m, m.transferID, m.negotiatedBandwidthLimit); }
// The offset is listed next to the start time so that it counts in its own right, whatever the
// comparison of the times themselves looks at.
inline auto Fields(const DownloadPart3Request& m)
{
    return WithFields(m, m.transferID, m.transferName, m.transferState, m.numberOfFilesDownloaded,
                      m.bytesToOrFromDisk, m.startTime, m.startTime.GetOffsetMinutes(), m.duration, m.faultString);
}
inline auto Fields(const OverallStatusRequest& m) { return WithFields(m, m.pendingJobsSnapshots); }
// The status goes in as a nested tuple, a single element holding the status and its version.
inline auto Fields(const OverallStatusResponse& m) { return WithFields(m, Fields(m.overallStatus)); }
inline auto Fields(const GetOverallStatusOfAllSessionsResponse& m)
{
    // A list of statuses compares without versions too, so they follow as a second list in
    // matching order.
    return WithFields(m, m.overallStatuses, Versions(m.overallStatuses));
}
inline auto Fields(const SetClientUploadTransferOverallStatusRequest& m)
{
    return WithFields(m, Fields(m.overallStatus), m.pendingJobsSnapshots);
}
inline auto Fields(const GetMountPointStatusResponse& m)
{
    return WithFields(m, m.diskStatusList, m.mountPointsVersion);
}
inline auto Fields(const GetMountPointsRequest& m) { return WithFields(m, m.actualFileSystem); }
inline auto Fields(const GetMountPointsResponse& m) { return WithFields(m, m.mountPointNames, m.mountPoints); }
inline auto Fields(const GetMountPointInformationResponse& m) { return WithFields(m, m.mountPointInformations); }
inline auto Fields(const SetMountPointInformationRequest& m) { return WithFields(m, m.mountPointInformations); }
inline auto Fields(const SetMountPointInformationResponse& m)
{
    return WithFields(m, m.dataVersion, m.mountPointNames);
}
inline auto Fields(const GetAdvancedInformationResponse& m)
{
    // Compares the connection configuration alone; anything else that advancedInformation may hold
    // does not take part.
    return WithFields(m, m.advancedInformation.GetConnectionConfiguration());
}
inline auto Fields(const SetAdvancedInformationRequest& m) { return WithFields(m, m.connectionConfiguration); }
inline auto Fields(const GetUserAccountDataResponse& m) { return WithFields(m, m.userAccountDatas); }
inline auto Fields(const SetUserAccountDataRequest& m) { return WithFields(m, m.userAccountDatas, m.replaceAll); }
inline auto Fields(const SetUserAccountDataResponse& m) { return WithFields(m, m.dataVersion, m.mountPointNames); }
inline auto Fields(const CreateDirectoryRequest& m) { return WithFields(m, m.mountPoint, m.relativePath); }
inline auto Fields(const CreateDirectoryResponse& m) { return WithFields(m, m.directoryCreated); }
inline auto Fields(const RemoveFilesOrDirectoriesRequest& m) { return WithFields(m, m.mountPoint, m.relativePaths); }
inline auto Fields(const RemoveFilesOrDirectoriesResponse& m) { return WithFields(m, m.filesOrDirectoriesRemoved); }
inline auto Fields(const RenameFileOrDirectoryRequest& m)
{
    return WithFields(m, m.mountPoint, m.fromRelative, m.toRelative);
}
inline auto Fields(const ListFileOrDirectoryRequest& m)
{
    return WithFields(m, m.mountPoint, m.relativePath, m.includeParentDirectoryInResult, m.fileFolderTypes,
                      m.actualFileSystem);
}
inline auto Fields(const ListFileOrDirectoryResponse& m) { return WithFields(m, m.fileInformations); }
inline auto Fields(const GetCapacityRequest& m) { return WithFields(m, m.mountPoint, m.actualFileSystem); }
inline auto Fields(const GetCapacityResponse& m) { return WithFields(m, m.bytesTotal, m.bytesFree); }
inline auto Fields(const ResolveFileDifferenceRequest& m) { return WithFields(m, m.mountPoint, m.fileInformations); }
inline auto Fields(const ResolveFileDifferenceResponse& m) { return WithFields(m, m.fileDifferenceDataList); }
inline auto Fields(const GetUserReportLogInformationRequest& m)
{
    // The query is taken apart through its getters, so a difference shows up at the one value that
    // caused it. A value added to the query has to be added here as well.
    const auto& q = m.query;
    return WithFields(m, q.GetStartDate(), q.GetEndDate(), q.GetUsername(), q.GetPositionOfFirstRecord(),
                      q.GetMaximumNumberOfRecords());
}
inline auto Fields(const GetUserReportLogInformationResponse& m)
{
    return WithFields(m, m.userReportLogInformations, m.totalNumberOfRecords);
}
inline auto Fields(const GetServerLogInformationResponse& m) { return WithFields(m, m.logPayload); }

} // namespace Samples
