#pragma once

#include "core/types/identifiers.h"
#include "core/types/network/bandwidth_bits_per_second.h"

#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace Veltrane::Core::Types::Job {

// The transfer face of a client, through which queued jobs run.
class ITransfer {
public:
    virtual ~ITransfer() = default;

    // Starts an upload of the local sources into `remoteDirectory` of the
    // share `mountPoint`; returns once the data channel is open.
    virtual Identifiers::TransferSessionIDs Upload(
        const std::string& transferName, const std::string& sourceLabel, const std::string& destinationLabel,
        const std::vector<boost::filesystem::path>& sources, const std::string& mountPoint,
        const std::string& remoteDirectory,
        const boost::optional<Network::BandwidthBitsPerSecond>& proposedBandwidthLimit, bool recursive) = 0;
    // Starts a download of share-relative paths into a local folder.
    virtual Identifiers::TransferSessionIDs Download(
        const std::string& transferName, const std::string& sourceLabel, const std::string& destinationLabel,
        const std::string& mountPoint, const std::vector<std::string>& relativeSourcePaths,
        const std::string& destinationDirectory,
        const boost::optional<Network::BandwidthBitsPerSecond>& proposedBandwidthLimit, bool recursive) = 0;
    virtual bool CancelTransfer(const Identifiers::TransferID& transferID) = 0;
    // Waits at most `timeout` for this end's data channel to end its run of
    // the transfer: true once it has (its final state is known here, also
    // when this end holds no data channel of it), false when the time ran
    // out first.
    virtual bool WaitForTransferEnd(const Identifiers::TransferID& transferID, std::chrono::milliseconds timeout) = 0;
    // This end's final state of the transfer (a Common::Channel::
    // TransferState) once its data channel has ended its run of it, Aborted
    // also when this end holds no data channel of it; none while it runs.
    virtual boost::optional<std::uint32_t> GetTransferEndState(const Identifiers::TransferID& transferID) = 0;
    // Whether the session is that of the client's current connection.
    virtual bool IsCurrentSession(const Identifiers::SessionID& sessionID) = 0;
    virtual void SetDynamicBandwidth(const boost::optional<Network::BandwidthBitsPerSecond>& limit) = 0;
    virtual boost::optional<Network::BandwidthBitsPerSecond> GetDynamicBandwidth() = 0;
    // The maximum UDP segment size of the next transfer.
    virtual boost::optional<std::int32_t> GetUdpMtu() = 0;
    virtual void SetUdpMtu(std::int32_t mtu) = 0;
};

} // namespace Veltrane::Core::Types::Job
