/*
 * Runs the host lookup functions on names and addresses with known answers: loopback, the any and
 * broadcast addresses, and reserved ones that do not resolve. IPv4 addresses travel as 32-bit
 * numbers in network byte order, which a small helper builds for the comparisons. Several output
 * arguments start with stale values, so the checks show whether a call replaced or cleared them.
 * Further tests cover parsing, address classes, the interface list and error text.
 */
#include "pal/network/host_lookup.h"

#include "network_test_support.h"
#include "support/failure_text.h"
#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>

namespace {

namespace Utilities = Pal::Network::NetworkUtilities;
using TestSupport::FailureOf;

std::uint32_t Address(const char* text)
{
    return inet_addr(text);
}

TEST(HostLookup, ResolvesLocalhostToLoopback)
{
    std::vector<std::uint32_t> addresses{1, 2};
    ASSERT_TRUE(Utilities::LookupIpv4HostByName("localhost", &addresses));
    // A host may list several addresses for localhost, so the loopback address may stand anywhere
    // in the result.
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), Address("127.0.0.1")), addresses.end());

    EXPECT_TRUE(Utilities::LookupIpv4HostByName("127.0.0.1", &addresses));
    EXPECT_EQ(addresses.front(), Address("127.0.0.1"));
}

TEST(HostLookup, NameLookupFailures)
{
    std::vector<std::uint32_t> addresses{1};
    // An empty name throws, yet the list is cleared first, so the caller never sees the old entry.
    EXPECT_EQ(FailureOf([&] { Utilities::LookupIpv4HostByName("", &addresses); }), "Invalid hostname");
    EXPECT_TRUE(addresses.empty());
    EXPECT_EQ(FailureOf([] { Utilities::LookupIpv4HostByName("localhost", nullptr); }), "Null pointer: addresses");
    // The top-level name "invalid" is reserved and never resolves. An unknown name is an ordinary
    // failure, reported as false and an empty list instead of an exception.
    addresses = {1};
    EXPECT_FALSE(Utilities::LookupIpv4HostByName("no-such-host.invalid", &addresses));
    EXPECT_TRUE(addresses.empty());
}

TEST(HostLookup, ReverseLookup)
{
    std::string name = "stale";
    // All zeros and all ones get fixed names. Both numbers read the same in either byte order, so
    // no conversion is needed.
    EXPECT_TRUE(Utilities::LookupHostByAddress(0u, &name));
    EXPECT_EQ(name, "INADDR_ANY");
    EXPECT_TRUE(Utilities::LookupHostByAddress(0xFFFFFFFFu, &name));
    EXPECT_EQ(name, "INADDR_BROADCAST");

    EXPECT_TRUE(Utilities::LookupHostByAddress(Address("127.0.0.1"), &name));
    EXPECT_FALSE(name.empty());

    // A documentation address has no reverse name.
    TestSupport::TraceCapture traces(Pal::Diagnostics::TraceLevel::Detail);
    EXPECT_FALSE(Utilities::LookupHostByAddress(Address("198.51.100.7"), &name));
    // The variable still held the loopback name, so an empty string here shows that a failed
    // lookup clears it.
    EXPECT_EQ(name, "");
    EXPECT_TRUE(NetworkTest::Traced(traces, "getnameinfo(198.51.100.7)"));
}

TEST(HostLookup, ReverseLookupOfTextThatIsNoAddressIsTheText)
{
    std::string name;
    EXPECT_TRUE(Utilities::LookupHostByAddress(std::string("server.example"), &name));
    EXPECT_EQ(name, "server.example");
    EXPECT_TRUE(Utilities::LookupHostByAddress(std::string("0.0.0.0"), &name));
    EXPECT_EQ(name, "INADDR_ANY");
}

TEST(HostLookup, ParsesAndPrintsIpv4Addresses)
{
    struct Case {
        std::string text;
        bool valid;
        std::string printed;
    };
    const Case cases[] = {
        {"127.0.0.1", true, "127.0.0.1"}, {"10.1", true, "10.0.0.1"},  {"0x7f.1", true, "127.0.0.1"},
        {"300.1.1.1", false, "0.0.0.0"},  {"", false, "0.0.0.0"},      {"host", false, "0.0.0.0"},
    };
    for (const Case& c : cases) {
        std::uint32_t address = 99;
        EXPECT_EQ(Utilities::TryParseIpv4Address(c.text, &address), c.valid) << c.text;
        EXPECT_EQ(Utilities::Ipv4AddressToText(address), c.printed) << c.text;
    }
    EXPECT_EQ(Utilities::ParseIpv4Address("192.168.0.1"), Address("192.168.0.1"));
    EXPECT_EQ(FailureOf([] { Utilities::ParseIpv4Address("1.2.3.4.5"); }), "Failed to convert address for 1.2.3.4.5");
}

TEST(HostLookup, AddressClassComesFromTheFirstByte)
{
    struct Case {
        const char* address;
        int addressClass;
    };
    // The cases sit at the edges of the ranges: first byte 127 is still class 1, 191 still 2, 224
    // to 239 are 4, and 240 begins 5.
    const Case cases[] = {{"10.0.0.1", 1},  {"127.255.0.1", 1}, {"172.16.0.1", 2},     {"191.1.1.1", 2},
                          {"192.0.2.1", 3}, {"224.0.0.1", 4},   {"239.1.1.1", 4},      {"240.0.0.1", 5},
                          {"255.255.255.255", 5}};
    for (const Case& c : cases)
        EXPECT_EQ(Utilities::GetAddressClass(Address(c.address)), c.addressClass) << c.address;
}

TEST(HostLookup, InterfacesIncludeTheLoopbackAndAreSortedByName)
{
    const auto interfaces = Utilities::GetInterfaces();
    ASSERT_FALSE(interfaces.empty());
    EXPECT_TRUE(std::is_sorted(interfaces.begin(), interfaces.end(),
                               [](const auto& a, const auto& b) { return a.GetName() < b.GetName(); }));
    auto loopback = std::find_if(interfaces.begin(), interfaces.end(),
                                 [](const auto& record) { return record.GetAddress() == "127.0.0.1"; });
    ASSERT_NE(loopback, interfaces.end());
    EXPECT_EQ(loopback->GetKind(), 4);
    EXPECT_TRUE(loopback->GetHardwareAddress().empty());
    EXPECT_EQ(loopback->GetIpv4Address(), Address("127.0.0.1"));
    for (const auto& record : interfaces) {
        // The loopback has no hardware address; an interface that has one must give exactly six
        // bytes.
        const auto size = record.GetHardwareAddress().size();
        EXPECT_TRUE(size == 0 || size == 6) << record.GetName();
    }
}

TEST(HostLookup, LastErrorTextIsTheSystemText)
{
    // The function reads errno, so nothing that could change it may run between this line and the
    // call.
    errno = ECONNREFUSED;
    EXPECT_EQ(Utilities::LastErrorText(), "Connection refused");
}

} // namespace
