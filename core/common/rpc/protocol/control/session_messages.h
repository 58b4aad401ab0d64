#pragma once

#include "core/common/rpc/protocol/control/message_header.h"
#include "core/types/configuration/client_type.h"
#include "core/types/identifiers.h"
#include "core/types/io/channel_type.h"
#include "core/types/network/upload_download_limits.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml2.h>

// The messages that open and close a session: authentication, verifySession
// and closeController. For each message, four codecs: the client's request
// writer and response reader, the server's request reader and response
// writer. Readers fail with the first field that is missing or unreadable.
namespace Veltrane::Core::Common::Rpc::Protocol::Control {

// The first request of a connection: a login by password or by connection
// ID.
struct AuthenticationRequest : MessageHeader {
    AuthenticationRequest() = default;
    AuthenticationRequest(const boost::optional<Pal::Guid>& messageID,
                          const boost::optional<MajorMinorVersion>& softwareVersion, std::string username,
                          std::string cleartextPassword, std::string softwareVersionText,
                          Types::Configuration::ClientType clientType,
                          const boost::optional<Types::Identifiers::ConnectionID>& connectionID,
                          const boost::optional<Types::Identifiers::ClientApplicationID>& clientApplicationID);

    std::string username;
    // A secret: empty for a login by connection ID.
    std::string cleartextPassword;
    // The product version ("7.7.0"), written into the softwareVersion
    // attribute in place of the header's value; empty when the peer sent
    // none.
    std::string softwareVersionText;
    Types::Configuration::ClientType clientType = Types::Configuration::ClientType::AccountImport;
    // A secret: set for a login by connection ID.
    boost::optional<Types::Identifiers::ConnectionID> connectionID;
    boost::optional<Types::Identifiers::ClientApplicationID> clientApplicationID;
};

struct AuthenticationResponse : MessageHeader {
    AuthenticationResponse() = default;
    AuthenticationResponse(const boost::optional<Pal::Guid>& messageID,
                           const boost::optional<MajorMinorVersion>& softwareVersion,
                           const Types::Identifiers::ServerApplicationID& veltraneID,
                           const Types::Identifiers::SessionID& sessionID,
                           const boost::optional<Types::Identifiers::ConnectionID>& connectionID,
                           std::vector<std::string> mountPointNames, std::string softwareVersionText,
                           const Types::Network::UploadDownloadLimits& uploadDownloadLimits,
                           std::int32_t operatingSystemType, const boost::optional<std::int32_t>& udpPort,
                           bool isAdministrator, bool isReadOnly, bool downloadsRequireConfirmation,
                           const boost::optional<Types::IO::ChannelType>& preferredChannelType);

    Types::Identifiers::ServerApplicationID veltraneID;
    bool downloadsRequireConfirmation = false;
    // A Types::Configuration::OperatingSystemType.
    std::int32_t operatingSystemType = 0;
    boost::optional<Types::IO::ChannelType> preferredChannelType;
    // The server's product version, such as "7.7.0".
    std::string softwareVersionText;
    boost::optional<std::int32_t> udpPort;
    Types::Network::UploadDownloadLimits uploadDownloadLimits;
    // A secret: lets the client log in again without its password.
    boost::optional<Types::Identifiers::ConnectionID> connectionID;
    bool isAdministrator = false;
    bool isReadOnly = false;
    // The shares the user may address; "/" alone for a user locked to a
    // home folder.
    std::vector<std::string> mountPointNames;
    Types::Identifiers::SessionID sessionID;
};

// No client of this system sends it; the server answers it.
struct VerifySessionRequest : MessageHeader {
    Types::Identifiers::SessionID sessionID;
};

struct VerifySessionResponse : MessageHeader {
    // A secret.
    std::string connectionCookie;
};

// The last request of a session; both directions carry the header only.
struct CloseControllerRequest : MessageHeader {};
struct CloseControllerResponse : MessageHeader {};

std::string WriteAuthenticationRequest(const AuthenticationRequest& request);
std::unique_ptr<AuthenticationRequest> ReadAuthenticationRequest(const tinyxml2::XMLElement* message);
std::string WriteAuthenticationResponse(const AuthenticationResponse& response);
std::unique_ptr<AuthenticationResponse> ReadAuthenticationResponse(const tinyxml2::XMLElement* message);

std::string WriteVerifySessionRequest(const VerifySessionRequest& request);
std::unique_ptr<VerifySessionRequest> ReadVerifySessionRequest(const tinyxml2::XMLElement* message);
std::string WriteVerifySessionResponse(const VerifySessionResponse& response);
std::unique_ptr<VerifySessionResponse> ReadVerifySessionResponse(const tinyxml2::XMLElement* message);

std::string WriteCloseControllerRequest(const CloseControllerRequest& request);
std::unique_ptr<CloseControllerRequest> ReadCloseControllerRequest(const tinyxml2::XMLElement* message);
std::string WriteCloseControllerResponse(const CloseControllerResponse& response);
std::unique_ptr<CloseControllerResponse> ReadCloseControllerResponse(const tinyxml2::XMLElement* message);

} // namespace Veltrane::Core::Common::Rpc::Protocol::Control
