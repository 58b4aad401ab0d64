#pragma once

#include <string>

#include <tinyxml2.h>

// What both parsers of received documents check.
namespace Veltrane::Core::Common::Rpc {

// Parses the text into the document; false when it does not parse.
bool ParseReceivedDocument(const std::string& xml, tinyxml2::XMLDocument& document);
// The failure of such a parse: the text, followed by ", : " and the
// parser's detail, cut to 256 bytes, when it gives one.
[[noreturn]] void ThrowParseFailure(const std::string& text, const tinyxml2::XMLDocument& document);

// Whether the "data" root's version attribute reads as the number 1.0
// ("1.0" and "1" do; a missing or unreadable one does not).
bool HasDataVersion1(const tinyxml2::XMLElement* data);

} // namespace Veltrane::Core::Common::Rpc
