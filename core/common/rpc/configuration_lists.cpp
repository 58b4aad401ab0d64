/*
 * Writes and reads connection preferences and bandwidth limits as child elements of a message. The
 * advanced-information pair is built on the connection-configuration pair, which leaves the
 * channel type to its own field codec, so a change to the inner element shows in both. The limits
 * go straight to the XML code of the limits type.
 */
#include "core/common/rpc/configuration_lists.h"

#include "core/common/rpc/session_fields.h"
#include "pal/diagnostics/exception.h"
#include "pal/xml/xml.h"

namespace Veltrane::Core::Common::Rpc {

void WriteAdvancedInformation(const Types::Configuration::AdvancedInformationRecord& record,
                              tinyxml2::XMLElement* message)
{
    Pal::Xml::XmlNewElement element(message, "advancedInformation");
    WriteConnectionConfiguration(record.GetConnectionConfiguration(), element.Element());
}

Types::Configuration::AdvancedInformationRecord ReadAdvancedInformation(const tinyxml2::XMLElement* message)
{
    Pal::ThrowIfNull(message, "XML element cannot be null");
    const tinyxml2::XMLElement* element = Pal::Xml::FindDescendantElement(message, "advancedInformation");
    // Reports the absent element by name before ReadConnectionConfiguration would be given null.
    Pal::ThrowIfNull(element, "advancedInformation");
    // The record is rebuilt from the channel type alone, so a further field of
    // ConnectionConfiguration would be lost on this path until it is passed on here.
    return Types::Configuration::AdvancedInformationRecord(
        ReadConnectionConfiguration(element).GetPreferredChannelType());
}

void WriteConnectionConfiguration(const Types::Configuration::ConnectionConfiguration& configuration,
                                  tinyxml2::XMLElement* message)
{
    Pal::Xml::XmlNewElement element(message, "connectionConfiguration");
    WritePreferredChannelType(configuration.GetPreferredChannelType(), element.Element());
}

Types::Configuration::ConnectionConfiguration ReadConnectionConfiguration(const tinyxml2::XMLElement* message)
{
    return Types::Configuration::ConnectionConfiguration(
        ReadPreferredChannelType(Pal::Xml::GetRequiredChildElement(message, "connectionConfiguration")));
}

void WriteUpLoadDownloadLimits(const Types::Network::UploadDownloadLimits& limits, tinyxml2::XMLElement* message)
{
    Types::Network::WriteBandwidthLimitsXml(limits, message);
}

Types::Network::UploadDownloadLimits ReadUpLoadDownloadLimits(const tinyxml2::XMLElement* message)
{
    return Types::Network::ReadBandwidthLimitsXml(message);
}

} // namespace Veltrane::Core::Common::Rpc
