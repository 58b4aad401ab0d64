#pragma once

#include "core/types/configuration/client_type.h"
#include "core/types/io/channel_type.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>

#include <tinyxml2.h>

// Log-in and session attributes of the authentication exchange.
namespace Veltrane::Core::Common::Rpc {

// URL-encoded, always written. ReadUsername fails with "No username" when
// the attribute is missing or decodes to an empty text; ReadOptionalUsername
// gives "" then.
void WriteUsername(const std::string& value, tinyxml2::XMLElement* element);
std::string ReadUsername(const tinyxml2::XMLElement* element);
std::string ReadOptionalUsername(const tinyxml2::XMLElement* element);

// URL-encoded, always written; "" when missing. A failure never quotes the
// password: a bad encoding fails with "Invalid URL encoding in
// cleartextPassword".
void WriteCleartextPassword(const std::string& value, tinyxml2::XMLElement* element);
std::string ReadCleartextPassword(const tinyxml2::XMLElement* element);

// Its number, always written; 0 (AccountImport) when missing or unreadable.
// Numbers without a name are kept as they are.
void WriteClientType(Types::Configuration::ClientType value, tinyxml2::XMLElement* element);
Types::Configuration::ClientType ReadClientType(const tinyxml2::XMLElement* element);

// Required: "Boolean attribute missing: isAdministrator".
void WriteIsAdministrator(bool value, tinyxml2::XMLElement* element);
bool ReadIsAdministrator(const tinyxml2::XMLElement* element);
// False when missing or unreadable.
void WriteIsReadOnly(bool value, tinyxml2::XMLElement* element);
bool ReadIsReadOnly(const tinyxml2::XMLElement* element);
void WriteDownloadsRequireConfirmation(bool value, tinyxml2::XMLElement* element);
bool ReadDownloadsRequireConfirmation(const tinyxml2::XMLElement* element);

// Required: "Int32 attribute missing: operatingSystemType".
void WriteOperatingSystemType(std::int32_t value, tinyxml2::XMLElement* element);
std::int32_t ReadOperatingSystemType(const tinyxml2::XMLElement* element);

// "0" when not set; 0, missing and unreadable read as no port.
void WriteUdpPort(const boost::optional<std::int32_t>& value, tinyxml2::XMLElement* element);
boost::optional<std::int32_t> ReadUdpPort(const tinyxml2::XMLElement* element);

// Its number, written when set; missing or unreadable reads as none, a
// number other than 0 and 1 fails with "Invalid channel type: ".
void WritePreferredChannelType(const boost::optional<Types::IO::ChannelType>& value, tinyxml2::XMLElement* element);
boost::optional<Types::IO::ChannelType> ReadPreferredChannelType(const tinyxml2::XMLElement* element);

// The server's product version text, in attribute "version" of a child
// element "softwareVersion". Reading requires both: "Null pointer:
// SoftwareVersionTag missing from response" and "String attribute missing:
// version".
void WriteSoftwareVersionElement(const std::string& value, tinyxml2::XMLElement* element);
std::string ReadSoftwareVersionElement(const tinyxml2::XMLElement* element);

// Plain text, always written; required ("String attribute missing:
// connectionCookie"). A secret like a password.
void WriteConnectionCookie(const std::string& value, tinyxml2::XMLElement* element);
std::string ReadConnectionCookie(const tinyxml2::XMLElement* element);

} // namespace Veltrane::Core::Common::Rpc
