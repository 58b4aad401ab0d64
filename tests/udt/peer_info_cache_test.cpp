/*
 * Exercises the cache that remembers round-trip time and bandwidth by peer address. Update stores
 * a record or refreshes the one with the same family and address; Lookup takes a probe that names
 * the address and fills in the stored values on a hit. The tests cover the comparison of
 * addresses, the capacity of one less than the size given, eviction in order of the last update,
 * and keys that are negative or shared. PeerAt and Ipv6 build the records, and Has asks for
 * presence alone.
 */
#include "udt/peer_info_cache.h"

#include "pal/diagnostics/exception.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using Udt::UdtPeerInfo;
using Udt::UdtPeerInfoCache;

namespace {

UdtPeerInfo PeerAt(const std::string& text, std::int64_t rtt = 0, std::int32_t bandwidth = 0)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(9000);
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function returning
    // void. A mistyped address is reported with its text and the helper carries on.
    EXPECT_EQ(inet_pton(AF_INET, text.c_str(), &address.sin_addr), 1) << text;
    UdtPeerInfo info;
    info.family = AF_INET;
    UdtPeerInfo::ConvertAddress(reinterpret_cast<const sockaddr*>(&address), AF_INET, info.address);
    info.rtt = rtt;
    info.bandwidth = bandwidth;
    return info;
}

// The words go into the record as given, without any byte-order conversion, which lets a test
// choose them to steer the key.
UdtPeerInfo Ipv6(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3, std::int64_t rtt = 0)
{
    UdtPeerInfo info;
    info.family = AF_INET6;
    info.address[0] = w0;
    info.address[1] = w1;
    info.address[2] = w2;
    info.address[3] = w3;
    info.rtt = rtt;
    return info;
}

// The n-th of the distinct addresses 10.0.x.y.
std::string NthAddress(int n)
{
    // For example, n = 300 gives 10.0.1.44. The addresses stay distinct and valid up to n = 65535.
    return "10.0." + std::to_string(n / 256) + "." + std::to_string(n % 256);
}

// The probe is taken by value, so what Lookup writes into it on a hit is thrown away.
bool Has(const UdtPeerInfoCache& cache, UdtPeerInfo probe)
{
    return cache.Lookup(probe);
}

} // namespace

TEST(UdtPeerInfoTest, ConvertAddressCopiesTheAddressBytesUnchanged)
{
    const UdtPeerInfo v4 = PeerAt("192.168.1.7");
    const unsigned char expected4[4] = {192, 168, 1, 7};
    EXPECT_EQ(std::memcmp(v4.address, expected4, 4), 0);
    EXPECT_EQ(v4.address[1], 0u);
    EXPECT_EQ(v4.address[3], 0u);

    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    ASSERT_EQ(inet_pton(AF_INET6, "2001:db8::1", &address.sin6_addr), 1);
    // Filled with nines beforehand, so a word that ConvertAddress failed to write would show up.
    std::uint32_t words[4] = {9, 9, 9, 9};
    UdtPeerInfo::ConvertAddress(reinterpret_cast<const sockaddr*>(&address), AF_INET6, words);
    EXPECT_EQ(std::memcmp(words, &address.sin6_addr, 16), 0);
}

