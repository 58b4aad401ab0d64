/*
 * Remembers a port for each address and counts on from the last one given.
 */
#include "core/server/udp_port_allocator.h"

namespace Veltrane::Core::Server {

std::int32_t UdpPortAllocator::GetPortForAddress(const std::string& address)
{
    // Held across look-up and insertion, so two callers with the same new address get one port.
    Pal::Threading::LockGuard lock(mutex_);
    const auto found = ports_.find(address);
    if (found != ports_.end())
        return found->second;
    const std::int32_t port = lastPort_ ? *lastPort_ + 1 : FirstPort;
    lastPort_ = port;
    ports_.emplace(address, port);
    return port;
}

} // namespace Veltrane::Core::Server
