#pragma once

#include <cstddef>
#include <cstdint>

struct sockaddr;

namespace Udt {

// IPv4 and IPv6 socket addresses as the transport passes them around; the IP
// version is the address family (AF_INET, anything else meaning IPv6).
namespace UdtAddress {

// The bytes of a socket address of the version: sockaddr_in or sockaddr_in6.
std::size_t Length(int ipVersion);

// Equal ports and address bytes; family, flow information and scope are not compared.
bool Equal(const sockaddr* a, const sockaddr* b, int ipVersion);

// Copies the address bytes, as stored (network order), into the words'
// memory: 4 bytes into ip[0] for IPv4 (ip[1..3] untouched), else 16 bytes.
void ToWords(const sockaddr* address, std::uint32_t ip[4], int ipVersion);

// The reverse copy into the address bytes only; family and port stay.
void FromWords(sockaddr* address, const std::uint32_t ip[4], int ipVersion);

} // namespace UdtAddress

} // namespace Udt
