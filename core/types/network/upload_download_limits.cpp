/*
 * Converts a user's rate limits to and from XML attributes. In memory no limit is an empty
 * optional, on the wire it is 0, and ToWire and ReadLimit translate between the two. Only reading
 * applies the minimum, so a limit of 500000 is written unchanged but comes back as 1000000.
 */
#include "core/types/network/upload_download_limits.h"

#include "pal/diagnostics/exception.h"
#include "pal/xml/xml.h"

#include <algorithm>

namespace Veltrane::Core::Types::Network {

namespace {

// Both the writer and the reader use these names, so the two sides stay in step; the spelling is
// part of the format.
const char* const LimitsElement = "upLoadDownloadLimits";
const char* const UploadMaximum = "uploadMaximum";
const char* const DownloadMaximum = "downloadMaximum";

std::int64_t ToWire(const boost::optional<BandwidthBitsPerSecond>& limit)
{
    // 0 cannot be confused with a real limit, since BandwidthBitsPerSecond never holds it.
    return limit ? limit->GetBitsPerSecond() : 0;
}

boost::optional<BandwidthBitsPerSecond> ReadLimit(const char* name, const tinyxml2::XMLElement* element)
{
    const auto value = Pal::Xml::GetOptionalInt64Attribute(name, element);
    // Zero must be caught before the minimum is applied, or no limit would turn into a limit of
    // 1000000.
    if (!value || *value == 0)
        return boost::none;
    // 500 becomes 1000000 and 2500000 stays as it is. A negative value is raised as well, so the
    // constructor's check for values above zero cannot fail here.
    return BandwidthBitsPerSecond(std::max(*value, MinimumBandwidthLimit));
}

} // namespace

void WriteBandwidthLimitsXml(const UploadDownloadLimits& limits, tinyxml2::XMLElement* parent)
{
    Pal::Xml::XmlNewElement scope(parent, LimitsElement);
    Pal::Xml::SetInt64Attribute(UploadMaximum, ToWire(limits.GetUploadMaximum()), scope.Element());
    Pal::Xml::SetInt64Attribute(DownloadMaximum, ToWire(limits.GetDownloadMaximum()), scope.Element());
}

UploadDownloadLimits ReadBandwidthLimitsXml(const tinyxml2::XMLElement* element)
{
    Pal::ThrowIfNull(element, "element");
    const tinyxml2::XMLElement* limits = element->FirstChildElement(LimitsElement);
    // A missing element is an error, unlike a missing attribute, so an incomplete response is not
    // taken for unlimited rates.
    if (limits == nullptr) {
        auto message = Pal::MessageStream();
        message << "UploadDownloadLimits missing from response";
        Pal::ThrowRuntimeException(message);
    }
    auto upload = ReadLimit(UploadMaximum, limits);
    auto download = ReadLimit(DownloadMaximum, limits);
    return UploadDownloadLimits(upload, download);
}

} // namespace Veltrane::Core::Types::Network
