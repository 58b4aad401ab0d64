/*
 * Puts the shared frame around control messages when writing and takes it off when reading. The
 * typed codecs pass WriteMessage a callback for their own fields, and the ReadMessage template
 * calls ReadHeader before it runs a field reader. Nothing is kept between calls.
 */
#include "core/common/rpc/protocol/control/message_codec.h"

#include "core/common/rpc/envelope.h"
#include "core/common/rpc/header_fields.h"
#include "pal/diagnostics/exception.h"
#include "pal/xml/xml_document.h"

namespace Veltrane::Core::Common::Rpc::Protocol::Control {

namespace Detail {

std::string WriteMessage(Envelope envelope, const char* messageName, const MessageHeader& header,
                         const std::function<void(tinyxml2::XMLElement*)>& writeFields)
{
    CheckProtocolVersion(header.protocolVersion);
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    tinyxml2::XMLElement* message = envelope == Envelope::Request ? MakeRequest(document, messageName)
                                                                   : MakeResponse(document, messageName);
    WriteMessageID(header.messageID, message);
    WriteProtocolVersion(header.protocolVersion, message);
    WriteOptionalSoftwareVersion(header.softwareVersion, message);
    // Runs after the header so that a callback may replace a header attribute, as the
    // authentication request does with softwareVersion. The element belongs to the local document,
    // so a callback must not keep the pointer.
    writeFields(message);
    return Pal::Xml::DocumentToString(document);
}

std::string WriteHeaderOnlyMessage(Envelope envelope, const char* messageName, const MessageHeader& header)
{
    return WriteMessage(envelope, messageName, header, [](tinyxml2::XMLElement*) {});
}

void ReadHeader(const tinyxml2::XMLElement* message, MessageHeader& header)
{
    Pal::ThrowIfNull(message, "message");
    // Comes before the attributes are read, so that the caller gets the peer's exception rather
    // than a failure over a header field.
    ThrowIfException(message);
    header.messageID = ReadMessageID(message);
    header.softwareVersion = ReadOptionalSoftwareVersion(message);
}

} // namespace Detail

} // namespace Veltrane::Core::Common::Rpc::Protocol::Control
