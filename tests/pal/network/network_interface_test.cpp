/*
 * Checks the record of one network interface, whose setters do more than store: a name can also
 * set the kind, an address loses its prefix length, and hardware address text is parsed into
 * bytes.
 */
#include "pal/network/network_interface.h"

#include "network_test_support.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

namespace {

using Pal::Network::NetworkInterface;
using TestSupport::FailureOf;

TEST(NetworkInterface, KindFollowsTheNamePrefix)
{
    struct Case {
        std::string name;
        int kind;
    };
    // Only the start of the name counts, so xlo0 is no loopback, and "l" is too short to match.
    // Names that match nothing keep the kind set before, here 3.
    const Case cases[] = {
        {"lo", 4}, {"lo0", 4}, {"eth0", 2}, {"en1", 2}, {"enp0s3", 2}, {"ib0", 3}, {"bridge0", 3}, {"xlo0", 3}, {"l", 3},
    };
    for (const Case& c : cases) {
        NetworkInterface record;
        record.SetKind(3);
        record.SetName(c.name);
        EXPECT_EQ(record.GetKind(), c.kind) << c.name;
        EXPECT_EQ(record.GetName(), c.name);
    }
    NetworkInterface fresh;
    fresh.SetName("bridge0");
    // Kind 2 is what a new record starts with, since bridge0 does not change it.
    EXPECT_EQ(fresh.GetKind(), 2);
}

TEST(NetworkInterface, AddressDropsThePrefixLength)
{
    NetworkInterface record;
    // The leading space goes as well as the /24.
    record.SetAddress(" 10.0.0.1/24");
    EXPECT_EQ(record.GetAddress(), "10.0.0.1");
    record.SetAddress("192.168.1.2");
    EXPECT_EQ(record.GetAddress(), "192.168.1.2");
    record.SetAddress("");
    EXPECT_EQ(record.GetAddress(), "");
}

TEST(NetworkInterface, HardwareAddressTextRoundTrips)
{
    NetworkInterface record;
    EXPECT_EQ(record.GetHardwareAddressText(), "");
    record.SetHardwareAddress({0x0a, 0x00, 0x27, 0xff, 0x01, 0xb2});
    EXPECT_EQ(record.GetHardwareAddressText(), "0A:00:27:FF:01:B2");

    NetworkInterface parsed;
    // Lower case, a single digit and a trailing colon are all accepted: "1" is read as 01, and the
    // last colon adds no seventh byte.
    parsed.SetHardwareAddressText("0A:00:27:ff:1:B2:");
    EXPECT_EQ(parsed.GetHardwareAddress(), record.GetHardwareAddress());

    // Parsed bytes are added to those already held: six and one make seven.
    parsed.SetHardwareAddressText("7");
    EXPECT_EQ(parsed.GetHardwareAddress().size(), 7u);
    EXPECT_EQ(parsed.GetHardwareAddress().back(), 7);

    // 0A is valid by itself, but the bad part after it rejects the whole text, so the count stays
    // at seven.
    EXPECT_EQ(FailureOf([&] { parsed.SetHardwareAddressText("0A:zz"); }), "Invalid hardware address: 0A:zz");
    EXPECT_EQ(parsed.GetHardwareAddress().size(), 7u);
}

} // namespace
