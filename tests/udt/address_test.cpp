/*
 * Checks that UdtAddress compares socket addresses by port and address, and carries an address
 * through an array of 32-bit words and back, for IPv4 and IPv6. The family passed with each
 * generic pointer tells the call which layout lies behind it. The round trips are judged with
 * Equal, so they rely on what the first test establishes.
 */
#include "udt/address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

sockaddr_in V4(const char* address, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

sockaddr_in6 V6(const char* address, int port, std::uint32_t scope = 0, std::uint32_t flow = 0)
{
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<std::uint16_t>(port));
    a.sin6_scope_id = scope;
    a.sin6_flowinfo = flow;
    inet_pton(AF_INET6, address, &a.sin6_addr);
    return a;
}

// The pointer is good only as long as its argument: a temporary lasts through the call it is
// passed to, so don't store the result.
const sockaddr* Raw(const sockaddr_in& a) { return reinterpret_cast<const sockaddr*>(&a); }
const sockaddr* Raw(const sockaddr_in6& a) { return reinterpret_cast<const sockaddr*>(&a); }

TEST(UdtAddress, EqualComparesPortAndAddressOnly)
{
    const auto a = V4("10.1.2.3", 5001);
    EXPECT_TRUE(Udt::UdtAddress::Equal(Raw(a), Raw(V4("10.1.2.3", 5001)), AF_INET));
    EXPECT_FALSE(Udt::UdtAddress::Equal(Raw(a), Raw(V4("10.1.2.3", 5002)), AF_INET));
    EXPECT_FALSE(Udt::UdtAddress::Equal(Raw(a), Raw(V4("10.1.2.4", 5001)), AF_INET));

    const auto b = V6("fe80::1", 9000, 1, 0);
    // Scope 1 against 7 and flow 0 against 3 must not matter.
    EXPECT_TRUE(Udt::UdtAddress::Equal(Raw(b), Raw(V6("fe80::1", 9000, 7, 3)), AF_INET6));
    EXPECT_FALSE(Udt::UdtAddress::Equal(Raw(b), Raw(V6("fe80::2", 9000)), AF_INET6));
    EXPECT_FALSE(Udt::UdtAddress::Equal(Raw(b), Raw(V6("fe80::1", 9001)), AF_INET6));
}

TEST(UdtAddress, WordsCarryTheAddressBytesUnchanged)
{
    const auto v4 = V4("192.168.0.7", 1);
    // An IPv4 address fills one word; the nonzero markers after it would reveal a wider write.
    std::uint32_t ip[4] = {0, 11, 22, 33};
    Udt::UdtAddress::ToWords(Raw(v4), ip, AF_INET);
    EXPECT_EQ(std::memcmp(&ip[0], &v4.sin_addr, 4), 0);
    EXPECT_EQ(ip[1], 11u); // the other words stay as they were
    EXPECT_EQ(ip[3], 33u);

    auto target = V4("0.0.0.0", 4242);
    Udt::UdtAddress::FromWords(reinterpret_cast<sockaddr*>(&target), ip, AF_INET);
    EXPECT_TRUE(Udt::UdtAddress::Equal(Raw(target), Raw(V4("192.168.0.7", 4242)), AF_INET));
    EXPECT_EQ(target.sin_family, AF_INET);

    const auto v6 = V6("2001:db8::42", 1);
    std::uint32_t ip6[4] = {};
    Udt::UdtAddress::ToWords(Raw(v6), ip6, AF_INET6);
    // Port 77 differs from the source's 1, so the final comparison also proves that FromWords
    // leaves the target's port alone.
    auto target6 = V6("::", 77);
    Udt::UdtAddress::FromWords(reinterpret_cast<sockaddr*>(&target6), ip6, AF_INET6);
    EXPECT_TRUE(Udt::UdtAddress::Equal(Raw(target6), Raw(V6("2001:db8::42", 77)), AF_INET6));
}

} // namespace
