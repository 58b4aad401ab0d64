/*
 * Converts typed identifiers to GUID attributes and back. The public functions only choose an
 * attribute name and an identifier type; the templates before them do the work, taking the GUID
 * out of the identifier on writing and wrapping it again on reading. The XML keeps no trace of the
 * type, so only the matching name and tag in a writer and its reader stop one kind of identifier
 * from being read as another.
 */
#include "core/common/rpc/identifier_fields.h"

#include "pal/diagnostics/exception.h"
#include "pal/xml/xml_attributes.h"

namespace Veltrane::Core::Common::Rpc {

namespace {

template <typename Tag>
void WriteID(const char* name, const Types::Identifiers::IDType<Tag>& value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetUuidAttribute(name, value.GetValue(), element);
}

// The tag is deduced from the optional itself, so callers must pass a boost::optional and not a
// bare identifier.
template <typename Tag>
void WriteOptionalID(const char* name, const boost::optional<Types::Identifiers::IDType<Tag>>& value,
                     tinyxml2::XMLElement* element)
{
    // An unset value leaves the element unused; the check makes a null element fail in that case
    // too.
    Pal::ThrowIfNull(element, "XML element cannot be null");
    // Set but empty is not the same as unset: such an identifier still goes to WriteID, where the
    // empty GUID is refused.
    if (value)
        WriteID(name, *value, element);
}

// The tag occurs only in the return type, so it cannot be deduced and the caller has to name it.
template <typename Tag>
Types::Identifiers::IDType<Tag> ReadID(const char* name, const tinyxml2::XMLElement* element)
{
    return Types::Identifiers::IDType<Tag>(Pal::Xml::GetUuidAttribute(name, element));
}

template <typename Tag>
boost::optional<Types::Identifiers::IDType<Tag>> ReadOptionalID(const char* name, const tinyxml2::XMLElement* element)
{
    const boost::optional<Pal::Guid> value = Pal::Xml::GetOptionalUuidAttribute(name, element);
    if (!value)
        return boost::none;
    return Types::Identifiers::IDType<Tag>(*value);
}

} // namespace

void WriteTransferID(const Types::Identifiers::TransferID& value, tinyxml2::XMLElement* element)
{
    WriteID("transferID", value, element);
}

Types::Identifiers::TransferID ReadTransferID(const tinyxml2::XMLElement* element)
{
    return ReadID<Types::Identifiers::TransferIDTag>("transferID", element);
}

void WriteSessionID(const Types::Identifiers::SessionID& value, tinyxml2::XMLElement* element)
{
    WriteID("sessionID", value, element);
}

Types::Identifiers::SessionID ReadSessionID(const tinyxml2::XMLElement* element)
{
    return ReadID<Types::Identifiers::SessionIDTag>("sessionID", element);
}

void WriteVeltraneID(const Types::Identifiers::ServerApplicationID& value, tinyxml2::XMLElement* element)
{
    WriteID("veltraneID", value, element);
}

Types::Identifiers::ServerApplicationID ReadVeltraneID(const tinyxml2::XMLElement* element)
{
    return ReadID<Types::Identifiers::ServerApplicationIDTag>("veltraneID", element);
}

void WriteConnectionID(const boost::optional<Types::Identifiers::ConnectionID>& value, tinyxml2::XMLElement* element)
{
    WriteOptionalID("connectionID", value, element);
}

boost::optional<Types::Identifiers::ConnectionID> ReadConnectionID(const tinyxml2::XMLElement* element)
{
    return ReadOptionalID<Types::Identifiers::ConnectionIDTag>("connectionID", element);
}

void WriteClientApplicationID(const boost::optional<Types::Identifiers::ClientApplicationID>& value,
                              tinyxml2::XMLElement* element)
{
    WriteOptionalID("clientApplicationID", value, element);
}

boost::optional<Types::Identifiers::ClientApplicationID> ReadClientApplicationID(const tinyxml2::XMLElement* element)
{
    return ReadOptionalID<Types::Identifiers::ClientApplicationIDTag>("clientApplicationID", element);
}

} // namespace Veltrane::Core::Common::Rpc
