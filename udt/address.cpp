/*
 * Handles both address layouts through one interface, branching on the version argument. The
 * family field inside the address is not consulted, so the caller must pass the version that
 * matches the memory behind the pointer; otherwise bytes past a sockaddr_in could be read or
 * written.
 */
#include "udt/address.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace Udt {

namespace UdtAddress {

std::size_t Length(int ipVersion)
{
    return ipVersion == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

bool Equal(const sockaddr* a, const sockaddr* b, int ipVersion)
{
    // Comparing fields rather than whole structures keeps the padding in sin_zero out of the
    // result.
    if (ipVersion == AF_INET) {
        const auto* a4 = reinterpret_cast<const sockaddr_in*>(a);
        const auto* b4 = reinterpret_cast<const sockaddr_in*>(b);
        // Both ports are stored in network order, so equality needs no byte swap.
        return a4->sin_port == b4->sin_port
            && std::memcmp(&a4->sin_addr, &b4->sin_addr, sizeof a4->sin_addr) == 0;
    }
    const auto* a6 = reinterpret_cast<const sockaddr_in6*>(a);
    const auto* b6 = reinterpret_cast<const sockaddr_in6*>(b);
    return a6->sin6_port == b6->sin6_port
        && std::memcmp(&a6->sin6_addr, &b6->sin6_addr, sizeof a6->sin6_addr) == 0;
}

void ToWords(const sockaddr* address, std::uint32_t ip[4], int ipVersion)
{
    if (ipVersion == AF_INET)
        std::memcpy(ip, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
    else
        std::memcpy(ip, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
}

void FromWords(sockaddr* address, const std::uint32_t ip[4], int ipVersion)
{
    if (ipVersion == AF_INET)
        std::memcpy(&reinterpret_cast<sockaddr_in*>(address)->sin_addr, ip, 4);
    else
        std::memcpy(&reinterpret_cast<sockaddr_in6*>(address)->sin6_addr, ip, 16);
}

} // namespace UdtAddress

} // namespace Udt
