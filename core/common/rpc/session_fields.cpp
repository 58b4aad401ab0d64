#include "core/common/rpc/session_fields.h"

#include "core/common/rpc/field_codecs.h"
#include "pal/diagnostics/exception.h"
#include "pal/text/text_encoding.h"
#include "pal/xml/xml.h"

namespace Veltrane::Core::Common::Rpc {

void WriteUsername(const std::string& value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetUrlEncodedAttribute("username", value, element);
}

std::string ReadUsername(const tinyxml2::XMLElement* element)
{
    const std::string name = ReadOptionalUsername(element);
    if (name.empty())
        Pal::ThrowRuntimeException("No username");
    return name;
}

std::string ReadOptionalUsername(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetOptionalUrlDecodedAttribute("username", element);
}

void WriteCleartextPassword(const std::string& value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetUrlEncodedAttribute("cleartextPassword", value, element);
}

std::string ReadCleartextPassword(const tinyxml2::XMLElement* element)
{
    const boost::optional<std::string> encoded = Pal::Xml::GetOptionalStringAttribute("cleartextPassword", element);
    if (!encoded)
        return std::string();
    return Codecs::DecodeSecret("cleartextPassword", *encoded);
}

void WriteClientType(Types::Configuration::ClientType value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetInt32Attribute("clientType", Types::Configuration::ToNumber(value), element);
}

Types::Configuration::ClientType ReadClientType(const tinyxml2::XMLElement* element)
{
    return static_cast<Types::Configuration::ClientType>(
        Pal::Xml::GetOptionalInt32Attribute("clientType", element).value_or(0));
}

void WriteIsAdministrator(bool value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetBoolAttribute("isAdministrator", value, element);
}

bool ReadIsAdministrator(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetBoolAttribute("isAdministrator", element);
}

void WriteIsReadOnly(bool value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetBoolAttribute("isReadOnly", value, element);
}

bool ReadIsReadOnly(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetOptionalBoolAttribute("isReadOnly", element).value_or(false);
}

void WriteDownloadsRequireConfirmation(bool value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetBoolAttribute("downloadsRequireConfirmation", value, element);
}

bool ReadDownloadsRequireConfirmation(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetOptionalBoolAttribute("downloadsRequireConfirmation", element).value_or(false);
}

void WriteOperatingSystemType(std::int32_t value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetInt32Attribute("operatingSystemType", value, element);
}

std::int32_t ReadOperatingSystemType(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetInt32Attribute("operatingSystemType", element);
}

void WriteUdpPort(const boost::optional<std::int32_t>& value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetInt32Attribute("udpPort", value.value_or(0), element);
}

boost::optional<std::int32_t> ReadUdpPort(const tinyxml2::XMLElement* element)
{
    const boost::optional<std::int32_t> port = Pal::Xml::GetOptionalInt32Attribute("udpPort", element);
    if (port && *port == 0)
        return boost::none;
    return port;
}

void WritePreferredChannelType(const boost::optional<Types::IO::ChannelType>& value, tinyxml2::XMLElement* element)
{
    Pal::ThrowIfNull(element, "XML element cannot be null");
    if (value)
        Pal::Xml::SetInt32Attribute("preferredChannelType", static_cast<std::int32_t>(Types::IO::ToNumber(*value)),
                                    element);
}

boost::optional<Types::IO::ChannelType> ReadPreferredChannelType(const tinyxml2::XMLElement* element)
{
    const boost::optional<std::int32_t> number = Pal::Xml::GetOptionalInt32Attribute("preferredChannelType", element);
    if (!number)
        return boost::none;
    return Types::IO::ToChannelType(*number);
}

void WriteSoftwareVersionElement(const std::string& value, tinyxml2::XMLElement* element)
{
    Pal::Xml::XmlNewElement child(element, "softwareVersion");
    Pal::Xml::SetStringAttribute("version", value, child.Element());
}

std::string ReadSoftwareVersionElement(const tinyxml2::XMLElement* element)
{
    Pal::ThrowIfNull(element, "XML element cannot be null");
    const tinyxml2::XMLElement* child = element->FirstChildElement("softwareVersion");
    Pal::ThrowIfNull(child, "SoftwareVersionTag missing from response");
    return Pal::Xml::GetStringAttribute("version", child);
}

void WriteConnectionCookie(const std::string& value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetStringAttribute("connectionCookie", value, element);
}

std::string ReadConnectionCookie(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetStringAttribute("connectionCookie", element);
}

} // namespace Veltrane::Core::Common::Rpc
