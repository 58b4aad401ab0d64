/*
 * Runs Select on real loopback sockets to check that it returns whether something was ready and
 * narrows the passed sets in place.
 */
#include "pal/network/socket_select.h"

#include "pal/network/socket.h"

#include "network_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace Pal::Network;

TEST(SocketSelect, TimeOutLeavesTheSetsAlone)
{
    Socket listener = NetworkTest::ListenOnLoopback();
    SocketSet readSet{&listener};
    // With a timeout of 0 Select returns at once, and its false goes with a set that still holds
    // the idle listener.
    EXPECT_FALSE(NetworkUtilities::Select(&readSet, nullptr, nullptr, 0));
    EXPECT_EQ(readSet.size(), 1u);
}

TEST(SocketSelect, KeepsOnlyTheReadySockets)
{
    Socket listener = NetworkTest::ListenOnLoopback();
    Socket idle = NetworkTest::ListenOnLoopback();
    Socket client;
    client.Connect("127.0.0.1", listener.GetLocalEndpoint().GetPort(), 5);

    // The pending connection makes listener readable, while nobody has connected to idle, so
    // Select has to drop idle.
    SocketSet readSet{&listener, &idle};
    SocketSet writeSet{&client};
    SocketSet emptySet;
    EXPECT_TRUE(NetworkUtilities::Select(&readSet, &writeSet, &emptySet, 5));
    EXPECT_EQ(readSet, SocketSet{&listener});
    EXPECT_EQ(writeSet, SocketSet{&client});

    // Sockets without a descriptor take no part and stay.
    Socket unopened;
    SocketSet mixed{&unopened, &idle};
    SocketSet ready{&listener};
    EXPECT_TRUE(NetworkUtilities::Select(&ready, nullptr, &mixed, 5));
    EXPECT_EQ(mixed, SocketSet{&unopened});
}

} // namespace
