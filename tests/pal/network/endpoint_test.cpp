/*
 * Checks that an endpoint keeps its host and port as given, joins them as host:port text, and
 * refuses a negative port at construction.
 */
#include "pal/network/endpoint.h"

#include "network_test_support.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

namespace {

using Pal::Network::Endpoint;
using TestSupport::FailureOf;

TEST(Endpoint, PrintsHostAndPortOrNothingWithoutHost)
{
    struct Case {
        std::string host;
        int port;
        std::string text;
    };
    // The host alone decides whether there is text: port 0 still prints, and an empty host prints
    // nothing. 70000 is past the 16-bit range and is kept unchanged.
    const Case cases[] = {
        {"10.0.0.5", 30303, "10.0.0.5:30303"},
        {"localhost", 0, "localhost:0"},
        {"", 30303, ""},
        {"example.org", 70000, "example.org:70000"},
    };
    for (const Case& c : cases) {
        const Endpoint endpoint(c.host, c.port);
        EXPECT_EQ(endpoint.ToString(), c.text) << c.host;
        EXPECT_EQ(endpoint.GetHost(), c.host);
        EXPECT_EQ(endpoint.GetPort(), c.port);
    }
    EXPECT_EQ(Endpoint().ToString(), "");
}

TEST(Endpoint, RefusesNegativePort)
{
    EXPECT_EQ(FailureOf([] { Endpoint("localhost", -1); }), "Port numbers cannot be negative.");
}

} // namespace
