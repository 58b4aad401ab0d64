/*
 * Pins down how a UdtPacket looks on the wire and who owns its payload. Two helpers stand in for
 * the socket: Wire flattens the packet's two I/O vectors into the bytes a send would emit, and
 * Receive scatters raw bytes into a packet as a receive would. The expected datagrams are spelled
 * out with Word and Concat, byte by byte, so the checks do not lean on the host's own byte order.
 * A packet is in network order only between ToNetworkOrder and ToHostOrder; its getters are meant
 * for host order.
 */
#include "udt/packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Udt::UdtPacket;
using Udt::UdtPacketType;
using Bytes = std::vector<std::uint8_t>;

// What a socket send of the packet puts on the wire, and the packet's words
// afterwards (as the channel leaves them).
Bytes Wire(UdtPacket& packet)
{
    // The bytes have to be collected between the two conversions. For a control packet the payload
    // words come out big-endian too, while a data payload is left as it is.
    packet.ToNetworkOrder();
    Bytes bytes;
    const iovec* vector = packet.GetVector();
    // Vector 0 is the 16-byte header and vector 1 the payload; a packet of length 0 adds nothing
    // from the second.
    for (int i = 0; i < 2; ++i) {
        const auto* data = static_cast<const std::uint8_t*>(vector[i].iov_base);
        bytes.insert(bytes.end(), data, data + vector[i].iov_len);
    }
    packet.ToHostOrder();
    return bytes;
}

