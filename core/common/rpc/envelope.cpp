/*
 * Builds and takes apart the envelope around control-channel messages. On the way out, the
 * caller's document gets the three nested elements, and the caller fills the innermost one through
 * the returned pointer. On the way in, ParsePayload walks the same levels and fails at the first
 * one that is absent. ThrowIfException then turns an answer built by MakeExceptionResponse back
 * into a thrown failure. Returned pointers belong to the document, which has to outlive them.
 */
#include "core/common/rpc/envelope.h"

#include "core/common/rpc/received_document.h"
#include "core/common/rpc/secret_masking.h"
#include "pal/diagnostics/exception.h"
#include "pal/text/peer_text.h"
#include "pal/xml/xml.h"

#include <cstring>

namespace Veltrane::Core::Common::Rpc {

namespace {

const std::string& DefaultExceptionType()
{
    // A function-local static is built once, on first use, so the returned reference stays valid
    // after the call.
    static const std::string name = "std::exception";
    return name;
}

} // namespace

tinyxml2::XMLElement* MakeEnvelope(tinyxml2::XMLDocument& document, const char* kind, const char* messageName)
{
    // Declared outside the inner block so that the pointer outlasts the two helpers in it, which
    // are gone by the return.
    tinyxml2::XMLElement* message = nullptr;
    Pal::Xml::XmlNewElement data(&document, "data");
    Pal::Xml::SetStringAttribute("version", "1.0", data.Element());
    {
        Pal::Xml::XmlNewElement container(data.Element(), kind);
        Pal::Xml::XmlNewElement messageElement(container.Element(), messageName);
        message = messageElement.Element();
    }
    return message;
}

tinyxml2::XMLElement* MakeRequest(tinyxml2::XMLDocument& document, const char* messageName)
{
    return MakeEnvelope(document, "request", messageName);
}

tinyxml2::XMLElement* MakeResponse(tinyxml2::XMLDocument& document, const char* messageName)
{
    return MakeEnvelope(document, "response", messageName);
}

tinyxml2::XMLElement* ParsePayload(const std::string& xml, bool isRequest, tinyxml2::XMLDocument* document)
{
    Pal::ThrowIfEmpty(xml, "xml");
    Pal::ThrowIfNull(document, "document");
    if (!ParseReceivedDocument(xml, *document)) {
        // The text may be an authentication request or an account list, of
        // any length: masked first, so that the cut never shows a secret.
        ThrowParseFailure("Cannot parse RPC request payload from supplied XML string " +
                              Pal::PeerText::Cut(MaskSecrets(xml)),
                          *document);
    }
    tinyxml2::XMLElement* data = document->FirstChildElement("data");
    if (data == nullptr)
        Pal::ThrowRuntimeException("No data Element.");
    if (!HasDataVersion1(data))
        Pal::ThrowRuntimeException("Incorrect data element version, expecting 1.0.");
    // Only the asked direction is accepted: a document holding just a response, read with
    // isRequest true, finds no child here and fails.
    tinyxml2::XMLElement* container = data->FirstChildElement(isRequest ? "request" : "response");
    if (container == nullptr)
        Pal::ThrowRuntimeException("No child element below the data element.");
    // The first child is taken whatever its name, so an exception answer is returned like a normal
    // message and left to ThrowIfException to recognise.
    tinyxml2::XMLElement* message = container->FirstChildElement();
    if (message == nullptr)
        Pal::ThrowRuntimeException("RPC payload missing.");
    return message;
}

tinyxml2::XMLElement* ParseRequestPayload(const std::string& xml, tinyxml2::XMLDocument* document)
{
    return ParsePayload(xml, true, document);
}

tinyxml2::XMLElement* ParseResponsePayload(const std::string& xml, tinyxml2::XMLDocument* document)
{
    return ParsePayload(xml, false, document);
}

void ThrowIfException(const tinyxml2::XMLElement* message)
{
    Pal::ThrowIfNull(message, "message");
    if (std::strcmp(message->Name(), "exception") != 0)
        return;
    const char* text = message->Attribute("message");
    // Only a missing attribute selects the fixed wording; an empty one still goes through Cut.
    Pal::ThrowRuntimeException(text != nullptr ? Pal::PeerText::Cut(text) : "No information available.");
}

std::string MakeExceptionResponse(const std::exception& failure)
{
    return MakeExceptionResponse(failure.what(), DefaultExceptionType());
}

std::string MakeExceptionResponse(const std::string& message, const std::string& exceptionType)
{
    // With entity processing on, tinyxml2 escapes characters such as & and < in the message text,
    // which would otherwise stand raw in the attribute.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    tinyxml2::XMLElement* element = MakeResponse(document, "exception");
    Pal::Xml::SetStringAttribute("message", message, element);
    Pal::Xml::SetStringAttribute("exceptionType", exceptionType, element);
    return Pal::Xml::DocumentToString(document);
}

} // namespace Veltrane::Core::Common::Rpc
