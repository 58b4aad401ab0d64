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

TEST(RemoteAddress, GivesTheHostOfAnEndPoint)
{
    EXPECT_EQ("127.0.0.1", HostOfRemoteAddress("127.0.0.1:30303"));
    EXPECT_EQ("::1", HostOfRemoteAddress("[::1]:30303"));
    EXPECT_EQ("host", HostOfRemoteAddress("host"));
    EXPECT_EQ("", HostOfRemoteAddress(""));
}

} // namespace
} // namespace ServerHostTest
