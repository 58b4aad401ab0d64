/*
 * Wraps the C library's resolver and interface calls. Addresses keep network byte order from the
 * socket structures to the caller, so code that needs single octets reads them by position in
 * memory instead of shifting. The text forms of the lookups parse first and pass the number on.
 * Lists allocated by the C library are handed to a unique_ptr with the matching deleter, which
 * frees them on return and when a container throws.
 */
#include "pal/network/host_lookup.h"

#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/system/system_info.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>

namespace Pal::Network::NetworkUtilities {

namespace {

// All bits are set, so the value is the same in either byte order and compares directly with an
// address in network order.
constexpr std::uint32_t BroadcastAddress = 0xFFFFFFFFu;
constexpr std::size_t EthernetAddressLength = 6;

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

struct IfAddrsDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

// The hardware address of the first link-level entry with this name; none
// for the loopback, whose link-level address is all zeros.
std::vector<std::uint8_t> FindHardwareAddress(const ifaddrs* list, const std::string& name)
{
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // The system lists an interface once per address, so its hardware address sits in an entry
        // of its own, matched by name. An entry may have no address at all, hence the null test
        // before the family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET || name != entry->ifa_name)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        // Ends the search instead of moving on: the first link-level entry with the name decides,
        // even when it yields nothing.
        if (link->sll_halen != EthernetAddressLength || link->sll_hatype == ARPHRD_LOOPBACK)
            return {};
        return std::vector<std::uint8_t>(link->sll_addr, link->sll_addr + EthernetAddressLength);
    }
    return {};
}

} // namespace

bool LookupIpv4HostByName(const std::string& host, std::vector<std::uint32_t>* addresses)
{
    Pal::ThrowIfNull(addresses, "addresses");
    addresses->clear();
    if (host.empty())
        Pal::ThrowRuntimeException("Invalid hostname");

    addrinfo hints = {};
    // Only the family is restricted. The socket type stays open, which is why one address can come
    // back several times; the loop below keeps the repeats.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);

    for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addr == nullptr || entry->ai_addr->sa_family != AF_INET)
            continue;
        addresses->push_back(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
    }
    return !addresses->empty();
}

bool LookupHostByAddress(std::uint32_t address, std::string* name)
{
    Pal::ThrowIfNull(name, "name");
    name->clear();
    if (address == BroadcastAddress) {
        *name = "INADDR_BROADCAST";
        return true;
    }
    if (address == 0) {
        *name = "INADDR_ANY";
        return true;
    }

    sockaddr_in socketAddress = {};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_addr.s_addr = address;
    char host[256] = {};
    // NI_NAMEREQD makes the call fail for an address without a name; otherwise it would succeed
    // and give the address back as digits.
    const int result = getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), sizeof(socketAddress), host,
                                   sizeof(host), nullptr, 0, NI_NAMEREQD);
    if (result != 0) {
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Detail))
            Pal::Diagnostics::Trace(
                Pal::Diagnostics::TraceLevel::Detail, "getnameinfo(" + Ipv4AddressToText(address) + ")");
        return false;
    }
    *name = host;
    return true;
}

bool LookupHostByAddress(const std::string& address, std::string* name)
{
    Pal::ThrowIfNull(name, "name");
    std::uint32_t parsed = 0;
    if (TryParseIpv4Address(address, &parsed))
        return LookupHostByAddress(parsed, name);
    *name = address;
    return true;
}

std::string Ipv4AddressToText(std::uint32_t address)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address);
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
}

bool TryParseIpv4Address(const std::string& text, std::uint32_t* address)
{
    Pal::ThrowIfNull(address, "address");
    *address = 0;
    in_addr parsed = {};
    if (text.empty() || inet_aton(text.c_str(), &parsed) == 0)
        return false;
    *address = parsed.s_addr;
    return true;
}

std::uint32_t ParseIpv4Address(const std::string& text)
{
    std::uint32_t address = 0;
    if (!TryParseIpv4Address(text, &address)) {
        auto message = Pal::MessageStream();
        message << "Failed to convert address for " << text;
        Pal::ThrowRuntimeException(message);
    }
    return address;
}

int GetAddressClass(std::uint32_t address)
{
    const std::uint8_t first = reinterpret_cast<const std::uint8_t*>(&address)[0];
    if (first <= 127)
        return 1;
    if (first <= 191)
        return 2;
    if (first <= 223)
        return 3;
    if (first <= 239)
        return 4;
    return 5;
}

std::vector<NetworkInterface> GetInterfaces()
{
    ifaddrs* found = nullptr;
    if (getifaddrs(&found) < 0) {
        auto message = Pal::MessageStream();
        message << "getifaddrs(): " << LastErrorText();
        Pal::ThrowRuntimeException(message);
    }
    std::unique_ptr<ifaddrs, IfAddrsDeleter> list(found);

    std::vector<NetworkInterface> interfaces;
    // Makes one record per IPv4 address, so an interface with two addresses appears twice under
    // the same name.
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        if ((entry->ifa_flags & IFF_UP) == 0 || entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const std::uint32_t address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        NetworkInterface record;
        record.SetName(entry->ifa_name);
        record.SetAddress(Ipv4AddressToText(address));
        record.SetIpv4Address(address);
        interfaces.push_back(record);
    }
    // Searches the whole list again for each record, so it does not matter whether link-level
    // entries come before or after the IPv4 ones.
    for (NetworkInterface& record : interfaces)
        record.SetHardwareAddress(FindHardwareAddress(list.get(), record.GetName()));

    // std::sort is not stable, so records that share a name may end up in any order among
    // themselves.
    std::sort(interfaces.begin(), interfaces.end(),
              [](const NetworkInterface& a, const NetworkInterface& b) { return a.GetName() < b.GetName(); });
    return interfaces;
}

std::string LastErrorText()
{
    return Pal::System::LastErrorText();
}

} // namespace Pal::Network::NetworkUtilities
