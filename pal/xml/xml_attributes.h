#pragma once

#include "pal/system/guid.h"

#include <cstdint>
#include <boost/optional.hpp>
#include <string>

#include <tinyxml2.h>

// Typed attribute writers and readers with fixed text forms: bool "1"/"0",
// integers in plain decimal, GUIDs in their 36-character form, free text
// URL-encoded where asked. Numbers are formatted and read here, in the C
// locale, never by tinyxml2's own typed calls.
namespace Pal::Xml {

// Writers: (name, value, element). Each fails with "Null pointer: XML element
// cannot be null" for a null element, even when there is nothing to write.
// Writing an existing name replaces its value in place; a new name goes
// after the existing attributes.
void SetStringAttribute(const char* name, const std::string& value, tinyxml2::XMLElement* element);
void SetStringAttribute(const char* name, const char* value, tinyxml2::XMLElement* element);
void SetOptionalStringAttribute(const char* name, const boost::optional<std::string>& value,
                                tinyxml2::XMLElement* element);
// The URL encoding of the text up to its first NUL byte.
void SetUrlEncodedAttribute(const char* name, const std::string& value, tinyxml2::XMLElement* element);
void SetUrlEncodedAttributeIfNotEmpty(const char* name, const std::string& value, tinyxml2::XMLElement* element);
void SetBoolAttribute(const char* name, bool value, tinyxml2::XMLElement* element);
void SetOptionalBoolAttribute(const char* name, const boost::optional<bool>& value, tinyxml2::XMLElement* element);
void SetInt32Attribute(const char* name, std::int32_t value, tinyxml2::XMLElement* element);
void SetOptionalInt32Attribute(const char* name, const boost::optional<std::int32_t>& value,
                               tinyxml2::XMLElement* element);
void SetInt64Attribute(const char* name, std::int64_t value, tinyxml2::XMLElement* element);
void SetOptionalInt64Attribute(const char* name, const boost::optional<std::int64_t>& value,
                               tinyxml2::XMLElement* element);
// The empty GUID fails with the name followed by " cannot be empty".
void SetUuidAttribute(const char* name, const Pal::Guid& value, tinyxml2::XMLElement* element);
// Writes nothing for an absent or empty GUID.
void SetOptionalUuidAttribute(const char* name, const boost::optional<Pal::Guid>& value, tinyxml2::XMLElement* element);

// Readers: (name, element).
//
// Numbers: white space before them is skipped, a sign is optional, and
// anything after the digits is ignored (" 42abc" is 42). Bool: such a number
// (true unless 0), else exactly "true" or "false". int32 values outside its
// range are not valid.
//
// Required forms fail for a missing or invalid text with "<Kind> attribute
// missing: " and the name, except int64, whose invalid text raises
// std::invalid_argument and whose out-of-range text raises
// std::out_of_range. Optional forms give an empty optional for a missing
// attribute and, for bool and int32, for an invalid text too.

// Owned by the document; valid while the attribute is unchanged.
const char* GetStringAttribute(const char* name, const tinyxml2::XMLElement* element);
boost::optional<std::string> GetOptionalStringAttribute(const char* name, const tinyxml2::XMLElement* element);
std::string GetUrlDecodedAttribute(const char* name, const tinyxml2::XMLElement* element);
// The empty text when missing.
std::string GetOptionalUrlDecodedAttribute(const char* name, const tinyxml2::XMLElement* element);
bool GetBoolAttribute(const char* name, const tinyxml2::XMLElement* element);
boost::optional<bool> GetOptionalBoolAttribute(const char* name, const tinyxml2::XMLElement* element);
std::int32_t GetInt32Attribute(const char* name, const tinyxml2::XMLElement* element);
boost::optional<std::int32_t> GetOptionalInt32Attribute(const char* name, const tinyxml2::XMLElement* element);
std::int64_t GetInt64Attribute(const char* name, const tinyxml2::XMLElement* element);
boost::optional<std::int64_t> GetOptionalInt64Attribute(const char* name, const tinyxml2::XMLElement* element);
// Missing fails with "Null pointer: Attribute present in XML."; a text that
// is no GUID fails with "Not a valid GUID string.".
Pal::Guid GetUuidAttribute(const char* name, const tinyxml2::XMLElement* element);
boost::optional<Pal::Guid> GetOptionalUuidAttribute(const char* name, const tinyxml2::XMLElement* element);

} // namespace Pal::Xml
