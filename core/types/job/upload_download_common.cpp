/*
 * Keeps the state that jobs share and derives their status from it. A job has no state flag: it is
 * started once both IDs are stored, and active if the transfer also says that the session is
 * current. A dynamic bandwidth set earlier is kept here, so that storing new IDs can apply it
 * again.
 */
#include "core/types/job/upload_download_common.h"

#include "core/types/job/transfer.h"
#include "pal/diagnostics/exception.h"

#include <utility>

namespace Veltrane::Core::Types::Job {

UploadDownloadCommon::UploadDownloadCommon(
    const Pal::Guid& veltraneID, const Pal::Guid& clientID, std::string name, std::string sourceLabel,
    std::string destinationLabel, std::string sourceMountPoint, std::string destinationMountPoint,
    std::uint32_t numberOfItems, std::shared_ptr<ITransfer> transfer,
    const boost::optional<Network::BandwidthBitsPerSecond>& proposedBandwidthLimit, bool recursive)
    : transfer_(std::move(transfer))
    , numberOfItems_(numberOfItems)
    , proposedBandwidthLimit_(proposedBandwidthLimit)
    , isRecursive_(recursive)
    , veltraneID_(veltraneID)
    , clientID_(clientID)
    , startTime_(Pal::Time::DateTimeOffset::Now())
    , name_(std::move(name))
    , sourceLabel_(std::move(sourceLabel))
    , destinationLabel_(std::move(destinationLabel))
    , sourceMountPoint_(std::move(sourceMountPoint))
    , destinationMountPoint_(std::move(destinationMountPoint))
{
    // Tests the member, because the parameter was moved from in the initialiser list and is null
    // by now.
    Pal::ThrowIfNull(transfer_.get(), "transfer");
}

bool UploadDownloadCommon::IsStarted() const { return transferID_ && sessionID_; }

bool UploadDownloadCommon::IsActiveInCurrentSession() const
{
    // The order matters: sessionID_ may be dereferenced only after IsStarted has found it set.
    return IsStarted() && transfer_->IsCurrentSession(*sessionID_);
}

void UploadDownloadCommon::SetDynamicBandwidth(const boost::optional<Network::BandwidthBitsPerSecond>& limit)
{
    // Stored before the call, so the limit is remembered for the next start even if the transfer
    // throws.
    dynamicBandwidth_ = limit;
    transfer_->SetDynamicBandwidth(limit);
}

void UploadDownloadCommon::SetTransferSessionIDs(const Identifiers::TransferID& transferID,
                                                 const Identifiers::SessionID& sessionID)
{
    // Both IDs are in place before the bandwidth is applied, so the job already counts as started
    // if that call throws.
    transferID_ = transferID;
    sessionID_ = sessionID;
    ReapplyDynamicBandwidth();
}

void UploadDownloadCommon::ReapplyDynamicBandwidth()
{
    // With nothing remembered the transfer is left alone, so a limit it already has is not cleared
    // by starting this job.
    if (dynamicBandwidth_)
        transfer_->SetDynamicBandwidth(dynamicBandwidth_);
}

} // namespace Veltrane::Core::Types::Job
