#include "apps/server-host/remote_address.h"

namespace Veltrane::Applications::ServerHost {

std::string HostOfRemoteAddress(const std::string& remoteAddress)
{
    const std::size_t colon = remoteAddress.rfind(':');
    if (colon == std::string::npos)
        return remoteAddress;
    std::string host = remoteAddress.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return host;
}

} // namespace Veltrane::Applications::ServerHost
