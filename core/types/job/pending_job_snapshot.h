/*
 * Describes a queued transfer as a self-contained value: who runs it, where it goes, how it is
 * carried and what it is called. Unlike the job objects, it holds no pointer to a transfer and no
 * transfer or session ID, so it can be copied freely and cannot start or cancel anything. Its
 * getters that return references point into the snapshot and are valid only as long as it lives.
 */
#pragma once

#include "core/types/io/channel_type.h"
#include "core/types/network/bandwidth_bits_per_second.h"
#include "pal/system/guid.h"
#include "pal/time/date_time_offset.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>

namespace Veltrane::Core::Types::Job {

// A queued transfer as the client reports it in its status.
class PendingJobSnapshot {
public:
    // Gives zero items, the Tcp channel, direction 0 (upload), no limit, not recursive and empty
    // strings, so no built-in member is left uninitialised.
    PendingJobSnapshot() = default;
    PendingJobSnapshot(const Pal::Guid& veltraneID, const Pal::Guid& clientID, std::uint32_t numberOfItems,
                       IO::ChannelType channelType, std::uint32_t dataTransferDirection,
                       const boost::optional<Network::BandwidthBitsPerSecond>& proposedBandwidthLimit,
                       bool isRecursive, const Pal::Time::DateTimeOffset& startTime, std::string name,
                       std::string sourceLabel, std::string destinationLabel, std::string sourceMountPoint,
                       std::string destinationMountPoint);

    // The destination server.
    const Pal::Guid& GetVeltraneID() const { return veltraneID_; }
    const Pal::Guid& GetClientID() const { return clientID_; }
    std::uint32_t GetNumberOfItems() const { return numberOfItems_; }
    IO::ChannelType GetChannelType() const { return channelType_; }
    // 0 upload, 1 download.
    std::uint32_t GetDataTransferDirection() const { return dataTransferDirection_; }
    // Empty when no limit was proposed; a set one is above zero, because BandwidthBitsPerSecond
    // rejects anything else.
    const boost::optional<Network::BandwidthBitsPerSecond>& GetProposedBandwidthLimit() const
    {
        return proposedBandwidthLimit_;
    }
    bool IsRecursive() const { return isRecursive_; }
    const Pal::Time::DateTimeOffset& GetStartTime() const { return startTime_; }
    const std::string& GetName() const { return name_; }
    const std::string& GetSourceLabel() const { return sourceLabel_; }
    const std::string& GetDestinationLabel() const { return destinationLabel_; }
    const std::string& GetSourceMountPoint() const { return sourceMountPoint_; }
    const std::string& GetDestinationMountPoint() const { return destinationMountPoint_; }

    // Start times as instants.
    friend bool operator==(const PendingJobSnapshot& left, const PendingJobSnapshot& right);
    // Defined through ==, so the two cannot disagree when a field is added there.
    friend bool operator!=(const PendingJobSnapshot& left, const PendingJobSnapshot& right)
    {
        return !(left == right);
    }

private:
    Pal::Guid veltraneID_;
    Pal::Guid clientID_;
    std::uint32_t numberOfItems_ = 0;
    IO::ChannelType channelType_ = IO::ChannelType::Tcp;
    // A plain number rather than an enum, so the type itself does not keep out values other than 0
    // and 1.
    std::uint32_t dataTransferDirection_ = 0;
    boost::optional<Network::BandwidthBitsPerSecond> proposedBandwidthLimit_;
    bool isRecursive_ = false;
    Pal::Time::DateTimeOffset startTime_;
    std::string name_;
    std::string sourceLabel_;
    std::string destinationLabel_;
    std::string sourceMountPoint_;
    std::string destinationMountPoint_;
};

} // namespace Veltrane::Core::Types::Job
