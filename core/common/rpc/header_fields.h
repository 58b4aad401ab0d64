#pragma once

#include "core/common/rpc/version.h"
#include "pal/system/guid.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>

#include <tinyxml2.h>

// The three attributes that head every message element: messageID,
// protocolVersion and softwareVersion, written first and in that order.
namespace Veltrane::Core::Common::Rpc {

// Written when set; a set empty GUID fails with "messageID cannot be empty".
void WriteMessageID(const boost::optional<Pal::Guid>& value, tinyxml2::XMLElement* element);
boost::optional<Pal::Guid> ReadMessageID(const tinyxml2::XMLElement* element);

// Fails with "Invalid version number" for a value below 1.
void CheckProtocolVersion(std::int32_t value);
// Checks before it writes anything.
void WriteProtocolVersion(std::int32_t value, tinyxml2::XMLElement* element);
// 1 when absent; checked after reading.
std::int32_t ReadProtocolVersion(const tinyxml2::XMLElement* element);

// "major.minor", written when set. Reading gives none for a missing or
// empty attribute, else MajorMinorVersion::Parse of it.
void WriteOptionalSoftwareVersion(const boost::optional<MajorMinorVersion>& value, tinyxml2::XMLElement* element);
boost::optional<MajorMinorVersion> ReadOptionalSoftwareVersion(const tinyxml2::XMLElement* element);
// The attribute as text, always written; after WriteOptionalSoftwareVersion
// it replaces that value in place (the authentication request carries the
// product version "7.7.0" there). Reading gives "" when absent.
void WriteSoftwareVersion(const std::string& value, tinyxml2::XMLElement* element);
std::string ReadSoftwareVersion(const tinyxml2::XMLElement* element);

} // namespace Veltrane::Core::Common::Rpc
