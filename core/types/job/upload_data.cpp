/*
 * Runs an upload job: it holds the local sources and the target folder, and leaves names, limits,
 * IDs and the transfer to the common base. Start asks the base whether the job is already active,
 * calls the transfer, then gives the returned IDs back to the base, which is what makes the job
 * count as started.
 */
#include "core/types/job/upload_data.h"

#include "core/types/job/transfer.h"

#include <utility>

namespace Veltrane::Core::Types::Job {

// The base is built first and rejects a null transfer, so Start can use the pointer without a
// check.
UploadData::UploadData(const Pal::Guid& veltraneID, const Pal::Guid& clientID, std::string name,
                       std::string sourceLabel, std::string destinationLabel, std::string sourceMountPoint,
                       std::string destinationMountPoint, std::uint32_t numberOfItems,
                       std::shared_ptr<ITransfer> transfer, std::vector<boost::filesystem::path> sourcePaths,
                       std::string destinationDirectory,
                       const boost::optional<Network::BandwidthBitsPerSecond>& proposedBandwidthLimit,
                       bool recursive)
    : UploadDownloadCommon(veltraneID, clientID, std::move(name), std::move(sourceLabel),
                           std::move(destinationLabel), std::move(sourceMountPoint), std::move(destinationMountPoint),
                           numberOfItems, std::move(transfer), proposedBandwidthLimit, recursive)
    , sourcePaths_(std::move(sourcePaths))
    , destinationDirectory_(std::move(destinationDirectory))
{
}

bool UploadData::Start()
{
    // Only a job of the current session is refused. One whose session is no longer current passes
    // and is uploaded again, its old IDs being replaced below.
    if (IsActiveInCurrentSession())
        return false;
    // The source share is not passed: the sources are local paths.
    const auto ids = GetTransfer()->Upload(GetName(), GetSourceLabel(), GetDestinationLabel(), sourcePaths_,
                                           GetDestinationMountPoint(), destinationDirectory_,
                                           GetProposedBandwidthLimit(), IsRecursive());
    // Comes after Upload has returned, since the IDs exist only then; it also hands a remembered
    // dynamic bandwidth to the transfer.
    SetTransferSessionIDs(ids.GetTransferID(), ids.GetSessionID());
    return true;
}

} // namespace Veltrane::Core::Types::Job
