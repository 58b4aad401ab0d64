/*
 * Checks that a socket address counts as valid only once it holds an IPv4 address with a port
 * other than zero, and that clearing it makes it invalid again.
 */
#include "pal/network/socket_address.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

using Pal::Network::SocketAddress;

TEST(SocketAddress, IsValidOnlyForIpv4WithPort)
{
    SocketAddress address;
    EXPECT_FALSE(address.IsValid());
    // The size of sockaddr_in, reported even while the address is empty.
    EXPECT_EQ(address.GetLength(), 16);

    sockaddr_in value = {};
    value.sin_family = AF_INET;
    value.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.Set(value);
    // Family and address are set, but the port is still 0.
    EXPECT_FALSE(address.IsValid());

    value.sin_port = htons(30303);
    address.Set(value);
    EXPECT_TRUE(address.IsValid());
    EXPECT_EQ(reinterpret_cast<const sockaddr_in*>(address.Get())->sin_port, htons(30303));

    address.Clear();
    EXPECT_FALSE(address.IsValid());
}

} // namespace
