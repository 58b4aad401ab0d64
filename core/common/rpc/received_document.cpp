#include "core/common/rpc/received_document.h"

#include "pal/diagnostics/exception.h"
#include "pal/text/peer_text.h"

#include <charconv>
#include <cstring>

namespace Veltrane::Core::Common::Rpc {

bool ParseReceivedDocument(const std::string& xml, tinyxml2::XMLDocument& document)
{
    return document.Parse(xml.data(), xml.size()) == tinyxml2::XML_SUCCESS;
}

void ThrowParseFailure(const std::string& text, const tinyxml2::XMLDocument& document)
{
    // The parser's detail names elements, never attribute values; an
    // element's name is as long as the peer made it.
    auto m = Pal::MessageStream();
    m << text;
    if (const char* detail = document.ErrorStr(); detail != nullptr && *detail != '\0')
        m << ", : " << Pal::PeerText::Cut(detail);
    Pal::ThrowRuntimeException(m);
}

bool HasDataVersion1(const tinyxml2::XMLElement* data)
{
    const char* text = data != nullptr ? data->Attribute("version") : nullptr;
    if (text == nullptr)
        return false;
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
        ++text;
    // from_chars reads the C form whatever the process locale.
    double value = 0.0;
    const auto result = std::from_chars(text, text + std::strlen(text), value);
    return result.ec == std::errc() && value == 1.0;
}

} // namespace Veltrane::Core::Common::Rpc
