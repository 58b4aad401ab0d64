#pragma once

#include <string>

namespace Veltrane::Applications::ServerHost {

// The host of a client's "host:port" (or "[host]:port"); a text without a
// port is the host itself.
std::string HostOfRemoteAddress(const std::string& remoteAddress);

} // namespace Veltrane::Applications::ServerHost
