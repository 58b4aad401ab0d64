/*
 * Writes and reads the attributes that identify a message and its versions. The optional writers
 * leave the element untouched when there is no value, and the readers turn that absence into none,
 * 1 or an empty string. The softwareVersion attribute has two pairs of functions, one typed and
 * one plain text, that work on the same stored value, so the last write counts.
 */
#include "core/common/rpc/header_fields.h"

#include "pal/diagnostics/exception.h"
#include "pal/xml/xml_attributes.h"

namespace Veltrane::Core::Common::Rpc {

void WriteMessageID(const boost::optional<Pal::Guid>& value, tinyxml2::XMLElement* element)
{
    // With no value nothing below touches the element, so a null one would pass unnoticed without
    // this check.
    Pal::ThrowIfNull(element, "XML element cannot be null");
    if (value)
        Pal::Xml::SetUuidAttribute("messageID", *value, element);
}

boost::optional<Pal::Guid> ReadMessageID(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetOptionalUuidAttribute("messageID", element);
}

void CheckProtocolVersion(std::int32_t value)
{
    if (value <= 0)
        Pal::ThrowRuntimeException("Invalid version number");
}

void WriteProtocolVersion(std::int32_t value, tinyxml2::XMLElement* element)
{
    CheckProtocolVersion(value);
    Pal::Xml::SetInt32Attribute("protocolVersion", value, element);
}

std::int32_t ReadProtocolVersion(const tinyxml2::XMLElement* element)
{
    // A stored "0" does not fall back to 1: it is read as 0 and refused by the check.
    const std::int32_t value = Pal::Xml::GetOptionalInt32Attribute("protocolVersion", element).value_or(1);
    CheckProtocolVersion(value);
    return value;
}

void WriteOptionalSoftwareVersion(const boost::optional<MajorMinorVersion>& value, tinyxml2::XMLElement* element)
{
    Pal::ThrowIfNull(element, "XML element cannot be null");
    if (value)
        Pal::Xml::SetStringAttribute("softwareVersion", value->ToString(), element);
}

boost::optional<MajorMinorVersion> ReadOptionalSoftwareVersion(const tinyxml2::XMLElement* element)
{
    const std::string text = ReadSoftwareVersion(element);
    // ReadSoftwareVersion returns "" for a missing attribute, so this one test covers both missing
    // and empty, and Parse is not given an empty text.
    if (text.empty())
        return boost::none;
    return MajorMinorVersion::Parse(text);
}

void WriteSoftwareVersion(const std::string& value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetStringAttribute("softwareVersion", value, element);
}

std::string ReadSoftwareVersion(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetOptionalStringAttribute("softwareVersion", element).value_or(std::string());
}

} // namespace Veltrane::Core::Common::Rpc
