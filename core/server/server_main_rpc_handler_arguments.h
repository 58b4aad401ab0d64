#pragma once

#include "core/common/user/user_account_data.h"
#include "core/types/identifiers.h"

#include <string>

#include <tinyxml2.h>

namespace Veltrane::Core::Server {

// What every request handler is given: references valid for one call.
struct ServerMainRpcHandlerArguments {
    const Types::Identifiers::SessionID& sessionID;
    // The request's message element name.
    const std::string& requestName;
    // The message element, below "request" below "data".
    const tinyxml2::XMLElement& request;
    // The user's account as the host holds it for this very request.
    const Common::User::UserAccountData& userAccountData;
    // "host:port" of the session's control connection, server side and
    // client side; the client side goes to the user report.
    const std::string& localEndPointAddress;
    const std::string& remoteEndPointAddress;
};

} // namespace Veltrane::Core::Server
