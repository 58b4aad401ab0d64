#pragma once

#include "core/common/user/user_account_data.h"
#include "core/types/identifiers.h"

#include <boost/optional.hpp>

#include <string>
#include <vector>

namespace Veltrane::Core::Server::Session {

// What a session reading its first request asks of the server: the two ways
// to log in and the session check. A refused login throws "Cannot validate
// user.".
class IInitialAuthenticationCallbacksForRpc {
public:
    virtual ~IInitialAuthenticationCallbacksForRpc() = default;

    // Fills the account and the share names the user may see; the host may
    // give a connection ID. The remote address is the client's "host:port".
    virtual void AuthenticateUser(const Types::Identifiers::ServerApplicationID& serverApplicationID,
                                  const boost::optional<Types::Identifiers::ClientApplicationID>& clientApplicationID,
                                  const std::string& userName, const std::string& password,
                                  Common::User::UserAccountData& account,
                                  boost::optional<Types::Identifiers::ConnectionID>& connectionID,
                                  std::vector<std::string>& shareNames, const std::string& remoteAddress) = 0;
    virtual void AuthenticateUserAlternate(const Types::Identifiers::ServerApplicationID& serverApplicationID,
                                           const Types::Identifiers::ClientApplicationID& clientApplicationID,
                                           const std::string& userName,
                                           const Types::Identifiers::ConnectionID& connectionID,
                                           Common::User::UserAccountData& account,
                                           std::vector<std::string>& shareNames,
                                           const std::string& remoteAddress) = 0;
    // "Session not found: " and the ID unless the session exists.
    virtual void VerifySession(const Types::Identifiers::SessionID& sessionID) = 0;
};

} // namespace Veltrane::Core::Server::Session
