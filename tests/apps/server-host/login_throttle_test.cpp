#include "apps/server-host/login_throttle.h"

#include "apps/server-host/remote_address.h"

#include <gtest/gtest.h>

namespace ServerHostTest {
namespace {

using namespace Veltrane::Applications::ServerHost;
using Clock = LoginThrottle::Clock;
using std::chrono::seconds;

TEST(LoginThrottle, RefusesForLongerWithEachFailureAfterTheThird)
{
    LoginThrottle throttle;
    const Clock::time_point start{};
    const seconds expected[] = {seconds(0), seconds(0), seconds(1), seconds(2), seconds(4), seconds(8),
                                seconds(16), seconds(32), seconds(60), seconds(60)};
    for (int failure = 0; failure < 10; ++failure) {
        const Clock::time_point now = start + seconds(100 * failure);
        throttle.RecordFailure("alice", "10.0.0.1:5000", now);
        EXPECT_EQ(expected[failure], throttle.Delay("alice", "10.0.0.1:6000", now)) << "after failure " << failure + 1;
        if (expected[failure] > seconds(0)) {
            EXPECT_EQ(seconds(0), throttle.Delay("alice", "10.0.0.1:6000", now + expected[failure]));
        }
    }
}

TEST(LoginThrottle, CountsEachUserAndHostApartAndForgets)
{
    LoginThrottle throttle;
    const Clock::time_point now{};
    for (int failure = 0; failure < 3; ++failure)
        throttle.RecordFailure("Alice", "10.0.0.1:5000", now);
    EXPECT_GT(throttle.Delay("alice", "10.0.0.1:1", now), seconds(0)) << "names without regard to case";
    EXPECT_EQ(seconds(0), throttle.Delay("alice", "10.0.0.2:5000", now));
    EXPECT_EQ(seconds(0), throttle.Delay("bob", "10.0.0.1:5000", now));

    throttle.RecordSuccess("alice", "10.0.0.1:7");
    EXPECT_EQ(seconds(0), throttle.Delay("alice", "10.0.0.1:5000", now));
    EXPECT_EQ(0u, throttle.Count());

    // Failures far apart never add up.
    for (int failure = 0; failure < 5; ++failure)
        throttle.RecordFailure("bob", "10.0.0.1:5000", now + std::chrono::minutes(16 * failure));
    EXPECT_EQ(seconds(0), throttle.Delay("bob", "10.0.0.1:5000", now + std::chrono::minutes(64)));
}

TEST(LoginThrottle, KeepsABoundedNumberOfPairs)
{
    LoginThrottle throttle;
    const Clock::time_point now{};
    for (int user = 0; user < 10100; ++user)
        throttle.RecordFailure("user" + std::to_string(user), "10.0.0.1:1", now + seconds(user));
    EXPECT_LE(throttle.Count(), 10000u);
}

// A guesser who tries name after name from one address is slowed as that
// address, and the pairs already backed off stay so.
TEST(LoginThrottle, AFloodOfNamesFromOneAddressSlowsThatAddress)
{
    LoginThrottle throttle;
    const Clock::time_point start{};
    for (int failure = 0; failure < 3; ++failure)
        throttle.RecordFailure("alice", "10.0.0.9:5000", start);
    int recorded = 0;
    for (int user = 0; user < 10100; ++user) {
        // As the host does: a refused login is not tried, so not recorded.
        const Clock::time_point now = start + std::chrono::milliseconds(user);
        if (throttle.Delay("user" + std::to_string(user), "10.0.0.9:5001", now) == Clock::duration::zero()) {
            throttle.RecordFailure("user" + std::to_string(user), "10.0.0.9:5001", now);
            ++recorded;
        }
    }
    EXPECT_LT(recorded, 100) << "most of the flood was refused";
    const Clock::time_point after = start + std::chrono::milliseconds(10100);
    EXPECT_GT(throttle.Delay("alice", "10.0.0.9:1", after), seconds(0));
    EXPECT_GT(throttle.Delay("someone else", "10.0.0.9:1", after), seconds(0));
    EXPECT_EQ(seconds(0), throttle.Delay("alice", "10.0.0.8:1", after)) << "another address";
    EXPECT_LE(throttle.Delay("someone else", "10.0.0.9:1", after), seconds(60));
    // Fifteen minutes later the address is forgotten, as a pair is.
    EXPECT_EQ(seconds(0), throttle.Delay("someone else", "10.0.0.9:1", after + std::chrono::minutes(16)));
}

TEST(LoginThrottle, AnAddressHasMoreFreeFailuresThanAPair)
{
    LoginThrottle throttle;
    const Clock::time_point now{};
    // Two failures each of several users behind one address: no pair is
    // backed off, and the address not yet.
    for (int user = 0; user < 4; ++user) {
        for (int failure = 0; failure < 2; ++failure)
            throttle.RecordFailure("user" + std::to_string(user), "10.0.0.9:1", now);
    }
    EXPECT_EQ(seconds(0), throttle.Delay("user0", "10.0.0.9:1", now));
    EXPECT_EQ(seconds(0), throttle.Delay("user9", "10.0.0.9:1", now));
    throttle.RecordFailure("user4", "10.0.0.9:1", now);
    throttle.RecordFailure("user4", "10.0.0.9:1", now);
    EXPECT_EQ(seconds(1), throttle.Delay("user9", "10.0.0.9:1", now)) << "the tenth failure of the address";
    // A success clears its pair, not the address: one known account does
    // not let an address go on guessing others.
    throttle.RecordSuccess("user0", "10.0.0.9:1");
    EXPECT_EQ(seconds(1), throttle.Delay("user9", "10.0.0.9:1", now));
}

// The pairs that a flood from many addresses adds, one failure each, make
// room among themselves: the pair it floods past keeps its back-off.
TEST(LoginThrottle, AFloodFromManyAddressesEvictsNoPairThatIsBackedOff)
{
    LoginThrottle throttle;
    const Clock::time_point start{};
    for (int failure = 0; failure < 3; ++failure)
        throttle.RecordFailure("alice", "10.0.0.9:5000", start);
    for (int user = 0; user < 10100; ++user) {
        const std::string address = "10.1." + std::to_string(user / 256) + "." + std::to_string(user % 256) + ":1";
        throttle.RecordFailure("user" + std::to_string(user), address, start + std::chrono::microseconds(user + 1));
    }
    EXPECT_LE(throttle.Count(), 10000u);
    EXPECT_GT(throttle.Delay("alice", "10.0.0.9:1", start + std::chrono::milliseconds(500)), seconds(0));
}

TEST(RemoteAddress, GivesTheHostOfAnEndPoint)
{
    EXPECT_EQ("127.0.0.1", HostOfRemoteAddress("127.0.0.1:30303"));
    EXPECT_EQ("::1", HostOfRemoteAddress("[::1]:30303"));
    EXPECT_EQ("host", HostOfRemoteAddress("host"));
    EXPECT_EQ("", HostOfRemoteAddress(""));
}

} // namespace
} // namespace ServerHostTest