// A socket receive of the bytes into a packet whose payload is the buffer.
void Receive(const Bytes& bytes, UdtPacket& packet, char* buffer, std::int32_t capacity)
{
    packet.SetPayload(buffer, false);
    // SetLength also sets vector[1].iov_len, so the full capacity goes in first to bound the copy
    // below, and the true length replaces it afterwards.
    packet.SetLength(capacity);
    iovec* vector = packet.GetVector();
    const std::size_t header = std::min<std::size_t>(bytes.size(), 16);
    std::memcpy(vector[0].iov_base, bytes.data(), header);
    // Bytes beyond the capacity are cut off, as a datagram socket does with a datagram too long
    // for its buffer.
    const std::size_t rest = std::min<std::size_t>(bytes.size() - header, vector[1].iov_len);
    std::memcpy(vector[1].iov_base, bytes.data() + header, rest);
    // The length counts the payload alone: 25 bytes on the wire give 16 + 9 - 16 = 9. A datagram
    // shorter than a header gives a negative length, for example 10 + 0 - 16 = -6.
    packet.SetLength(static_cast<std::int32_t>(header + rest) - 16);
    // This comes last because it depends on what was just filled in: the header's top bit decides
    // whether the payload is converted, and the length how many whole words of it.
    packet.ToHostOrder();
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Shifting instead of copying memory puts the high byte first on any host: 0x01020304 becomes 01
// 02 03 04.
Bytes Word(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

TEST(UdtPacket, StartsEmpty)
{
    UdtPacket packet;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(packet.GetHeader()[i], 0u);
    EXPECT_EQ(packet.GetPayload(), nullptr);
    EXPECT_EQ(packet.GetLength(), 0);
    EXPECT_FALSE(packet.OwnsPayload());
    // The header vector points into the packet itself, so a receive can write through it from the
    // start; this is also why moving a packet needs care.
    EXPECT_EQ(packet.GetVector()[0].iov_base, packet.GetHeader());
    EXPECT_EQ(packet.GetVector()[0].iov_len, 16u);
}

TEST(UdtPacket, DataPacketGoesOutBigEndianWithItsPayloadUnchanged)
{
    char payload[] = {0x61, 0x62, 0x63, 0x64};
    UdtPacket packet;
    packet.SetSequenceNumber(0x01020304);
    packet.SetMessageWord(0xE0000005); // solo, in order, message 5
    packet.SetTimestamp(0x0A0B0C0D);
    packet.SetDestinationId(0x11223344);
    // The array lives on the stack, so the packet must borrow it: with true it would try to free
    // it.
    packet.SetPayload(payload, false);
    packet.SetLength(4);

    EXPECT_EQ(Wire(packet), Concat({Word(0x01020304), Word(0xE0000005), Word(0x0A0B0C0D), Word(0x11223344),
                                    {0x61, 0x62, 0x63, 0x64}}));
    EXPECT_EQ(packet.GetSequenceNumber(), 0x01020304); // host order again after sending
    EXPECT_EQ(std::memcmp(payload, "abcd", 4), 0);
    EXPECT_FALSE(packet.IsControl());
    // 0xE0000005 starts with the bits 111: the top two are the boundary, 3, the third is the
    // in-order flag, and the remaining 29 hold the number 5.
    EXPECT_EQ(packet.GetMessageBoundary(), 3);
    EXPECT_TRUE(packet.GetInOrderFlag());
    EXPECT_EQ(packet.GetMessageNumber(), 5);
}

TEST(UdtPacket, PackBuildsEveryControlType)
{
    // The rows share these words, so a send that left them swapped would spoil the rows after it
    // as well as the last check.
    std::int32_t words[6] = {1, 2, 3, 4, 5, 6};
    const std::int32_t info = 0x1234;
    // In the expected bytes the first word is 0x8000 followed by the type, so type 2 gives
    // 0x80020000. The info goes into the second word, except for the user-defined type, where it
    // fills the low half of the first: 0x1234 gives 0xFFFF1234. Rows that send no payload of their
    // own still carry one zero word, and KeepAlive does so even when it is given info and words.
    const struct {
        UdtPacketType type;
        const std::int32_t* info;
        void* payload;
        std::int32_t size;
        Bytes wire;
    } cases[] = {
        {UdtPacketType::Handshake, nullptr, words, 8, Concat({Word(0x80000000), Word(0), Word(0), Word(0), Word(1), Word(2)})},
        {UdtPacketType::KeepAlive, &info, words, 8, Concat({Word(0x80010000), Word(0), Word(0), Word(0), Word(0)})},
        {UdtPacketType::Ack, &info, words, 24,
         Concat({Word(0x80020000), Word(0x1234), Word(0), Word(0), Word(1), Word(2), Word(3), Word(4), Word(5), Word(6)})},
        {UdtPacketType::Ack, nullptr, words, 4, Concat({Word(0x80020000), Word(0), Word(0), Word(0), Word(1)})},
        {UdtPacketType::LossReport, nullptr, words, 8, Concat({Word(0x80030000), Word(0), Word(0), Word(0), Word(1), Word(2)})},
        {UdtPacketType::CongestionWarning, nullptr, nullptr, 0, Concat({Word(0x80040000), Word(0), Word(0), Word(0), Word(0)})},
        {UdtPacketType::Shutdown, nullptr, nullptr, 0, Concat({Word(0x80050000), Word(0), Word(0), Word(0), Word(0)})},
        {UdtPacketType::AckOfAck, &info, nullptr, 0, Concat({Word(0x80060000), Word(0x1234), Word(0), Word(0), Word(0)})},
        {UdtPacketType::MessageDropRequest, &info, words, 8,
         Concat({Word(0x80070000), Word(0x1234), Word(0), Word(0), Word(1), Word(2)})},
        {UdtPacketType::PeerError, &info, nullptr, 0, Concat({Word(0x80080000), Word(0x1234), Word(0), Word(0), Word(0)})},
        {UdtPacketType::UserDefined, &info, words, 4, Concat({Word(0xFFFF1234), Word(0), Word(0), Word(0), Word(1)})},
        {UdtPacketType::UserDefined, nullptr, nullptr, 0, Concat({Word(0xFFFF0000), Word(0), Word(0), Word(0), Word(0)})},
    };
    for (const auto& c : cases) {
        UdtPacket packet;
        packet.Pack(c.type, c.info, c.payload, c.size);
        EXPECT_TRUE(packet.IsControl());
        EXPECT_EQ(packet.GetType(), c.type);
        // Pack borrows the caller's words, and the zero word it supplies itself does not count as
        // owned either.
        EXPECT_FALSE(packet.OwnsPayload());
        EXPECT_EQ(Wire(packet), c.wire) << "type " << static_cast<int>(c.type);
    }
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(words[i], i + 1); // the caller's words are back in host order
}

// Type 9 still reaches the first word, but the 99 set beforehand survives and no zero word is
// added, so the length stays 0.
TEST(UdtPacket, PackOfAnUnknownTypeSetsOnlyTheFirstWord)
{
    UdtPacket packet;
    packet.SetMessageWord(99);
    packet.Pack(static_cast<UdtPacketType>(9));
    EXPECT_EQ(packet.GetHeader()[0], 0x80090000u);
    EXPECT_EQ(packet.GetMessageWord(), 99u);
    EXPECT_EQ(packet.GetLength(), 0);
}

TEST(UdtPacket, UserDefinedTypeCarriesItsExtendedType)
{
    const std::int32_t extended = 5;
    UdtPacket packet;
    packet.Pack(UdtPacketType::UserDefined, &extended);
    EXPECT_TRUE(packet.IsControl());
    EXPECT_EQ(packet.GetType(), UdtPacketType::UserDefined);
    EXPECT_EQ(packet.GetExtendedType(), 5);
    // No payload was passed, so the 4 bytes are the zero word that Pack adds.
    EXPECT_EQ(packet.GetLength(), 4);
}

TEST(UdtPacket, ReceivedControlPacketDecodesToHostOrder)
{
    const Bytes wire = Concat({Word(0x80020000), Word(77), Word(0), Word(9), Word(1000), Word(20000), Word(300), Word(8190)});
    alignas(4) char buffer[64];
    UdtPacket packet;
    Receive(wire, packet, buffer, sizeof buffer);
    EXPECT_EQ(packet.GetType(), UdtPacketType::Ack);
    EXPECT_EQ(packet.GetAckSequenceNumber(), 77);
    EXPECT_EQ(packet.GetDestinationId(), 9);
    // 32 bytes less the 16 of the header leave four words, so the valid indexes are 0 to 3; others
    // yield 0 instead of reading past the payload.
    ASSERT_EQ(packet.GetControlWordCount(), 4);
    EXPECT_EQ(packet.GetControlWord(0), 1000u);
    EXPECT_EQ(packet.GetControlWord(3), 8190u);
    EXPECT_EQ(packet.GetControlWord(4), 0u); // outside the payload
    EXPECT_EQ(packet.GetControlWord(-1), 0u);
}

TEST(UdtPacket, ReceivedDataPayloadStaysRaw)
{
    const Bytes wire = Concat({Word(0x00000010), Word(0x80000001), Word(0), Word(3), {1, 2, 3, 4, 5}});
    char buffer[32];
    UdtPacket packet;
    Receive(wire, packet, buffer, sizeof buffer);
    EXPECT_FALSE(packet.IsControl());
    EXPECT_EQ(packet.GetSequenceNumber(), 16);
    // 0x80000001 starts with the bits 100: boundary 2, in-order flag clear.
    EXPECT_EQ(packet.GetMessageBoundary(), 2);
    EXPECT_FALSE(packet.GetInOrderFlag());
    EXPECT_EQ(packet.GetLength(), 5);
    EXPECT_EQ(Bytes(buffer, buffer + 5), (Bytes{1, 2, 3, 4, 5}));
}

TEST(UdtPacket, ControlWordsConvertOnAnyAlignment)
{
    char storage[16] = {};
    // Starting one byte in means the payload words need not lie on a 4-byte boundary. The capacity
    // of 12 passed below stays within the 15 bytes that remain.
    char* odd = storage + 1;
    const Bytes wire = Concat({Word(0x80030000), Word(0), Word(0), Word(0), Word(0x80000005), Word(9), {0xAB}});
    UdtPacket packet;
    Receive(wire, packet, odd, 12);
    EXPECT_EQ(packet.GetLength(), 9);
    EXPECT_EQ(packet.GetControlWordCount(), 2);
    EXPECT_EQ(packet.GetControlWord(0), 0x80000005u);
    EXPECT_EQ(packet.GetControlWord(1), 9u);
    EXPECT_EQ(static_cast<std::uint8_t>(odd[8]), 0xAB); // a trailing partial word is left alone
}

TEST(UdtPacket, MovedPacketSendsItsOwnHeader)
{
    UdtPacket source;
    source.Pack(UdtPacketType::KeepAlive);
    source.SetDestinationId(12);
    UdtPacket target(std::move(source));
    // A plain member-by-member move would leave this vector pointing at the source's header, and
    // the target would send someone else's words.
    EXPECT_EQ(target.GetVector()[0].iov_base, target.GetHeader());
    EXPECT_EQ(target.GetDestinationId(), 12);
    EXPECT_EQ(Wire(target), Concat({Word(0x80010000), Word(0), Word(0), Word(12), Word(0)}));
    EXPECT_NE(target.GetPayload(), nullptr);
    EXPECT_EQ(source.GetPayload(), nullptr);

    UdtPacket assigned;
    // Move assignment has to repoint the header vector just as the move constructor does.
    assigned = std::move(target);
    EXPECT_EQ(assigned.GetVector()[1].iov_len, 4u);
    EXPECT_EQ(Wire(assigned), Concat({Word(0x80010000), Word(0), Word(0), Word(12), Word(0)}));
}

TEST(UdtPacket, OwnershipMovesAndClonesCopy)
{
    // Allocated with new[] because the packet takes it over and has to release it as an array.
    auto* owned = new char[3]{'x', 'y', 'z'};
    UdtPacket packet;
    packet.SetSequenceNumber(5);
    packet.SetPayload(owned, true);
    packet.SetLength(3);

    UdtPacket clone = packet.Clone();
    EXPECT_TRUE(clone.OwnsPayload());
    EXPECT_NE(clone.GetPayload(), owned);
    EXPECT_EQ(clone.GetLength(), 3);
    EXPECT_EQ(clone.GetSequenceNumber(), 5);
    EXPECT_EQ(std::memcmp(clone.GetPayload(), "xyz", 3), 0);

    UdtPacket moved(std::move(packet));
    EXPECT_TRUE(moved.OwnsPayload());
    EXPECT_EQ(moved.GetPayload(), owned);
    // The source gives up ownership with the move; if both kept it, the array would be freed
    // twice.
    EXPECT_FALSE(packet.OwnsPayload());

    char borrowed[2] = {'a', 'b'};
    moved.SetPayload(borrowed, false); // frees the owned array (a leak check would catch it)
    // SetPayload leaves the length alone: it is still 3 although the new buffer holds 2 bytes, so
    // a caller must set the length before sending.
    EXPECT_EQ(moved.GetLength(), 3);
    EXPECT_FALSE(moved.OwnsPayload());
}

TEST(UdtPacket, NegativeLengthSendsNoPayload)
{
    UdtPacket packet;
    packet.SetLength(-1);
    // The vector's length is unsigned, so an unchecked -1 would turn into a huge size. GetLength
    // still reports the -1, and Clone has to cope with it as well.
    EXPECT_EQ(packet.GetVector()[1].iov_len, 0u);
    EXPECT_EQ(packet.GetControlWordCount(), 0);
    UdtPacket clone = packet.Clone();
    EXPECT_EQ(clone.GetLength(), -1);
}

} // namespace
