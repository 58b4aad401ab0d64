#pragma once

#include "pal/time/date_time_base.h"

#include <boost/optional.hpp>

#include <cstdint>

#include <tinyxml2.h>

// Attributes of the administrative requests: share and account versions and
// the report-log query.
namespace Veltrane::Core::Common::Rpc {

// Required.
void WriteDataVersion(std::int32_t value, tinyxml2::XMLElement* element);
std::int32_t ReadDataVersion(const tinyxml2::XMLElement* element);

// Optional integers and flag: written only when set; missing or unreadable
// reads as none.
void WriteMountPointsVersion(const boost::optional<std::int32_t>& value, tinyxml2::XMLElement* element);
boost::optional<std::int32_t> ReadMountPointsVersion(const tinyxml2::XMLElement* element);
void WriteReplaceAll(const boost::optional<bool>& value, tinyxml2::XMLElement* element);
boost::optional<bool> ReadReplaceAll(const tinyxml2::XMLElement* element);
void WritePositionOfFirstRecord(const boost::optional<std::int32_t>& value, tinyxml2::XMLElement* element);
boost::optional<std::int32_t> ReadPositionOfFirstRecord(const tinyxml2::XMLElement* element);
void WriteMaximumNumberOfRecords(const boost::optional<std::int32_t>& value, tinyxml2::XMLElement* element);
boost::optional<std::int32_t> ReadMaximumNumberOfRecords(const tinyxml2::XMLElement* element);
void WriteTotalNumberOfRecords(const boost::optional<std::int32_t>& value, tinyxml2::XMLElement* element);
boost::optional<std::int32_t> ReadTotalNumberOfRecords(const tinyxml2::XMLElement* element);

// The period of a report-log query, as ISO 8601 date and time without
// offset; required ("String attribute missing: " and the name).
void WriteStartDate(const Pal::Time::LocalDateTime& value, tinyxml2::XMLElement* element);
Pal::Time::LocalDateTime ReadStartDate(const tinyxml2::XMLElement* element);
void WriteEndDate(const Pal::Time::LocalDateTime& value, tinyxml2::XMLElement* element);
Pal::Time::LocalDateTime ReadEndDate(const tinyxml2::XMLElement* element);

} // namespace Veltrane::Core::Common::Rpc
