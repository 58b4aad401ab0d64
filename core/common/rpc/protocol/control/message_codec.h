#pragma once

#include "core/common/rpc/protocol/control/message_header.h"

#include <functional>
#include <memory>
#include <string>

#include <tinyxml2.h>

namespace Veltrane::Core::Common::Rpc::Protocol::Control {

// The building blocks of every message writer and reader.
namespace Detail {

enum class Envelope { Request, Response };

// The printed document: the envelope, the header attributes (messageID,
// protocolVersion, softwareVersion), then whatever writeFields adds to the
// message element. The protocol version is checked before anything is
// written.
std::string WriteMessage(Envelope envelope, const char* messageName, const MessageHeader& header,
                         const std::function<void(tinyxml2::XMLElement*)>& writeFields);
std::string WriteHeaderOnlyMessage(Envelope envelope, const char* messageName, const MessageHeader& header);

// Fails for a null element and for an "exception" element (with its
// message); then reads messageID and softwareVersion into the header.
void ReadHeader(const tinyxml2::XMLElement* message, MessageHeader& header);

// The structure read from the message element: the header, then
// readFields(element, structure). The first failure leaves with no
// structure.
template <typename Message, typename ReadFields>
std::unique_ptr<Message> ReadMessage(const tinyxml2::XMLElement* message, ReadFields&& readFields)
{
    auto result = std::make_unique<Message>();
    ReadHeader(message, *result);
    readFields(message, *result);
    return result;
}

template <typename Message>
std::unique_ptr<Message> ReadHeaderOnlyMessage(const tinyxml2::XMLElement* message)
{
    return ReadMessage<Message>(message, [](const tinyxml2::XMLElement*, Message&) {});
}

} // namespace Detail

} // namespace Veltrane::Core::Common::Rpc::Protocol::Control
