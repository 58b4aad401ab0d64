/*
 * Turns the session messages into XML text and back. Each writer hands WriteMessage a callback
 * that adds the message's own fields after the header; each reader hands ReadMessage a callback
 * that fills a new structure from the element once the header has been read. A writer and its
 * reader form a pair: a field added to one must be added to the other with the matching field
 * function, or it is lost or makes the read fail. The codecs share no state, so the order of calls
 * between messages is left to the callers.
 */
#include "core/common/rpc/protocol/control/session_messages.h"

#include "core/common/rpc/configuration_lists.h"
#include "core/common/rpc/fields.h"
#include "core/common/rpc/mount_point_lists.h"
#include "core/common/rpc/protocol/control/message_codec.h"
#include "core/common/rpc/protocol/control/message_names.h"

#include <utility>

namespace Veltrane::Core::Common::Rpc::Protocol::Control {

using Detail::Envelope;
using Detail::ReadHeaderOnlyMessage;
using Detail::ReadMessage;
using Detail::WriteHeaderOnlyMessage;
using Detail::WriteMessage;
using Element = tinyxml2::XMLElement;

// Leaves protocolVersion at the base version through the MessageHeader constructor. The strings
// are taken by value and moved into place, so a caller that passes temporaries pays for no extra
// copy. softwareVersion goes to the header, while softwareVersionText is the separate text that
// the writer sends in its place.
AuthenticationRequest::AuthenticationRequest(
    const boost::optional<Pal::Guid>& messageID, const boost::optional<MajorMinorVersion>& softwareVersion,
    std::string username, std::string cleartextPassword, std::string softwareVersionText,
    Types::Configuration::ClientType clientType, const boost::optional<Types::Identifiers::ConnectionID>& connectionID,
    const boost::optional<Types::Identifiers::ClientApplicationID>& clientApplicationID)
    : MessageHeader(messageID, softwareVersion)
    , username(std::move(username))
    , cleartextPassword(std::move(cleartextPassword))
    , softwareVersionText(std::move(softwareVersionText))
    , clientType(clientType)
    , connectionID(connectionID)
    , clientApplicationID(clientApplicationID)
{
}

// The initializers follow the order in which the members are declared, which differs from the
// parameter order. Each one reads only its own parameter, so the difference does no harm. The
// three bool parameters stand side by side, and the compiler accepts them in any order: callers
// must pass isAdministrator, isReadOnly, downloadsRequireConfirmation in just this sequence.
AuthenticationResponse::AuthenticationResponse(
    const boost::optional<Pal::Guid>& messageID, const boost::optional<MajorMinorVersion>& softwareVersion,
    const Types::Identifiers::ServerApplicationID& veltraneID, const Types::Identifiers::SessionID& sessionID,
    const boost::optional<Types::Identifiers::ConnectionID>& connectionID, std::vector<std::string> mountPointNames,
    std::string softwareVersionText, const Types::Network::UploadDownloadLimits& uploadDownloadLimits,
    std::int32_t operatingSystemType, const boost::optional<std::int32_t>& udpPort, bool isAdministrator,
    bool isReadOnly, bool downloadsRequireConfirmation,
    const boost::optional<Types::IO::ChannelType>& preferredChannelType)
    : MessageHeader(messageID, softwareVersion)
    , veltraneID(veltraneID)
    , downloadsRequireConfirmation(downloadsRequireConfirmation)
    , operatingSystemType(operatingSystemType)
    , preferredChannelType(preferredChannelType)
    , softwareVersionText(std::move(softwareVersionText))
    , udpPort(udpPort)
    , uploadDownloadLimits(uploadDownloadLimits)
    , connectionID(connectionID)
    , isAdministrator(isAdministrator)
    , isReadOnly(isReadOnly)
    , mountPointNames(std::move(mountPointNames))
    , sessionID(sessionID)
{
}

// The header has placed softwareVersion ("7.7") third; the product version
// text then takes over that attribute's value in its place.
std::string WriteAuthenticationRequest(const AuthenticationRequest& request)
{
    // Capturing the request by reference is enough, because WriteMessage runs the callback before
    // it returns and does not store it.
    return WriteMessage(Envelope::Request, MessageNames::Authentication, request, [&](Element* message) {
        WriteUsername(request.username, message);
        // There is no branch on the kind of login: the username and password are passed on in both
        // cases, and a login by connection ID simply has an empty password here.
        WriteCleartextPassword(request.cleartextPassword, message);
        WriteSoftwareVersion(request.softwareVersionText, message);
        WriteClientType(request.clientType, message);
        WriteConnectionID(request.connectionID, message);
        WriteClientApplicationID(request.clientApplicationID, message);
    });
}

std::unique_ptr<AuthenticationRequest> ReadAuthenticationRequest(const Element* message)
{
    return ReadMessage<AuthenticationRequest>(message, [](const Element* element, AuthenticationRequest& request) {
        // ReadHeader has already read the softwareVersion attribute into the header field. This
        // second read keeps it as text, so that a peer that sent "7.7.0" is recorded with the
        // whole product version.
        request.softwareVersionText = ReadSoftwareVersion(element);
        request.username = ReadUsername(element);
        request.cleartextPassword = ReadCleartextPassword(element);
        // Replaces the AccountImport default of the structure, so a request that reaches the
        // caller holds the value read from the element and not that default.
        request.clientType = ReadClientType(element);
        request.connectionID = ReadConnectionID(element);
        request.clientApplicationID = ReadClientApplicationID(element);
    });
}

std::string WriteAuthenticationResponse(const AuthenticationResponse& response)
{
    return WriteMessage(Envelope::Response, MessageNames::Authentication, response, [&](Element* message) {
        WriteVeltraneID(response.veltraneID, message);
        WriteSessionID(response.sessionID, message);
        WriteConnectionID(response.connectionID, message);
        WriteMountPointNames(response.mountPointNames, message);
        // Uses another function than the request does: WriteSoftwareVersion would take over the
        // header's attribute, whereas here the header keeps its own version. The reader has to use
        // ReadSoftwareVersionElement to match.
        WriteSoftwareVersionElement(response.softwareVersionText, message);
        WriteUpLoadDownloadLimits(response.uploadDownloadLimits, message);
        WriteUdpPort(response.udpPort, message);
        WriteIsAdministrator(response.isAdministrator, message);
        WriteIsReadOnly(response.isReadOnly, message);
        // Goes out as the plain integer the field holds; nothing here checks that it is a known
        // operating system type.
        WriteOperatingSystemType(response.operatingSystemType, message);
        WriteDownloadsRequireConfirmation(response.downloadsRequireConfirmation, message);
        WritePreferredChannelType(response.preferredChannelType, message);
    });
}

std::unique_ptr<AuthenticationResponse> ReadAuthenticationResponse(const Element* message)
{
    // The fields are read in the order in which the writer adds them, apart from no dependence
    // between them. If one read throws, ReadMessage's unique_ptr destroys the half-filled
    // response, so the caller never sees a partial login result.
    return ReadMessage<AuthenticationResponse>(message, [](const Element* element, AuthenticationResponse& response) {
        response.veltraneID = ReadVeltraneID(element);
        response.sessionID = ReadSessionID(element);
        response.connectionID = ReadConnectionID(element);
        response.mountPointNames = ReadMountPointNames(element);
        response.softwareVersionText = ReadSoftwareVersionElement(element);
        response.uploadDownloadLimits = ReadUpLoadDownloadLimits(element);
        response.udpPort = ReadUdpPort(element);
        response.isAdministrator = ReadIsAdministrator(element);
        response.isReadOnly = ReadIsReadOnly(element);
        response.operatingSystemType = ReadOperatingSystemType(element);
        response.downloadsRequireConfirmation = ReadDownloadsRequireConfirmation(element);
        response.preferredChannelType = ReadPreferredChannelType(element);
    });
}

std::string WriteVerifySessionRequest(const VerifySessionRequest& request)
{
    // The session ID is the only field beside the header; the caller must have set it, since the
    // writer passes on whatever the structure holds.
    return WriteMessage(Envelope::Request, MessageNames::VerifySession, request,
                        [&](Element* message) { WriteSessionID(request.sessionID, message); });
}

std::unique_ptr<VerifySessionRequest> ReadVerifySessionRequest(const Element* message)
{
    return ReadMessage<VerifySessionRequest>(message, [](const Element* element, VerifySessionRequest& request) {
        request.sessionID = ReadSessionID(element);
    });
}

std::string WriteVerifySessionResponse(const VerifySessionResponse& response)
{
    // The returned text contains the connection cookie in the form the field writer gives it, so
    // the whole document has to be treated as a secret, for example kept out of logs.
    return WriteMessage(Envelope::Response, MessageNames::VerifySession, response,
                        [&](Element* message) { WriteConnectionCookie(response.connectionCookie, message); });
}

std::unique_ptr<VerifySessionResponse> ReadVerifySessionResponse(const Element* message)
{
    return ReadMessage<VerifySessionResponse>(message, [](const Element* element, VerifySessionResponse& response) {
        response.connectionCookie = ReadConnectionCookie(element);
    });
}

std::string WriteCloseControllerRequest(const CloseControllerRequest& request)
{
    // With no fields of its own, the message is told apart from others by its name and envelope,
    // and tied to its answer by the message ID.
    return WriteHeaderOnlyMessage(Envelope::Request, MessageNames::CloseController, request);
}

std::unique_ptr<CloseControllerRequest> ReadCloseControllerRequest(const Element* message)
{
    // Only the header is examined: a null or exception element still fails, but extra content in
    // the element is ignored.
    return ReadHeaderOnlyMessage<CloseControllerRequest>(message);
}

std::string WriteCloseControllerResponse(const CloseControllerResponse& response)
{
    return WriteHeaderOnlyMessage(Envelope::Response, MessageNames::CloseController, response);
}

std::unique_ptr<CloseControllerResponse> ReadCloseControllerResponse(const Element* message)
{
    return ReadHeaderOnlyMessage<CloseControllerResponse>(message);
}

} // namespace Veltrane::Core::Common::Rpc::Protocol::Control
