/*
 * Maps single values of the administrative requests to attributes of an element the caller
 * supplies, with one writer and one reader for each attribute. Each pair repeats the attribute
 * name as a literal, so both must change together or the reader no longer finds what the writer
 * wrote. Whether a value may be absent shows in its type: boost::optional goes through the
 * optional helpers, a plain value through the required ones.
 */
#include "core/common/rpc/administration_fields.h"

#include "pal/xml/xml_attributes.h"

namespace Veltrane::Core::Common::Rpc {

void WriteDataVersion(std::int32_t value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetInt32Attribute("dataVersion", value, element);
}

std::int32_t ReadDataVersion(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetInt32Attribute("dataVersion", element);
}

void WriteMountPointsVersion(const boost::optional<std::int32_t>& value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetOptionalInt32Attribute("mountPointsVersion", value, element);
}

boost::optional<std::int32_t> ReadMountPointsVersion(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetOptionalInt32Attribute("mountPointsVersion", element);
}

void WriteReplaceAll(const boost::optional<bool>& value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetOptionalBoolAttribute("replaceAll", value, element);
}

boost::optional<bool> ReadReplaceAll(const tinyxml2::XMLElement* element)
{
    // The optional keeps an explicit false apart from a missing attribute, which a plain bool
    // would merge.
    return Pal::Xml::GetOptionalBoolAttribute("replaceAll", element);
}

void WritePositionOfFirstRecord(const boost::optional<std::int32_t>& value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetOptionalInt32Attribute("positionOfFirstRecord", value, element);
}

boost::optional<std::int32_t> ReadPositionOfFirstRecord(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetOptionalInt32Attribute("positionOfFirstRecord", element);
}

void WriteMaximumNumberOfRecords(const boost::optional<std::int32_t>& value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetOptionalInt32Attribute("maximumNumberOfRecords", value, element);
}

boost::optional<std::int32_t> ReadMaximumNumberOfRecords(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetOptionalInt32Attribute("maximumNumberOfRecords", element);
}

void WriteTotalNumberOfRecords(const boost::optional<std::int32_t>& value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetOptionalInt32Attribute("totalNumberOfRecords", value, element);
}

boost::optional<std::int32_t> ReadTotalNumberOfRecords(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetOptionalInt32Attribute("totalNumberOfRecords", element);
}

void WriteStartDate(const Pal::Time::LocalDateTime& value, tinyxml2::XMLElement* element)
{
    // This text is what ReadStartDate hands to LocalDateTime::Parse, so the two formats have to
    // stay matched.
    Pal::Xml::SetStringAttribute("startDate", value.ToString(), element);
}

Pal::Time::LocalDateTime ReadStartDate(const tinyxml2::XMLElement* element)
{
    // GetStringAttribute runs first, so a missing attribute is reported before Parse sees any
    // text.
    return Pal::Time::LocalDateTime::Parse(Pal::Xml::GetStringAttribute("startDate", element));
}

void WriteEndDate(const Pal::Time::LocalDateTime& value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetStringAttribute("endDate", value.ToString(), element);
}

Pal::Time::LocalDateTime ReadEndDate(const tinyxml2::XMLElement* element)
{
    // Each bound is read on its own, without a look at the other, so the two readers can be called
    // in either order.
    return Pal::Time::LocalDateTime::Parse(Pal::Xml::GetStringAttribute("endDate", element));
}

} // namespace Veltrane::Core::Common::Rpc
