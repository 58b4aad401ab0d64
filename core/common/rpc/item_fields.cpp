/*
 * Maps the common attributes of list items to and from XML. Names and paths are URL-encoded, the
 * type is stored as plain text, and the direction and count are 32-bit integers. The functions
 * here do not judge what a value means, so a range or a known set of types has to be checked by
 * the caller.
 */
#include "core/common/rpc/item_fields.h"

#include "core/common/rpc/field_codecs.h"
#include "pal/xml/xml_attributes.h"

namespace Veltrane::Core::Common::Rpc {

void WriteName(const std::string& value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetUrlEncodedAttribute("name", value, element);
}

// Goes through Codecs::UrlDecodedAttribute and not the Pal reader used for path and displayName;
// the two fail with different texts when the attribute is missing.
std::string ReadName(const tinyxml2::XMLElement* element) { return Codecs::UrlDecodedAttribute("name", element); }

void WritePath(const std::string& value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetUrlEncodedAttribute("path", value, element);
}

std::string ReadPath(const tinyxml2::XMLElement* element) { return Pal::Xml::GetUrlDecodedAttribute("path", element); }

void WriteDisplayName(const std::string& value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetUrlEncodedAttribute("displayName", value, element);
}

std::string ReadDisplayName(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetUrlDecodedAttribute("displayName", element);
}

void WriteType(const std::string& value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetStringAttribute("type", value, element);
}

std::string ReadType(const tinyxml2::XMLElement* element) { return Pal::Xml::GetStringAttribute("type", element); }

void WriteDataTransferDirection(const boost::optional<std::int32_t>& value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetOptionalInt32Attribute("dataTransferDirection", value, element);
}

boost::optional<std::int32_t> ReadDataTransferDirection(const tinyxml2::XMLElement* element)
{
    // 0 is a set value and distinct from none, so test the optional and not the number. A value
    // such as 2 is not refused here.
    return Pal::Xml::GetOptionalInt32Attribute("dataTransferDirection", element);
}

void WriteNumberOfItems(std::int32_t value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetInt32Attribute("numberOfItems", value, element);
}

std::int32_t ReadNumberOfItems(const tinyxml2::XMLElement* element)
{
    // The number is what the sender stated; it is not compared here with the items present.
    return Pal::Xml::GetInt32Attribute("numberOfItems", element);
}

} // namespace Veltrane::Core::Common::Rpc
