#pragma once

#include "pal/network/network_interface.h"

#include <cstdint>
#include <string>
#include <vector>

// Name and address services. IPv4 addresses are unsigned 32-bit values in
// network byte order throughout.
namespace Pal::Network::NetworkUtilities {

// Every IPv4 address of the host, in the resolver's order (an address may
// repeat, once per socket type). False when there is none. Throws "Invalid
// hostname" for an empty host.
bool LookupIpv4HostByName(const std::string& host, std::vector<std::uint32_t>* addresses);

// The host's name; 0 gives "INADDR_ANY" and 255.255.255.255
// "INADDR_BROADCAST" without asking the resolver. False when the address
// has no name.
bool LookupHostByAddress(std::uint32_t address, std::string* name);
// A text that is not an IPv4 address is its own name.
bool LookupHostByAddress(const std::string& address, std::string* name);

std::string Ipv4AddressToText(std::uint32_t address);
// Accepts what inet_aton accepts, shortened forms such as "10.1" included.
bool TryParseIpv4Address(const std::string& text, std::uint32_t* address);
// Throws "Failed to convert address for " and the text.
std::uint32_t ParseIpv4Address(const std::string& text);
// The traditional address class, 1 (A) to 5 (E).
int GetAddressClass(std::uint32_t address);

// The IPv4 interfaces that are up, sorted by name. Throws "getifaddrs(): "
// and the system's text.
std::vector<NetworkInterface> GetInterfaces();

// The text of the calling thread's current errno.
std::string LastErrorText();

} // namespace Pal::Network::NetworkUtilities
