/*
 * Turns the text of one response into an owned XML document and gives access to the message inside
 * it. The constructor parses first, then checks the "data" root, its version, an "exception" child
 * and the "response" child in that order, and throws at the first problem. The two members are set
 * after the last check, and GetPayload looks the message up again on each call.
 */
#include "core/common/rpc/packaged_result.h"

#include "core/common/rpc/received_document.h"
#include "pal/diagnostics/exception.h"
#include "pal/text/peer_text.h"

#include <utility>

namespace Veltrane::Core::Common::Rpc {

PackagedResult::PackagedResult(std::string&& responseXml)
{
    auto document = std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
    if (!ParseReceivedDocument(responseXml, *document))
        ThrowParseFailure("Cannot recover response from supplied XML string", *document);
    tinyxml2::XMLElement* data = document->FirstChildElement("data");
    if (data == nullptr)
        Pal::ThrowRuntimeException("No root data Element in response XML.");
    if (!HasDataVersion1(data))
        Pal::ThrowRuntimeException("Wrong version in data tag of response xml, expecting 1.0.");
    // Looked for before "response", so a document holding both is raised as a failure.
    if (const tinyxml2::XMLElement* failure = data->FirstChildElement("exception")) {
        const char* text = failure->Attribute("text");
        if (text == nullptr)
            Pal::ThrowRuntimeException("Response xml contains an exception element without explanatory text.");
        auto m = Pal::MessageStream();
        m << "Response exception: " << Pal::PeerText::Cut(text);
        Pal::ThrowRuntimeException(m);
    }
    tinyxml2::XMLElement* response = data->FirstChildElement("response");
    if (response == nullptr)
        Pal::ThrowRuntimeException("Response xml does not contain a 'response' element ");
    // Moving the unique_ptr leaves the document at its address, so the response pointer stays
    // valid.
    document_ = std::move(document);
    response_ = response;
}

// Moving a raw pointer just copies it, so it is exchanged for null; otherwise the source would
// keep pointing into a document it no longer owns and GetPayload would not refuse.
PackagedResult::PackagedResult(PackagedResult&& other) noexcept
    : document_(std::move(other.document_)), response_(std::exchange(other.response_, nullptr))
{
}

PackagedResult& PackagedResult::operator=(PackagedResult&& other) noexcept
{
    if (this != &other) {
        // Frees the document held before, so payload pointers taken from it dangle.
        document_ = std::move(other.document_);
        response_ = std::exchange(other.response_, nullptr);
    }
    return *this;
}

PackagedResult::~PackagedResult() = default;

tinyxml2::XMLElement* PackagedResult::GetPayload() const
{
    if (response_ == nullptr)
        Pal::ThrowRuntimeException("This object has been disposed (via a move operation)");
    tinyxml2::XMLElement* payload = response_->FirstChildElement();
    if (payload == nullptr)
        Pal::ThrowRuntimeException("RPC response payload missing.");
    return payload;
}

} // namespace Veltrane::Core::Common::Rpc
