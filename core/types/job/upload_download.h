#pragma once

#include "core/types/identifiers.h"
#include "core/types/network/bandwidth_bits_per_second.h"
#include "pal/system/guid.h"
#include "pal/time/date_time_offset.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Veltrane::Core::Types::Job {

class ITransfer;

// One queued transfer job. Queues own jobs through owning pointers to this
// interface; jobs are neither copied nor moved.
class IUploadDownload {
public:
    virtual ~IUploadDownload() = default;

    // Whether the job was started by this call.
    virtual bool Start() = 0;
    // Both a transfer ID and a session ID are set.
    virtual bool IsStarted() const = 0;
    // The destination server.
    virtual const Pal::Guid& GetVeltraneID() const = 0;
    virtual const Pal::Guid& GetClientID() const = 0;
    virtual const boost::optional<Identifiers::TransferID>& GetTransferID() const = 0;
    virtual const boost::optional<Identifiers::SessionID>& GetSessionID() const = 0;
    virtual const std::shared_ptr<ITransfer>& GetTransfer() const = 0;
    // When the job was made, local time.
    virtual const Pal::Time::DateTimeOffset& GetStartTime() const = 0;
    virtual const std::string& GetName() const = 0;
    virtual const std::string& GetSourceLabel() const = 0;
    virtual const std::string& GetDestinationLabel() const = 0;
    virtual const std::string& GetSourceMountPoint() const = 0;
    virtual const std::string& GetDestinationMountPoint() const = 0;
    virtual std::uint32_t GetNumberOfItems() const = 0;
    virtual bool IsRecursive() const = 0;
    virtual const boost::optional<Network::BandwidthBitsPerSecond>& GetProposedBandwidthLimit() const = 0;
    virtual bool IsUpload() const = 0;
    // Started, and its session is the transfer's current one.
    virtual bool IsActiveInCurrentSession() const = 0;
    // Remembered, and passed on to the transfer at once and again when the
    // job starts; an empty optional clears it.
    virtual void SetDynamicBandwidth(const boost::optional<Network::BandwidthBitsPerSecond>& limit) = 0;
    virtual const boost::optional<Network::BandwidthBitsPerSecond>& GetDynamicBandwidth() const = 0;
};

} // namespace Veltrane::Core::Types::Job
