/*
 * Turns a socket address into four words and hashes and compares records by them; records that
 * Equals accepts share a key, since both methods look at word 0 alone for IPv4.
 */
#include "udt/peer_info.h"

#include "udt/address.h"

#include <netinet/in.h>

#include <cstring>

namespace Udt {

void UdtPeerInfo::ConvertAddress(const sockaddr* address, std::int32_t family, std::uint32_t words[4])
{
    words[0] = words[1] = words[2] = words[3] = 0;
    UdtAddress::ToWords(address, words, family);
}

std::int32_t UdtPeerInfo::GetKey() const
{
    if (family == AF_INET)
        return static_cast<std::int32_t>(address[0]);
    // The unsigned sum wraps and ignores word order, so different addresses can share a key;
    // Equals tells them apart.
    return static_cast<std::int32_t>(address[0] + address[1] + address[2] + address[3]);
}

bool UdtPeerInfo::Equals(const UdtPeerInfo& other) const
{
    if (family != other.family)
        return false;
    if (family == AF_INET)
        return address[0] == other.address[0];
    return std::memcmp(address, other.address, sizeof(address)) == 0;
}

} // namespace Udt
