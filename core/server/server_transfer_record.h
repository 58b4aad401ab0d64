#pragma once

#include "core/types/identifiers.h"
#include "core/types/io/absolute_file_information_with_resume_offset.h"
#include "core/types/io/channel_type.h"
#include "core/types/network/bandwidth_bits_per_second.h"
#include "pal/io/file_owner.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Veltrane::Core::Common::Segments {
class ISegmentProcessor;
}

namespace Veltrane::Core::Server::Transfer {

// One transfer that a request handler registered with its session, waiting
// for (or running on) the client's tributary. Moved, never copied.
struct ServerTransferRecord {
    ServerTransferRecord() = default;
    ServerTransferRecord(ServerTransferRecord&&) = default;
    ServerTransferRecord& operator=(ServerTransferRecord&&) = default;
    ServerTransferRecord(const ServerTransferRecord&) = delete;
    ServerTransferRecord& operator=(const ServerTransferRecord&) = delete;

    Types::Identifiers::SessionID sessionID;
    // As the response named it to the client.
    Types::Identifiers::TransferID transferID;
    std::string transferName;
    std::string sourceLabel;
    std::string destinationLabel;
    // What the request asked for; the tributary that arrives may be either.
    Types::IO::ChannelType channelType = Types::IO::ChannelType::Tcp;
    // 0: the server receives (upload), 1: the server sends (download).
    std::uint32_t direction = 0;
    // Given to the files and folders the transfer creates.
    boost::optional<Pal::IO::FileOwner> fileOwner;
    std::uint32_t socketBufferSize = 0;
    // No file is read or written.
    bool isSimulated = false;
    // None: unlimited.
    boost::optional<Types::Network::BandwidthBitsPerSecond> bandwidth;
    std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset> files;
    // The share's, shared with the other transfers to it.
    std::shared_ptr<Common::Segments::ISegmentProcessor> segmentProcessor;
    // An upload's claim of its part files (ReceivingClaims), held until its
    // run ends or it is replaced.
    std::shared_ptr<const void> receivingClaim;
};

} // namespace Veltrane::Core::Server::Transfer
