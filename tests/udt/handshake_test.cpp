/*
 * Checks that a handshake record survives being written to a buffer and read back, and that a
 * packet carries it in network byte order. Most tests start from one sample record, serialize it
 * and compare the fields or the raw bytes. Serialize and Deserialize work on host-order words; the
 * packet does the byte swapping between them.
 */
#include "udt/address.h"
#include "udt/handshake.h"
#include "udt/packet.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Udt::UdtHandshake;
using Udt::UdtHandshakeRequestType;
using Udt::UdtSocketType;

// The fields hold differing values, so two swapped fields would show up. The cookie has its top
// bit set, which checks that a negative value survives.
UdtHandshake Sample()
{
    UdtHandshake record;
    record.version = 4;
    record.socketType = UdtSocketType::Stream;
    record.initialSequence = 0x12345678;
    record.mss = 1500;
    record.flowWindow = 8192;
    record.requestType = UdtHandshakeRequestType::Response;
    record.socketId = 0x2A;
    record.cookie = static_cast<std::int32_t>(0xDEADBEEF);
    return record;
}

TEST(UdtHandshake, RefusesShortBuffers)
{
    // One byte short of the 48 a record takes. A refusal must leave both the length and the record
    // as they were.
    char buffer[47] = {};
    std::int32_t length = 47;
    EXPECT_FALSE(Sample().Serialize(buffer, length));
    EXPECT_EQ(length, 47);
    UdtHandshake record;
    EXPECT_FALSE(record.Deserialize(buffer, 47));
    EXPECT_EQ(record.version, 0);
}

TEST(UdtHandshake, SerializesToFortyEightBytesWhateverTheBuffer)
{
    std::vector<char> buffer(1456);
    std::int32_t length = 1456;
    ASSERT_TRUE(Sample().Serialize(buffer.data(), length));
    // The length goes in as the buffer's capacity, 1456, and comes out as the bytes written.
    EXPECT_EQ(length, 48);

    UdtHandshake back;
    ASSERT_TRUE(back.Deserialize(buffer.data(), 1456));
    EXPECT_EQ(back.version, 4);
    EXPECT_EQ(back.socketType, UdtSocketType::Stream);
    EXPECT_EQ(back.initialSequence, 0x12345678);
    EXPECT_EQ(back.mss, 1500);
    EXPECT_EQ(back.flowWindow, 8192);
    EXPECT_EQ(back.requestType, UdtHandshakeRequestType::Response);
    EXPECT_EQ(back.socketId, 0x2A);
    EXPECT_EQ(back.cookie, static_cast<std::int32_t>(0xDEADBEEF));
}

TEST(UdtHandshake, TravelsAsTwelveBigEndianWordsAndRestoresThePeerAddress)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    inet_pton(AF_INET, "10.20.30.40", &peer.sin_addr);
    UdtHandshake record = Sample();
    record.requestType = UdtHandshakeRequestType::Rejected;
    Udt::UdtAddress::ToWords(reinterpret_cast<const sockaddr*>(&peer), record.peerIp, AF_INET);

    alignas(4) char content[48];
    std::int32_t length = sizeof content;
    ASSERT_TRUE(record.Serialize(content, length));
    Udt::UdtPacket packet;
    packet.Pack(Udt::UdtPacketType::Handshake, nullptr, content, length);
    packet.ToNetworkOrder();
    // Looks at the caller's own buffer, because the packet swaps the words in place.
    const auto* wire = reinterpret_cast<const std::uint8_t*>(content);
    // The first eight words, up to the cookie: 1500 is 0x05DC, 8192 is 0x2000 and Rejected is
    // 1002, or 0x03EA. The four address words are checked by the round trip below.
    const std::uint8_t expected[32] = {
        0, 0, 0, 4, 0, 0, 0, 1, 0x12, 0x34, 0x56, 0x78, 0, 0, 0x05, 0xDC,
        0, 0, 0x20, 0, 0, 0, 0x03, 0xEA, 0, 0, 0, 0x2A, 0xDE, 0xAD, 0xBE, 0xEF,
    };
    EXPECT_EQ(std::vector<std::uint8_t>(wire, wire + 32), std::vector<std::uint8_t>(expected, expected + 32));
    EXPECT_EQ(packet.GetHeader()[0], htonl(0x80000000u));

    // The receiving side converts back and reads the same address.
    packet.ToHostOrder();
    UdtHandshake received;
    ASSERT_TRUE(received.Deserialize(content, packet.GetLength()));
    sockaddr_in seen{};
    seen.sin_family = AF_INET;
    Udt::UdtAddress::FromWords(reinterpret_cast<sockaddr*>(&seen), received.peerIp, AF_INET);
    EXPECT_EQ(std::memcmp(&seen.sin_addr, &peer.sin_addr, 4), 0);
    EXPECT_EQ(received.requestType, UdtHandshakeRequestType::Rejected);
}

TEST(UdtHandshake, AnyRequestTypeValueSurvives)
{
    UdtHandshake record;
    // A cast value must come back unchanged, so reading does not limit the request type to a known
    // set.
    record.requestType = static_cast<UdtHandshakeRequestType>(-77);
    char buffer[48];
    std::int32_t length = 48;
    ASSERT_TRUE(record.Serialize(buffer, length));
    UdtHandshake back;
    ASSERT_TRUE(back.Deserialize(buffer, length));
    EXPECT_EQ(static_cast<std::int32_t>(back.requestType), -77);
}

} // namespace
