#pragma once

#include <boost/optional.hpp>

#include <cstdint>
#include <string>

#include <tinyxml2.h>

// Attributes that list items share with the message element: names, paths,
// types, and the counts and directions of a job.
namespace Veltrane::Core::Common::Rpc {

// URL-encoded "name", always written; missing fails with "Null pointer
// passed to UrlDecode.".
void WriteName(const std::string& value, tinyxml2::XMLElement* element);
std::string ReadName(const tinyxml2::XMLElement* element);

// URL-encoded "path" and "displayName", always written; required
// ("String attribute missing: " and the name).
void WritePath(const std::string& value, tinyxml2::XMLElement* element);
std::string ReadPath(const tinyxml2::XMLElement* element);
void WriteDisplayName(const std::string& value, tinyxml2::XMLElement* element);
std::string ReadDisplayName(const tinyxml2::XMLElement* element);

// Plain "type", always written; required.
void WriteType(const std::string& value, tinyxml2::XMLElement* element);
std::string ReadType(const tinyxml2::XMLElement* element);

// 0 upload, 1 download; written when set, none when missing or unreadable.
void WriteDataTransferDirection(const boost::optional<std::int32_t>& value, tinyxml2::XMLElement* element);
boost::optional<std::int32_t> ReadDataTransferDirection(const tinyxml2::XMLElement* element);

// Always written; required.
void WriteNumberOfItems(std::int32_t value, tinyxml2::XMLElement* element);
std::int32_t ReadNumberOfItems(const tinyxml2::XMLElement* element);

} // namespace Veltrane::Core::Common::Rpc
