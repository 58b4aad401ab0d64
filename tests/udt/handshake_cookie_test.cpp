/*
 * Checks the handshake cookie against known MD5 words for an IPv4 and an IPv6 address, then checks
 * that changing any one input changes it. The helpers turn text addresses into socket structures
 * and fixed bytes into a comparable word. Every cookie is computed from a secret the test builds
 * itself, so the results are repeatable.
 */
#include "udt/handshake_cookie.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <numeric>

namespace {

using Udt::MakeHandshakeCookie;

struct Secret {
    std::uint8_t bytes[16];
    // Fills the secret with 0, 1, ... 15; the expected digest words below hold only for these
    // bytes.
    Secret() { std::iota(bytes, bytes + sizeof(bytes), std::uint8_t{0}); }
};

sockaddr_in Ipv4(const char* host, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, host, &address.sin_addr);
    return address;
}

sockaddr_in6 Ipv6(const char* host, int port)
{
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET6, host, &address.sin6_addr);
    return address;
}

std::uint32_t Word(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    const std::uint8_t bytes[4] = {b0, b1, b2, b3};
    std::uint32_t word = 0;
    // Copying keeps the digest's byte order in memory, so the comparison does not depend on the
    // host's endianness.
    std::memcpy(&word, bytes, sizeof(word));
    return word;
}

std::uint32_t CookieOf(const sockaddr_in& address, std::int64_t minute, const Secret& secret = Secret())
{
    return MakeHandshakeCookie(
        secret.bytes, sizeof(secret.bytes), reinterpret_cast<const sockaddr*>(&address), AF_INET, minute);
}

// The first word of MD5("<secret as hex>:<host>:<port>:<minute>").
TEST(HandshakeCookie, IsTheDigestOfSecretAddressAndMinute)
{
    EXPECT_EQ(CookieOf(Ipv4("127.0.0.1", 9000), 5), Word(0xe6, 0x97, 0xab, 0x29));
    const Secret secret;
    const sockaddr_in6 address = Ipv6("::1", 9000);
    EXPECT_EQ(MakeHandshakeCookie(
                  secret.bytes, sizeof(secret.bytes), reinterpret_cast<const sockaddr*>(&address), AF_INET6, 5),
        Word(0x25, 0x74, 0x32, 0x88));
}

TEST(HandshakeCookie, ChangesWithEachInput)
{
    const std::uint32_t base = CookieOf(Ipv4("127.0.0.1", 9000), 5);
    // Equal inputs must agree first, or the inequalities below would prove nothing.
    EXPECT_EQ(CookieOf(Ipv4("127.0.0.1", 9000), 5), base);
    EXPECT_NE(CookieOf(Ipv4("127.0.0.1", 9000), 6), base);
    EXPECT_NE(CookieOf(Ipv4("127.0.0.1", 9001), 5), base);
    EXPECT_NE(CookieOf(Ipv4("127.0.0.2", 9000), 5), base);
    Secret other;
    // Turns the last byte from 15 into 14, so a cookie that ignored the end of the secret would
    // fail.
    other.bytes[15] ^= 1;
    EXPECT_NE(CookieOf(Ipv4("127.0.0.1", 9000), 5, other), base);
}

} // namespace
