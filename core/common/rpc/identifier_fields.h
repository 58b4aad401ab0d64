#pragma once

#include "core/types/identifiers.h"

#include <boost/optional.hpp>

#include <tinyxml2.h>

// Identifier attributes, as GUID text. Writers refuse the empty GUID with
// the attribute name and " cannot be empty"; required readers fail for a
// missing attribute with "Null pointer: Attribute present in XML." and for
// any other text with "Not a valid GUID string.".
namespace Veltrane::Core::Common::Rpc {

void WriteTransferID(const Types::Identifiers::TransferID& value, tinyxml2::XMLElement* element);
Types::Identifiers::TransferID ReadTransferID(const tinyxml2::XMLElement* element);

void WriteSessionID(const Types::Identifiers::SessionID& value, tinyxml2::XMLElement* element);
Types::Identifiers::SessionID ReadSessionID(const tinyxml2::XMLElement* element);

// The identity of the server.
void WriteVeltraneID(const Types::Identifiers::ServerApplicationID& value, tinyxml2::XMLElement* element);
Types::Identifiers::ServerApplicationID ReadVeltraneID(const tinyxml2::XMLElement* element);

// Optional: written when set, absent when missing. A connection ID is a
// secret; nothing here puts its value into a message.
void WriteConnectionID(const boost::optional<Types::Identifiers::ConnectionID>& value, tinyxml2::XMLElement* element);
boost::optional<Types::Identifiers::ConnectionID> ReadConnectionID(const tinyxml2::XMLElement* element);

void WriteClientApplicationID(const boost::optional<Types::Identifiers::ClientApplicationID>& value,
                              tinyxml2::XMLElement* element);
boost::optional<Types::Identifiers::ClientApplicationID> ReadClientApplicationID(const tinyxml2::XMLElement* element);

} // namespace Veltrane::Core::Common::Rpc
