#pragma once

#include "core/types/identifiers.h"

#include <string>

namespace Veltrane::Core::Server::Session {

// The login events sessions report. None of them fails: a failed report is
// traced and dropped.
class IUserReportLoggingForRpc {
public:
    virtual ~IUserReportLoggingForRpc() = default;

    virtual void ReportLoginSuccess(const std::string& userName, const Types::Identifiers::SessionID& sessionID,
                                    const std::string& remoteAddress) = 0;
    virtual void ReportLoginFailure(const std::string& userName, const std::string& remoteAddress,
                                    const std::string& reason) = 0;
    virtual void ReportLoginDone(const std::string& userName, const Types::Identifiers::SessionID& sessionID,
                                 const std::string& remoteAddress) = 0;
};

} // namespace Veltrane::Core::Server::Session
