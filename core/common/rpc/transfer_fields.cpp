/*
 * Moves single transfer settings and results between C++ values and XML, mostly as one attribute
 * on the given element and for names, labels and the share as a small child element. A field's
 * writer and its reader spell the same literal name separately, so a rename has to change both or
 * the value is lost between peers. The readers differ in how they treat absence: some put in a
 * default, some return none, and the others use a getter that requires the value. Nothing is kept
 * between calls except the constant default name.
 */
#include "core/common/rpc/transfer_fields.h"

#include "core/common/rpc/field_codecs.h"
#include "pal/diagnostics/exception.h"
#include "pal/xml/xml.h"

namespace Veltrane::Core::Common::Rpc {

namespace {

// A label child: always written, its default when missing.
std::string ReadLabel(const char* childName, const char* defaultValue, const tinyxml2::XMLElement* element)
{
    // The default stands in for a missing element only. Once the child exists its attribute is
    // decoded, so an empty label that was written is not replaced by the default.
    const tinyxml2::XMLElement* child = Codecs::FindChild(element, childName);
    if (child == nullptr)
        return defaultValue;
    return Pal::Xml::GetUrlDecodedAttribute("value", child);
}

// Leaves the attribute out when there is no value, so the reader sees none as a missing attribute
// and not as 0. Shared by the two limits that are written only when set; the proposed limit writes
// 0 instead.
void WriteOptionalBandwidth(const char* name, const boost::optional<Types::Network::BandwidthBitsPerSecond>& value,
                            tinyxml2::XMLElement* element)
{
    // Checked before the value is looked at, so a null element fails even when there is nothing to
    // write.
    Pal::ThrowIfNull(element, "XML element cannot be null");
    if (value)
        Pal::Xml::SetInt64Attribute(name, value->GetBitsPerSecond(), element);
}

} // namespace

const std::string& DefaultTransferName()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold on to it.
    static const std::string name = "DornavellCopyTransfer";
    return name;
}

void WriteTransferName(const std::string& value, tinyxml2::XMLElement* element)
{
    // Without this check a null element would go unnoticed whenever the name is empty, because
    // nothing is written then.
    Pal::ThrowIfNull(element, "XML element cannot be null");
    if (!value.empty())
        Codecs::WriteUrlEncodedChild("transferName", "name", value, element);
}

std::string ReadTransferName(const tinyxml2::XMLElement* element)
{
    // An empty name does not survive the trip: the writer leaves the element out, no child is
    // found here, and the result is "DornavellCopyTransfer".
    const tinyxml2::XMLElement* child = Codecs::FindChild(element, "transferName");
    if (child == nullptr)
        return DefaultTransferName();
    return Codecs::UrlDecodedAttribute("name", child);
}

void WriteSourceLabelElement(const std::string& value, tinyxml2::XMLElement* element)
{
    // Unlike the transfer name, the label is written without a test for empty, which keeps an
    // empty label distinct from a missing one that reads as "___source".
    Codecs::WriteUrlEncodedChild("sourceLabel", "value", value, element);
}

std::string ReadSourceLabelElement(const tinyxml2::XMLElement* element)
{
    return ReadLabel("sourceLabel", "___source", element);
}

void WriteDestinationLabelElement(const std::string& value, tinyxml2::XMLElement* element)
{
    Codecs::WriteUrlEncodedChild("destinationLabel", "value", value, element);
}

std::string ReadDestinationLabelElement(const tinyxml2::XMLElement* element)
{
    return ReadLabel("destinationLabel", "___destination", element);
}

void WriteMountPoint(const std::string& displayName, tinyxml2::XMLElement* element)
{
    Codecs::WriteUrlEncodedChild("mountPoint", "displayName", displayName, element);
}

std::string ReadMountPoint(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetUrlDecodedAttribute("displayName", Pal::Xml::GetRequiredChildElement(element, "mountPoint"));
}

void WriteChannelType(Types::IO::ChannelType value, tinyxml2::XMLElement* element)
{
    // The number comes from ToNumber, the counterpart of the ToChannelType call in the reader; the
    // cast only fits it to the 32-bit attribute.
    Pal::Xml::SetInt32Attribute("channelType", static_cast<std::int32_t>(Types::IO::ToNumber(value)), element);
}

Types::IO::ChannelType ReadChannelType(const tinyxml2::XMLElement* element)
{
    return Types::IO::ToChannelType(Pal::Xml::GetInt32Attribute("channelType", element));
}

void WriteProposedBandwidthLimit(const boost::optional<Types::Network::BandwidthBitsPerSecond>& value,
                                 tinyxml2::XMLElement* element)
{
    // None has to become a number because this attribute is always written. The reader passes true
    // to ReadBandwidth so that this 0 turns back into none.
    Pal::Xml::SetInt64Attribute("proposedBandwidthLimit", value ? value->GetBitsPerSecond() : 0, element);
}

