#pragma once

#include "core/common/channel/data_channel.h"
#include "core/common/channel/transfer_status_record.h"
#include "core/types/identifiers.h"
#include "core/types/io/absolute_file_information_with_resume_offset.h"
#include "core/types/io/channel_type.h"
#include "core/types/io/resume_data.h"
#include "core/types/network/bandwidth_bits_per_second.h"
#include "pal/diagnostics/non_copyable.h"

#include <boost/optional.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Veltrane::Core::Common::Filer {
class WorkUnitList;
}

namespace Veltrane::Core::Client::Detail {

// The client's end of the data channel. After the control channel has
// negotiated a transfer it plans the transfer's segments, opens its one
// tributary (a TCP connection to the server's data port, or a connection of
// the reliable UDP transport), sends the tributary header and hands the
// connection to a new data channel. It owns the client's disk segment
// processor and answers for the transfer in progress.
//
// One thread at a time calls it. A data channel stays open after its
// transfer has ended, until the next transfer, a cancel or the client's
// close, so that its final status can still be read.
class DataChannelClient : private Pal::NonCopyable {
public:
    using EndOfTransferCallback = Common::Channel::DataChannel::EndOfTransferCallback;

    // The largest socket buffer a transfer asks for, and what it asks for
    // without a size of its own.
    static constexpr std::int32_t MaximumSocketBufferSize = 4194304;
    static constexpr std::int32_t DefaultSocketBufferSize = 33554432;

    DataChannelClient(bool simulated, Types::IO::ChannelType defaultChannelType,
                      const boost::optional<std::int32_t>& socketBufferSize);
    // Closes the data channel, then the connections.
    ~DataChannelClient();

    // Closes an open transfer, then keeps the session's user name, host and
    // channel type (the given one, else the default).
    void Configure(const std::string& host, const std::string& userName,
                   const boost::optional<Types::IO::ChannelType>& channelType);

    // Sends the files from their resume offsets. Fails before connecting
    // for an empty transfer name or file list.
    void OpenForUpload(const Types::Identifiers::TransferID& transferID, const Types::Identifiers::SessionID& sessionID,
                       const std::string& transferName, const std::string& sourceLabel,
                       const std::string& destinationLabel, Types::IO::ChannelType channelType,
                       const std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset>& files,
                       const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit,
                       std::uint32_t tcpDataPort, std::uint32_t udpPort,
                       const boost::optional<std::int32_t>& udpSegmentSize, bool legacyHeader, bool swapGuids,
                       EndOfTransferCallback&& onEndOfTransfer);
    // Receives the files below the destination folder. The paths come from
    // the server and are checked before anything touches the disk.
    void OpenForDownload(const Types::Identifiers::TransferID& transferID,
                         const Types::Identifiers::SessionID& sessionID, const std::string& transferName,
                         const std::string& sourceLabel, const std::string& destinationLabel,
                         Types::IO::ChannelType channelType,
                         const std::vector<Types::IO::RelativeFileInformationWithResumeOffset>& files,
                         const std::string& destinationDirectory,
                         const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit,
                         std::uint32_t tcpDataPort, std::uint32_t udpPort,
                         const boost::optional<std::int32_t>& udpSegmentSize, bool legacyHeader, bool swapGuids,
                         EndOfTransferCallback&& onEndOfTransfer);
    // Closes an open transfer, connects, sends the header (index 0, count
    // 1) and starts a new data channel with the plan. A failure leaves the
    // client closed.
    void Open(const Types::Identifiers::TransferID& transferID, const Types::Identifiers::SessionID& sessionID,
              const std::string& sourceLabel, const std::string& destinationLabel,
              Types::IO::ChannelType channelType, std::uint32_t dataTransferDirection,
              std::uint32_t networkDirection, std::uint32_t tcpDataPort, std::uint32_t udpPort,
              const boost::optional<std::int32_t>& udpSegmentSize,
              const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit, Common::Filer::WorkUnitList&& plan,
              EndOfTransferCallback&& onEndOfTransfer);
    // Stops a running transfer, waits for the data channel's thread (a
    // download's end-of-transfer callback has run when it returns) and
    // closes the connections. The data channel itself stays, closed.
    void Close();

    bool IsOpen() const;
    // The open data channel's transfer.
    boost::optional<Types::Identifiers::TransferID> GetTransferID() const;
    // 1 while open for a transfer this client receives, else 0.
    std::uint32_t GetNetworkDirection() const;
    Types::IO::ChannelType GetChannelType() const;
    // "Not open." when closed; else the data channel's status.
    bool GetStatus(Common::Channel::TransferStatusRecord& record) const;
    // The status of the last transfer's data channel, also once a cancel or
    // a close has closed it (its state is final then); false before the
    // first transfer or when the channel reports none. Never fails for a
    // channel closed meanwhile.
    bool GetLastStatus(Common::Channel::TransferStatusRecord& record) const;
    // The final state (3 or 4) of the open data channel's run once it has
    // ended; none while it runs or when closed.
    boost::optional<std::uint32_t> GetEndedTransferState() const;
    // How the transfer ended at this end: the final state of its run once
    // that is over (also after a close), none while it runs, and aborted
    // when this end holds no data channel of it (it never connected, or a
    // later transfer replaced it).
    boost::optional<std::uint32_t> GetEndState(const Types::Identifiers::TransferID& transferID) const;
    // Waits at most `timeout` until GetEndState has a state: true once it
    // has. The wait holds no lock of the client.
    bool WaitForEnd(const Types::Identifiers::TransferID& transferID, std::chrono::milliseconds timeout) const;
    // Drops the stored final status and resets the throughput.
    void ResetStatus();
    // Nothing before the first transfer.
    void SetBandwidthLimit(const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit);
    bool IsSimulated() const;
    // The size transfers ask for: the constructor's, or 32 MiB, at most
    // 4 MiB.
    std::int32_t GetSocketBufferSize() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace Veltrane::Core::Client::Detail