TEST(UdtPeerInfoTest, EqualityNeedsTheSameFamilyAndAddress)
{
    struct Case {
        UdtPeerInfo a;
        UdtPeerInfo b;
        bool equal;
    };
    // An IPv4 address occupies the first word alone, so a stray value in a later word must not
    // make two records differ. The same words under another family must, and rtt and bandwidth do
    // not count at all.
    UdtPeerInfo v4WithStrayWords = PeerAt("10.1.2.3");
    v4WithStrayWords.address[2] = 77;
    UdtPeerInfo v6Family = PeerAt("10.1.2.3");
    v6Family.family = AF_INET6;
    const Case cases[] = {
        {PeerAt("10.1.2.3", 5, 6), PeerAt("10.1.2.3", 7, 8), true},
        {PeerAt("10.1.2.3"), PeerAt("10.1.2.4"), false},
        {PeerAt("10.1.2.3"), v4WithStrayWords, true},
        {PeerAt("10.1.2.3"), v6Family, false},
        {Ipv6(1, 2, 3, 4), Ipv6(1, 2, 3, 4), true},
        {Ipv6(1, 2, 3, 4), Ipv6(4, 3, 2, 1), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a.Equals(c.b), c.equal) << c.a.address[0] << " vs " << c.b.address[0];
}

TEST(UdtPeerInfoCacheTest, LookupInAnEmptyCacheLeavesTheRecordUnchanged)
{
    UdtPeerInfoCache cache(1024);
    UdtPeerInfo probe = PeerAt("10.0.0.1", 123, 456);
    EXPECT_FALSE(cache.Lookup(probe));
    // A miss must not clear the probe: a caller can put its defaults there before asking.
    EXPECT_EQ(probe.rtt, 123);
    EXPECT_EQ(probe.bandwidth, 456);
}

TEST(UdtPeerInfoCacheTest, LookupAfterUpdateYieldsTheStoredValues)
{
    UdtPeerInfoCache cache(1024);
    cache.Update(PeerAt("10.0.0.1", 25000, 9000));
    cache.Update(PeerAt("10.0.0.1", 30000, 8000));
    // The second update replaced the first record instead of adding another, so the probe below
    // gets the newer pair.
    EXPECT_EQ(cache.Count(), 1);

    UdtPeerInfo probe = PeerAt("10.0.0.1");
    ASSERT_TRUE(cache.Lookup(probe));
    EXPECT_EQ(probe.rtt, 30000);
    EXPECT_EQ(probe.bandwidth, 8000);
    EXPECT_FALSE(Has(cache, PeerAt("10.0.0.2")));
}

TEST(UdtPeerInfoCacheTest, HoldsOneEntryLessThanItsMaximumAndEvictsTheOldestStore)
{
    UdtPeerInfoCache cache(1024);
    for (int i = 0; i < 1024; ++i)
        cache.Update(PeerAt(NthAddress(i), i));
    // 1024 distinct addresses went in and 1023 fit, so storing the last one pushed out number 0.
    EXPECT_EQ(cache.Count(), 1023);
    EXPECT_FALSE(Has(cache, PeerAt(NthAddress(0))));
    EXPECT_TRUE(Has(cache, PeerAt(NthAddress(1))));
    EXPECT_TRUE(Has(cache, PeerAt(NthAddress(1023))));
}

TEST(UdtPeerInfoCacheTest, OnlyUpdatesChangeTheRecencyOrder)
{
    UdtPeerInfoCache cache(4); // holds 3
    cache.Update(PeerAt("10.0.0.1"));
    cache.Update(PeerAt("10.0.0.2"));
    cache.Update(PeerAt("10.0.0.3"));

    // A lookup of the oldest does not save it.
    EXPECT_TRUE(Has(cache, PeerAt("10.0.0.1")));
    cache.Update(PeerAt("10.0.0.4"));
    EXPECT_FALSE(Has(cache, PeerAt("10.0.0.1")));

    // Refreshing the oldest by an update does: the next oldest goes instead.
    cache.Update(PeerAt("10.0.0.2", 99));
    // The order from oldest to newest is now .3, .4, .2; storing .5 evicts .3 and leaves .4, .2,
    // .5.
    cache.Update(PeerAt("10.0.0.5"));
    EXPECT_TRUE(Has(cache, PeerAt("10.0.0.2")));
    EXPECT_FALSE(Has(cache, PeerAt("10.0.0.3")));
    EXPECT_EQ(cache.Count(), 3);
}

TEST(UdtPeerInfoCacheTest, AddressesWithANegativeKeyAreCachedLikeAnyOther)
{
    // On a little-endian host the last byte of an IPv4 address is the
    // key's top byte: from 128 on, the key is negative.
    const UdtPeerInfo highLastByte = PeerAt("10.0.0.200", 1, 2);
    const UdtPeerInfo negativeSum = Ipv6(0x80000000u, 0, 0, 1, 3);
    // Asserted first because the test proves nothing unless the key is negative. In C++ the
    // remainder of a negative number is not positive, so such a key cannot serve directly as an
    // index.
    ASSERT_LT(negativeSum.GetKey(), 0);

    UdtPeerInfoCache cache(4); // holds 3
    cache.Update(highLastByte);
    cache.Update(negativeSum);
    UdtPeerInfo probe = PeerAt("10.0.0.200");
    ASSERT_TRUE(cache.Lookup(probe));
    EXPECT_EQ(probe.rtt, 1);
    EXPECT_EQ(probe.bandwidth, 2);
    probe = Ipv6(0x80000000u, 0, 0, 1);
    ASSERT_TRUE(cache.Lookup(probe));
    EXPECT_EQ(probe.rtt, 3);

    // Refreshed in place, and evicted in turn when the oldest.
    cache.Update(PeerAt("10.0.0.200", 5, 6));
    // Still two: the refresh has to find the record under its negative key, not store it a second
    // time.
    EXPECT_EQ(cache.Count(), 2);
    cache.Update(PeerAt("10.0.0.255"));
    cache.Update(PeerAt("10.0.0.254"));
    EXPECT_EQ(cache.Count(), 3);
    // Refreshing .200 left the IPv6 record the oldest. Storing .255 filled the third place, and
    // .254 then evicted it.
    EXPECT_FALSE(Has(cache, Ipv6(0x80000000u, 0, 0, 1)));
    probe = PeerAt("10.0.0.200");
    ASSERT_TRUE(cache.Lookup(probe));
    EXPECT_EQ(probe.rtt, 5);
}

TEST(UdtPeerInfoCacheTest, Ipv6AddressesSharingABucketAreToldApart)
{
    UdtPeerInfoCache cache(16);
    const UdtPeerInfo a = Ipv6(1, 2, 3, 4, 111);
    const UdtPeerInfo b = Ipv6(4, 3, 2, 1, 222);
    // The same words in reverse give the same key, so only a comparison of the whole address can
    // tell the two apart.
    ASSERT_EQ(a.GetKey(), b.GetKey());
    cache.Update(a);
    cache.Update(b);
    EXPECT_EQ(cache.Count(), 2);

    UdtPeerInfo probe = Ipv6(1, 2, 3, 4);
    ASSERT_TRUE(cache.Lookup(probe));
    EXPECT_EQ(probe.rtt, 111);
    probe = Ipv6(4, 3, 2, 1);
    ASSERT_TRUE(cache.Lookup(probe));
    EXPECT_EQ(probe.rtt, 222);
    // The same four words in an order that was never stored must miss.
    EXPECT_FALSE(Has(cache, Ipv6(2, 1, 4, 3)));
}

TEST(UdtPeerInfoCacheTest, RefusesASizeWithoutRoom)
{
    // A size of 0 is refused at construction, before any Update or Lookup can run on a cache that
    // holds nothing.
    EXPECT_THROW(UdtPeerInfoCache{0}, Pal::RuntimeException);
}
