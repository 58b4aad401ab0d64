#pragma once

#include <memory>
#include <string>

#include <tinyxml2.h>

namespace Veltrane::Core::Common::Rpc {

// One received response document, parsed, with its "response" element. The
// payload and everything below it live as long as the result that owns the
// document. Move-only; a moved-from or default result holds nothing and
// refuses to give a payload.
class PackagedResult {
public:
    PackagedResult() = default;
    // Parses the text. A failure that the server answered in the older form
    // (an "exception" element right under "data", with a "text" attribute)
    // is raised here as "Response exception: " and the text.
    explicit PackagedResult(std::string&& responseXml);

    PackagedResult(PackagedResult&& other) noexcept;
    PackagedResult& operator=(PackagedResult&& other) noexcept;
    PackagedResult(const PackagedResult&) = delete;
    PackagedResult& operator=(const PackagedResult&) = delete;
    ~PackagedResult();

    // The first child element of "response", whatever its name; the
    // message reader checks it with ThrowIfException.
    tinyxml2::XMLElement* GetPayload() const;

private:
    std::unique_ptr<tinyxml2::XMLDocument> document_;
    tinyxml2::XMLElement* response_ = nullptr; // inside document_; null when empty
};

} // namespace Veltrane::Core::Common::Rpc
