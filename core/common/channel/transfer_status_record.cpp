/*
 * Derives the finished state and the percentage from a record's plain fields, and compares records
 * field by field.
 */
#include "core/common/channel/transfer_status_record.h"

namespace Veltrane::Core::Common::Channel {

bool TransferStatusRecord::IsFinished() const
{
    return transferState == TransferState::Completed || transferState == TransferState::Aborted;
}

double TransferStatusRecord::GetPercentComplete() const
{
    // Keeps an unknown or empty total from dividing by zero.
    if (totalBytes < 1)
        return 0.0;
    // Converted before multiplying, so the product cannot overflow 64 bits and the fraction
    // survives: 1 of 8 bytes gives 12.5.
    return static_cast<double>(bytesTransferred) * 100.0 / static_cast<double>(totalBytes);
}

bool operator==(const TransferStatusRecord& left, const TransferStatusRecord& right)
{
    // Progress fields count too, so two snapshots of one transfer differ as soon as its bytes or
    // elapsed time do. A field added to the record must be added here.
    return left.transferID == right.transferID && left.mountPoint == right.mountPoint &&
           left.transferName == right.transferName && left.sourceLabel == right.sourceLabel &&
           left.destinationLabel == right.destinationLabel && left.elapsedTime == right.elapsedTime &&
           left.startTime == right.startTime && left.bytesTransferred == right.bytesTransferred &&
           left.transferState == right.transferState && left.totalBytes == right.totalBytes &&
           left.receiveBandwidth == right.receiveBandwidth && left.networkDirection == right.networkDirection &&
           left.dataTransferDirection == right.dataTransferDirection;
}

} // namespace Veltrane::Core::Common::Channel
