#pragma once

#include "core/common/channel/data_channel.h"
#include "core/common/channel/overall_status.h"
#include "core/common/channel/transfer_status_record.h"
#include "core/server/server_transfer_record.h"
#include "pal/diagnostics/non_copyable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Pal::Network {
class Socket;
class UdtSocket;
} // namespace Pal::Network

namespace Veltrane::Core::Common::Channel {
class LegacyTributaryHeader;
}
namespace Veltrane::Core::Common::Filer {
class WorkUnitList;
}

namespace Veltrane::Core::Server::Transfer {

// The server side of a session's one transfer: the registered record, the
// client's tributary connection when it arrives, and the data channel that
// runs the transfer over it. No lock of its own: the session manager holds
// its lock around every call.
class ServerTransferMonitor : private Pal::NonCopyable {
public:
    using EndOfTransferCallback = Common::Channel::DataChannel::EndOfTransferCallback;
    using FileList = std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset>;

    // What a tributary's work-unit plan is built from. The plan's size
    // follows the declared sizes, so it is built away from every lock that
    // other sessions wait on; the list is shared, never copied under one.
    struct PlanSource {
        std::string transferName;
        std::shared_ptr<const FileList> files;
    };

    ServerTransferMonitor();
    // Closes the transfer.
    ~ServerTransferMonitor();

    // Closes what runs and registers the record. "Invalid bandwidth: " and
    // the value for a bandwidth below 1 bit per second, leaving the monitor
    // as it was.
    void Start(const std::string& userName, const std::string& remoteEndPoint, ServerTransferRecord&& record);
    // The registered transfer's files for its plan; a header for any other
    // transfer fails as the attach operations do.
    PlanSource GetPlanSource(const Common::Channel::LegacyTributaryHeader& header) const;
    // Takes the client's connection for the registered transfer and starts
    // the data channel over it with the plan built from GetPlanSource; a
    // later connection for the same transfer replaces it and starts again
    // from the registered resume offsets. A header for any other transfer
    // (also one registered since the plan was built) fails with "Open data
    // channel invalid transfer identifier: " and its ID, and the socket
    // stays the caller's.
    // A transfer that fails to start closes the connection it took and
    // passes the failure on.
    void AttachTcpTributary(const Common::Channel::LegacyTributaryHeader& header, Pal::Network::Socket&& socket,
                            EndOfTransferCallback&& onEndOfTransfer, Common::Filer::WorkUnitList&& plan);
    void AttachUdpTributary(const Common::Channel::LegacyTributaryHeader& header, Pal::Network::UdtSocket&& socket,
                            EndOfTransferCallback&& onEndOfTransfer, Common::Filer::WorkUnitList&& plan);
    // Ends the transfer: the data channel, then its connection.
    void Close();

    // False without a data channel.
    bool GetStatus(Common::Channel::TransferStatusRecord& record) const;
    // Nothing without a data channel.
    void SetBandwidthLimit(const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit);
    // A downloading client's own status, for the data channel's reports.
    void SetTransferStatus(const Common::Channel::OverallStatus& status);
    // Empty while idle.
    const Types::Identifiers::TransferID& GetTransferID() const;
    // Empty without a data channel.
    std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset> GetFileEntries(std::int32_t maximumCount) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Veltrane::Core::Server::Transfer
