#pragma once

#include <cstdint>

struct sockaddr;

namespace Udt {

// What the transport remembers about one peer address between connections:
// the round-trip time and bandwidth it had measured, so that the next
// connection to the same address does not start from nothing.
struct UdtPeerInfo {
    std::int32_t family = 0;         // AF_INET or AF_INET6
    std::uint32_t address[4] = {};   // address bytes as in the sockaddr; IPv4 in word 0, words 1-3 zero
    std::int64_t rtt = 0;            // microseconds
    std::int32_t bandwidth = 0;      // packets per second

    // Fills the four address words from a sockaddr_in (family AF_INET) or
    // sockaddr_in6 (any other family), bytes unchanged.
    static void ConvertAddress(const sockaddr* address, std::int32_t family, std::uint32_t words[4]);

    // The hash key, which the cache takes as unsigned.
    std::int32_t GetKey() const;

    // Same family and same address (IPv4 compares word 0 only).
    bool Equals(const UdtPeerInfo& other) const;
};

} // namespace Udt