boost::optional<Types::Network::BandwidthBitsPerSecond> ReadProposedBandwidthLimit(const tinyxml2::XMLElement* element)
{
    return Codecs::ReadBandwidth("proposedBandwidthLimit", element, true);
}

void WriteNegotiatedBandwidthLimit(const boost::optional<Types::Network::BandwidthBitsPerSecond>& value,
                                   tinyxml2::XMLElement* element)
{
    WriteOptionalBandwidth("negotiatedBandwidthLimit", value, element);
}

boost::optional<Types::Network::BandwidthBitsPerSecond> ReadNegotiatedBandwidthLimit(const tinyxml2::XMLElement* element)
{
    return Codecs::ReadBandwidth("negotiatedBandwidthLimit", element, true);
}

void WriteBandwidthLimit(const boost::optional<Types::Network::BandwidthBitsPerSecond>& value,
                         tinyxml2::XMLElement* element)
{
    WriteOptionalBandwidth("bandwidthLimit", value, element);
}

boost::optional<Types::Network::BandwidthBitsPerSecond> ReadBandwidthLimit(const tinyxml2::XMLElement* element)
{
    // Passes false where the other two limits pass true: none is expressed only by leaving the
    // attribute out, so a 0 here is an error and not another way to say none.
    return Codecs::ReadBandwidth("bandwidthLimit", element, false);
}

void WriteIsRecursive(bool value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetBoolAttribute("isRecursive", value, element);
}

bool ReadIsRecursive(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetOptionalBoolAttribute("isRecursive", element).value_or(false);
}

void WriteIsSimulated(bool value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetBoolAttribute("isSimulated", value, element);
}

bool ReadIsSimulated(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetOptionalBoolAttribute("isSimulated", element).value_or(false);
}

void WriteSocketBufferSize(std::int32_t value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetInt32Attribute("socketBufferSize", value, element);
}

std::int32_t ReadSocketBufferSize(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetOptionalInt32Attribute("socketBufferSize", element).value_or(DefaultSocketBufferSize);
}

void WriteTransferState(std::int32_t value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetInt32Attribute("transferState", value, element);
}

std::int32_t ReadTransferState(const tinyxml2::XMLElement* element)
{
    // Has no default, unlike the counters below, so a result without a state fails instead of
    // passing for some valid number.
    return Pal::Xml::GetInt32Attribute("transferState", element);
}

void WriteNumberOfFilesDownloaded(std::int32_t value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetInt32Attribute("numberOfFilesDownloaded", value, element);
}

std::int32_t ReadNumberOfFilesDownloaded(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetOptionalInt32Attribute("numberOfFilesDownloaded", element).value_or(0);
}

void WriteBytesToOrFromDisk(std::int64_t value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetInt64Attribute("bytesToOrFromDisk", value, element);
}

std::int64_t ReadBytesToOrFromDisk(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetOptionalInt64Attribute("bytesToOrFromDisk", element).value_or(0);
}

void WriteDuration(std::int64_t value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetInt64Attribute("duration", value, element);
}

std::int64_t ReadDuration(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetOptionalInt64Attribute("duration", element).value_or(0);
}

void WriteFaultString(const std::string& value, tinyxml2::XMLElement* element)
{
    // Written even when empty, because the reader requires the attribute; leaving it out after a
    // success would make that result unreadable.
    Pal::Xml::SetStringAttribute("faultString", value, element);
}

std::string ReadFaultString(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetStringAttribute("faultString", element);
}

void WriteStartTime(const Pal::Time::DateTimeOffset& value, tinyxml2::XMLElement* element)
{
    // Both attributes describe the same instant, but the number carries no offset:
    // 1970-01-02T01:00:00+01:00 is stored as 86400, midnight UTC, while the text keeps the +01:00.
    Pal::Xml::SetInt64Attribute("startTimeInUtcSeconds", value.ToUnixTime(), element);
    Pal::Xml::SetStringAttribute("startTime", value.ToString(), element);
}

Pal::Time::DateTimeOffset ReadStartTime(const tinyxml2::XMLElement* element)
{
    // The text wins because it also holds the offset. The number is used only when the text is
    // absent: if the text is there but cannot be parsed, the error goes to the caller and the
    // number is not tried.
    if (const boost::optional<std::string> text = Pal::Xml::GetOptionalStringAttribute("startTime", element))
        return Pal::Time::DateTimeOffset::Parse(*text);
    return Pal::Time::DateTimeOffset::FromUnixTime(Pal::Xml::GetInt64Attribute("startTimeInUtcSeconds", element));
}

void WriteInt64Attribute(const char* name, std::int64_t value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetInt64Attribute(name, value, element);
}

boost::optional<std::int64_t> ReadOptionalInt64Attribute(const char* name, const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetOptionalInt64Attribute(name, element);
}

} // namespace Veltrane::Core::Common::Rpc
