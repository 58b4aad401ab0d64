#pragma once

#include "core/common/rpc/packaged_result.h"
#include "core/common/rpc/protocol/control/message_header.h"
#include "pal/system/guid.h"

#include <memory>
#include <string>
#include <utility>

#include <tinyxml2.h>

namespace Veltrane::Core::Client::Detail {

// One remote procedure call of the message catalogue: the request gets a
// fresh header (new message ID, current software version), its text goes
// through send (text, message ID) -> PackagedResult, and the response is
// taken apart by the message's reader, which raises an exception answer.
template <typename Send, typename Request, typename Response>
std::unique_ptr<Response> Exchange(Send&& send, Request& request, std::string (*write)(const Request&),
                                   std::unique_ptr<Response> (*read)(const tinyxml2::XMLElement*))
{
    Common::Rpc::Protocol::Control::SetNewRequestHeader(request);
    const Common::Rpc::PackagedResult result = send(write(request), *request.messageID);
    return read(result.GetPayload());
}

// The same for requests whose answer is awaited but not read: whatever the
// server answered, even a failure, is dropped.
template <typename Send, typename Request>
void ExchangeIgnoringAnswer(Send&& send, Request& request, std::string (*write)(const Request&))
{
    Common::Rpc::Protocol::Control::SetNewRequestHeader(request);
    send(write(request), *request.messageID);
}

} // namespace Veltrane::Core::Client::Detail
