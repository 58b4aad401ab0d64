#pragma once

#include <exception>
#include <string>

#include <tinyxml2.h>

// The envelope shared by every control-channel message: a "data" root with
// version "1.0", a "request" or "response" element, and the message element
// named after the call, which carries the message's fields.
namespace Veltrane::Core::Common::Rpc {

// Appends data/kind/messageName to the document and returns the message
// element, already linked into the tree.
tinyxml2::XMLElement* MakeEnvelope(tinyxml2::XMLDocument& document, const char* kind, const char* messageName);
tinyxml2::XMLElement* MakeRequest(tinyxml2::XMLDocument& document, const char* messageName);
tinyxml2::XMLElement* MakeResponse(tinyxml2::XMLDocument& document, const char* messageName);

// Parses a received document into `document` and returns its message
// element (the first child element of "request" or "response"), which the
// document owns. A text that does not parse is quoted in the failure with
// its secrets masked, then cut to its first 256 bytes.
tinyxml2::XMLElement* ParsePayload(const std::string& xml, bool isRequest, tinyxml2::XMLDocument* document);
tinyxml2::XMLElement* ParseRequestPayload(const std::string& xml, tinyxml2::XMLDocument* document);
tinyxml2::XMLElement* ParseResponsePayload(const std::string& xml, tinyxml2::XMLDocument* document);

// A failure answered by the server travels as a message element named
// "exception" with the attributes "message" and "exceptionType". This raises
// it as a Pal::RuntimeException carrying the message text, cut to 256 bytes
// ("No information available." without one); for any other element it
// returns. Every message reader calls it first.
void ThrowIfException(const tinyxml2::XMLElement* message);

// The whole response text of such a failure. The first form takes the
// exception's what() and the type name "std::exception".
std::string MakeExceptionResponse(const std::exception& failure);
std::string MakeExceptionResponse(const std::string& message, const std::string& exceptionType);

} // namespace Veltrane::Core::Common::Rpc
