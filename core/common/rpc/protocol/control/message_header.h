#pragma once

#include "core/common/rpc/version.h"
#include "pal/system/guid.h"

#include <boost/optional.hpp>

#include <cstdint>

namespace Veltrane::Core::Common::Rpc::Protocol::Control {

// The protocol versions messages carry: the three overall-status messages
// use the second, every other message the first.
constexpr std::int32_t BaseProtocolVersion = 1;
constexpr std::int32_t StatusProtocolVersion = 2;

// The fields that open every request and response structure.
struct MessageHeader {
    explicit MessageHeader(std::int32_t protocolVersion = BaseProtocolVersion)
        : protocolVersion(protocolVersion)
    {
    }
    MessageHeader(const boost::optional<Pal::Guid>& messageID,
                  const boost::optional<MajorMinorVersion>& softwareVersion)
        : messageID(messageID)
        , softwareVersion(softwareVersion)
        , protocolVersion(BaseProtocolVersion)
    {
    }

    // One request; its response repeats it.
    boost::optional<Pal::Guid> messageID;
    // The sender's software version.
    boost::optional<MajorMinorVersion> softwareVersion;
    // Readers set the message's own value whatever the peer wrote; writers
    // refuse a value below 1.
    std::int32_t protocolVersion;
};

// A request of this client: a new message ID and the current software
// version.
void SetNewRequestHeader(MessageHeader& header);
// The answer to a request: the request's message ID (none when it had
// none) and the current software version.
void SetResponseHeader(const MessageHeader& request, MessageHeader& response);

} // namespace Veltrane::Core::Common::Rpc::Protocol::Control
