#pragma once

#include "core/types/identifiers.h"

#include <boost/optional.hpp>

#include <string>

namespace Veltrane::Applications::DornavellCopy {

// Whom the transfer client logs in as, and where. The password and the
// connection ID are secrets: never print or trace them.
struct ServerCredentials {
    void Reset() { *this = ServerCredentials(); }

    std::string userName;
    std::string hostName;
    std::string password;
    boost::optional<Core::Types::Identifiers::ConnectionID> connectionID;
};

} // namespace Veltrane::Applications::DornavellCopy
