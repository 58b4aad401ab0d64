/*
 * Builds and compares plain value records of a queued transfer. The constructor fills every field
 * once, and the class has no setters, so a filled snapshot changes only by assigning another one
 * over it. Equality covers the same thirteen fields, which makes it a test for whether anything in
 * a reported job differs.
 */
#include "core/types/job/pending_job_snapshot.h"

#include <utility>

namespace Veltrane::Core::Types::Job {

// The strings are taken by value and moved into the members, so a caller's temporaries are not
// copied; the IDs, the limit and the start time are copied. Nothing is checked here.
PendingJobSnapshot::PendingJobSnapshot(const Pal::Guid& veltraneID, const Pal::Guid& clientID,
                                       std::uint32_t numberOfItems, IO::ChannelType channelType,
                                       std::uint32_t dataTransferDirection,
                                       const boost::optional<Network::BandwidthBitsPerSecond>& proposedBandwidthLimit,
                                       bool isRecursive, const Pal::Time::DateTimeOffset& startTime, std::string name,
                                       std::string sourceLabel, std::string destinationLabel,
                                       std::string sourceMountPoint, std::string destinationMountPoint)
    : veltraneID_(veltraneID)
    , clientID_(clientID)
    , numberOfItems_(numberOfItems)
    , channelType_(channelType)
    , dataTransferDirection_(dataTransferDirection)
    , proposedBandwidthLimit_(proposedBandwidthLimit)
    , isRecursive_(isRecursive)
    , startTime_(startTime)
    , name_(std::move(name))
    , sourceLabel_(std::move(sourceLabel))
    , destinationLabel_(std::move(destinationLabel))
    , sourceMountPoint_(std::move(sourceMountPoint))
    , destinationMountPoint_(std::move(destinationMountPoint))
{
}

// A field added to the class has to be added here too, or two snapshots that differ only in it
// compare equal.
bool operator==(const PendingJobSnapshot& left, const PendingJobSnapshot& right)
{
    // Two empty limits are equal, while an empty one differs from any set one. Names, labels and
    // mount points compare byte for byte, so case matters.
    return left.veltraneID_ == right.veltraneID_ && left.clientID_ == right.clientID_ &&
           left.numberOfItems_ == right.numberOfItems_ && left.channelType_ == right.channelType_ &&
           left.dataTransferDirection_ == right.dataTransferDirection_ &&
           left.proposedBandwidthLimit_ == right.proposedBandwidthLimit_ && left.isRecursive_ == right.isRecursive_ &&
           left.startTime_ == right.startTime_ && left.name_ == right.name_ &&
           left.sourceLabel_ == right.sourceLabel_ && left.destinationLabel_ == right.destinationLabel_ &&
           left.sourceMountPoint_ == right.sourceMountPoint_ &&
           left.destinationMountPoint_ == right.destinationMountPoint_;
}

} // namespace Veltrane::Core::Types::Job
