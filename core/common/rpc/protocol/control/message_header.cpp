/*
 * Fills the message ID and software version of outgoing messages; copying the request's ID into
 * the response is what lets the two be matched. protocolVersion stays as constructed.
 */
#include "core/common/rpc/protocol/control/message_header.h"

namespace Veltrane::Core::Common::Rpc::Protocol::Control {

void SetNewRequestHeader(MessageHeader& header)
{
    header.messageID = Pal::Guid::NewGuid();
    header.softwareVersion = GetCurrentSoftwareVersion();
}

void SetResponseHeader(const MessageHeader& request, MessageHeader& response)
{
    response.messageID = request.messageID;
    response.softwareVersion = GetCurrentSoftwareVersion();
}

} // namespace Veltrane::Core::Common::Rpc::Protocol::Control
