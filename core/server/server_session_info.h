#pragma once

#include "core/common/rpc/version.h"

#include <cstdint>
#include <string>

namespace Veltrane::Core::Server::Session {

// Who a session's client is, as its login said.
struct ServerSessionInfo {
    // As the client sent it.
    std::string userName;
    // 5.2 when the client sent none.
    Common::Rpc::MajorMinorVersion softwareVersion;
    // 3 is an administrative client: an administrator's, and never written
    // to the user report.
    std::int32_t clientType = 0;
    bool isAdministrator = false;
    bool isReadOnly = false;
};

} // namespace Veltrane::Core::Server::Session
