/*
 * Checks a send buffer that cuts messages into blocks of a fixed size, numbers them and holds the
 * blocks in a growing ring until they are acknowledged. ReadNext hands out blocks in order and
 * moves a send position, while ReadAt looks up a held block by its offset from the oldest one, as
 * a resend does. Neither releases a block; Ack does, from the oldest on, and so shifts what later
 * offsets mean. Sizes, offsets and acknowledgements count blocks, not bytes.
 */
#include "tests/udt/udt_test_support.h"
#include "udt/exception.h"
#include "udt/send_buffer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Udt::UdtSendBuffer;

// The word that comes with a block has the message's boundaries in the top two bits, the in-order
// mark in the third and the message number in the 29 bits below. A message that fits in one block
// carries both First and Last.
constexpr std::uint32_t First = 0x80000000u;
constexpr std::uint32_t Last = 0x40000000u;
constexpr std::uint32_t InOrder = 0x20000000u;

struct Sent {
    std::string data;
    std::uint32_t word;
};

// Copies each block at once, because data points into storage the buffer or a lender owns. It
// moves the send position but acknowledges nothing, so the blocks stay held and ReadAt still finds
// them.
std::vector<Sent> ReadAll(UdtSendBuffer& buffer)
{
    std::vector<Sent> blocks;
    char* data = nullptr;
    std::uint32_t word = 0;
    for (std::int32_t length; (length = buffer.ReadNext(data, word)) > 0;)
        blocks.push_back({std::string(data, static_cast<std::size_t>(length)), word});
    return blocks;
}

std::string Text(std::size_t length, char first = 'a')
{
    std::string text(length, ' ');
    for (std::size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>(first + i % 26);
    return text;
}

TEST(UdtSendBuffer, CutsMessagesIntoBlocksWithBoundaryBits)
{
    // With blocks of 10 bytes, 35 bytes make 10, 10, 10 and 5, and the inner blocks carry no
    // boundary bit. An exact multiple such as 30 leaves no empty block behind it, and an empty
    // message makes no block.
    const struct {
        std::size_t length;
        std::vector<std::uint32_t> boundaries;
        std::vector<std::size_t> lengths;
    } cases[] = {
        {10, {First | Last}, {10}},
        {10 + 1, {First, Last}, {10, 1}},
        {35, {First, 0, 0, Last}, {10, 10, 10, 5}},
        {30, {First, 0, Last}, {10, 10, 10}},
        {0, {}, {}},
    };
    for (const auto& c : cases) {
        UdtSendBuffer buffer(32, 10);
        const std::string message = Text(c.length);
        buffer.AddData(message.data(), static_cast<std::int32_t>(c.length));
        EXPECT_EQ(buffer.CurrentSize(), static_cast<std::int32_t>(c.lengths.size()));
        const auto blocks = ReadAll(buffer);
        ASSERT_EQ(blocks.size(), c.lengths.size()) << c.length;
        std::string joined;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].word & 0xC0000000u, c.boundaries[i]) << c.length << " block " << i;
            EXPECT_EQ(blocks[i].word & 0x1FFFFFFFu, 1u);
            EXPECT_EQ(blocks[i].data.size(), c.lengths[i]);
            joined += blocks[i].data;
        }
        EXPECT_EQ(joined, message);
    }
}

TEST(UdtSendBuffer, NumbersMessagesAndMarksInOrderOnes)
{
    UdtSendBuffer buffer(8, 4);
    buffer.AddData("ab", 2);
    buffer.AddData(nullptr, 0); // uses a number without a block
    // The third argument is the time to live in milliseconds, the fourth asks for the in-order
    // mark.
    buffer.AddData("cd", 2, -1, true);
    const auto blocks = ReadAll(buffer);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].word, First | Last | 1u);
    EXPECT_EQ(blocks[1].word, First | Last | InOrder | 3u);
}

TEST(UdtSendBuffer, GrowsBeforeTheLastFreeBlockIsUsed)
{
    UdtSendBuffer buffer(32, 1);
    const std::string thirtyOne = Text(31);
    buffer.AddData(thirtyOne.data(), 31);
    EXPECT_EQ(buffer.GetCapacity(), 32);
    buffer.Ack(31);

    UdtSendBuffer other(32, 1);
    const std::string thirtyTwo = Text(32);
    // One block of the ring stays free: 31 blocks fit in 32, but 32 would use the last one, so the
    // ring doubles first.
    other.AddData(thirtyTwo.data(), 32);
    EXPECT_EQ(other.GetCapacity(), 64);
    EXPECT_EQ(other.CurrentSize(), 32);
}

TEST(UdtSendBuffer, GrowthInTheMiddleOfTheRingKeepsTheOrder)
{
    UdtSendBuffer buffer(4, 2);
    buffer.AddData("aabb", 4);
    buffer.AddData("cc", 2);
    ASSERT_EQ(ReadAll(buffer).size(), 3u);
    buffer.Ack(2); // the ring now starts behind "cc"
    // Only "cc" is held, in a ring of 4. Five more blocks make 6, which with one kept free fit in
    // 8 but not in 4.
    buffer.AddData("ddeeffgghh", 10); // needs more blocks than are free
    EXPECT_EQ(buffer.GetCapacity(), 8);
    std::string resent;
    // Offsets start at the oldest held block, so this pass sees "cc" again. ReadNext below goes on
    // behind it, which shows that growing kept the send position too.
    for (std::int32_t offset = 0; offset < buffer.CurrentSize(); ++offset) {
        char* data = nullptr;
        std::uint32_t word = 0;
        std::int32_t messageLength = 0;
        const std::int32_t length = buffer.ReadAt(offset, data, word, messageLength);
        ASSERT_GT(length, 0);
        resent.append(data, static_cast<std::size_t>(length));
    }
    EXPECT_EQ(resent, "ccddeeffgghh");
    std::string fresh;
    for (const auto& block : ReadAll(buffer))
        fresh += block.data;
    EXPECT_EQ(fresh, "ddeeffgghh");
}

TEST(UdtSendBuffer, ReadAtFindsBlocksByOffsetAndOnlyHeldOnes)
{
    UdtSendBuffer buffer(8, 3);
    buffer.AddData("abcdefgh", 8);
    char* data = nullptr;
    std::uint32_t word = 0;
    std::int32_t messageLength = 0;
    ASSERT_EQ(buffer.ReadAt(2, data, word, messageLength), 2);
    EXPECT_EQ(std::string(data, 2), "gh");
    EXPECT_EQ(word, Last | 1u);
    EXPECT_EQ(buffer.ReadAt(3, data, word, messageLength), 0);
    EXPECT_EQ(buffer.ReadAt(-1, data, word, messageLength), 0);
    // The largest offset would overflow if it were added to a position before being checked
    // against the held count.
    EXPECT_EQ(buffer.ReadAt(0x7FFFFFFF, data, word, messageLength), 0);
    buffer.Ack(1);
    ASSERT_EQ(buffer.ReadAt(0, data, word, messageLength), 3);
    EXPECT_EQ(std::string(data, 3), "def");
}

// Lent bytes are sent from where they lie until they are taken back; then
// the blocks that are still held carry a copy of their own, and the lender
// may write over its bytes. A block written by copy later never writes into
// what was lent.
TEST(UdtSendBuffer, LentBytesAreSentInPlaceUntilTakenBackAndCopiedOnlyThen)
{
    UdtSendBuffer buffer(8, 3);
    std::string lent = "abcdefgh";
    buffer.AddLent(lent.data(), 8);
    char* data = nullptr;
    std::uint32_t word = 0;
    ASSERT_EQ(buffer.ReadNext(data, word), 3);
    EXPECT_EQ(data, lent.data());
    EXPECT_EQ(word, First | 1u);
    // With "abc" released, only "def" and "gh" are left for TakeBackLent to copy.
    buffer.Ack(1);
    buffer.TakeBackLent();
    lent = "XXXXXXXX";
    std::int32_t messageLength = 0;
    ASSERT_EQ(buffer.ReadAt(0, data, word, messageLength), 3);
    EXPECT_EQ(std::string(data, 3), "def");
    EXPECT_NE(data, lent.data() + 3);
    ASSERT_EQ(buffer.ReadAt(1, data, word, messageLength), 2);
    EXPECT_EQ(std::string(data, 2), "gh");
    buffer.AddData("123456789", 9);
    buffer.AddData("abcdefghijklmnopqrstu", 21); // wraps onto the block lent first
    EXPECT_EQ(lent, "XXXXXXXX");
    buffer.TakeBackLent(); // nothing is lent any more
    const std::vector<Sent> blocks = ReadAll(buffer);
    // Two blocks left of the lent message, three of the digits and seven of the letters; only
    // "abc" had been read before.
    ASSERT_EQ(blocks.size(), 12u);
    EXPECT_EQ(blocks[0].data, "def");
    EXPECT_EQ(blocks[4].data, "789");
    EXPECT_EQ(blocks[11].data, "stu");
}

// Resent blocks are looked up in any order, between acknowledgements that
// move the oldest block on: each look-up finds the block at its offset.
TEST(UdtSendBuffer, ReadAtFindsEachOffsetWhateverWasLookedUpOrAcknowledgedBefore)
{
    UdtSendBuffer buffer(4, 1);
    buffer.AddData("abcdefghijklmnopqrstuvwxyz", 26); // grows the ring on the way
    struct Step {
        std::int32_t ack; // blocks acknowledged before the look-up
        std::int32_t offset;
        char block;       // the block found, 0 for none
    };
    // Blocks of one byte make a block's index the letter's index. After 3 acknowledgements offset
    // 17 is index 20, 'u'; after 18 more the oldest is index 21, so offset 0 gives 'v', offset 4
    // 'z' and offset 5 nothing.
    const Step steps[] = {
        {0, 5, 'f'}, {0, 9, 'j'}, {0, 9, 'j'}, {0, 2, 'c'}, {0, 20, 'u'},
        {3, 17, 'u'}, {0, 18, 'v'}, {18, 0, 'v'}, {0, 4, 'z'}, {0, 5, 0}, {1, 0, 'w'},
    };
    std::size_t acknowledged = 0;
    for (const Step& step : steps) {
        buffer.Ack(step.ack);
        acknowledged += static_cast<std::size_t>(step.ack);
        char* data = nullptr;
        std::uint32_t word = 0;
        std::int32_t messageLength = 0;
        const std::int32_t length = buffer.ReadAt(step.offset, data, word, messageLength);
        SCOPED_TRACE(testing::Message() << acknowledged << " acknowledged, offset " << step.offset);
        if (step.block == 0) {
            EXPECT_EQ(length, 0);
            continue;
        }
        ASSERT_EQ(length, 1);
        EXPECT_EQ(*data, step.block);
    }
}

TEST(UdtSendBuffer, AckReleasesAtMostWhatIsHeld)
{
    UdtSendBuffer buffer(4, 1);
    buffer.AddData("xyz", 3);
    buffer.Ack(-5);
    EXPECT_EQ(buffer.CurrentSize(), 3);
    // Releases the 3 held blocks and no more, even though none was read. Had the count gone below
    // zero, the next block would not bring it to 1.
    buffer.Ack(1000);
    EXPECT_EQ(buffer.CurrentSize(), 0);
    buffer.AddData("q", 1);
    EXPECT_EQ(buffer.CurrentSize(), 1);
    EXPECT_EQ(buffer.GetCapacity(), 4);
}

TEST(UdtSendBuffer, MessagesExpireOnlyAfterTheirTimeToLive)
{
    // The test counts on time moving only by the Advance calls, to stand exactly on the limit and
    // then just past it.
    UdtTest::StoppedClock clock;
    UdtSendBuffer buffer(8, 2);
    buffer.AddData("aa", 2);              // never expires
    buffer.AddData("bbccdd", 6, 10);      // three blocks, 10 ms
    buffer.AddData("ee", 2);
    char* data = nullptr;
    std::uint32_t word = 0;
    std::int32_t messageLength = 0;
    ASSERT_EQ(ReadAll(buffer).size(), 5u);

    clock.AdvanceMilliseconds(10);
    EXPECT_EQ(buffer.ReadAt(1, data, word, messageLength), 2); // exactly the TTL: still alive
    clock.AdvanceMicroseconds(1);
    // An expired block gives -1 in place of a length. word is then the bare message number without
    // boundary bits, and messageLength the number of blocks from this one to the message's end.
    EXPECT_EQ(buffer.ReadAt(1, data, word, messageLength), -1);
    EXPECT_EQ(word, 2u);
    EXPECT_EQ(messageLength, 3);
    EXPECT_EQ(buffer.ReadAt(2, data, word, messageLength), -1);
    EXPECT_EQ(messageLength, 2); // counted from the block asked for

    clock.AdvanceMilliseconds(1'000'000);
    EXPECT_EQ(buffer.ReadAt(0, data, word, messageLength), 2);
    // Offset 4 is still "ee": the expired blocks keep their places until they are acknowledged.
    EXPECT_EQ(buffer.ReadAt(4, data, word, messageLength), 2);
}

TEST(UdtSendBuffer, AnExpiredMessageIsNotSentAnyFurther)
{
    UdtTest::StoppedClock clock;
    UdtSendBuffer buffer(8, 2);
    buffer.AddData("aabbcc", 6, 5);
    buffer.AddData("dd", 2);
    char* data = nullptr;
    std::uint32_t word = 0;
    ASSERT_EQ(buffer.ReadNext(data, word), 2); // the second block is now the next to send

    clock.AdvanceMilliseconds(6);
    std::int32_t messageLength = 0;
    EXPECT_EQ(buffer.ReadAt(0, data, word, messageLength), -1);
    EXPECT_EQ(messageLength, 3);
    // The unread blocks "bb" and "cc" of the expired message are passed over, and sending goes on
    // with the next message.
    const auto rest = ReadAll(buffer);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].data, "dd");
}

TEST(UdtSendBuffer, RefusesANegativeLength)
{
    UdtSendBuffer buffer(4, 4);
    try {
        buffer.AddData("x", -1);
        FAIL();
    } catch (const Udt::UdtException& e) {
        EXPECT_EQ(e.GetErrorCode(), 5003);
    }
    EXPECT_EQ(buffer.CurrentSize(), 0);
}

TEST(UdtSendBuffer, AddsOneInOrderMessageFromAStream)
{
    UdtSendBuffer buffer(8, 4);
    std::istringstream whole("0123456789");
    EXPECT_EQ(buffer.AddFromStream(whole, 10), 10);
    std::istringstream shortStream("abcdef");
    // The stream has only 6 of the 12 bytes asked for, so the result is 6 and the message takes 2
    // blocks, not 3.
    EXPECT_EQ(buffer.AddFromStream(shortStream, 12), 6);
    EXPECT_EQ(buffer.CurrentSize(), 5);

    const auto blocks = ReadAll(buffer);
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_EQ(blocks[0].word, First | InOrder | 1u);
    EXPECT_EQ(blocks[2].word, Last | InOrder | 1u);
    EXPECT_EQ(blocks[2].data, "89");
    EXPECT_EQ(blocks[3].word, First | InOrder | 2u);
    EXPECT_EQ(blocks[4].word, Last | InOrder | 2u); // the message ends where the stream did
    EXPECT_EQ(blocks[4].data, "ef");

    std::istringstream empty;
    EXPECT_EQ(buffer.AddFromStream(empty, 4), 0);
    EXPECT_EQ(buffer.CurrentSize(), 5);
}

TEST(UdtSendBuffer, OneWriterAndOneSenderShareTheBuffer)
{
    // Messages of 22 and 23 bytes need 4 blocks of 7, more than a ring of 4 takes with one kept
    // free, so the ring has to grow while two threads use it.
    UdtSendBuffer buffer(4, 7);
    constexpr int messages = 2000;
    std::thread writer([&] {
        for (int i = 0; i < messages; ++i) {
            const std::string message = Text(static_cast<std::size_t>(1 + i % 23), static_cast<char>('a' + i % 5));
            buffer.AddData(message.data(), static_cast<std::int32_t>(message.size()));
        }
    });
    std::string expected;
    for (int i = 0; i < messages; ++i)
        expected += Text(static_cast<std::size_t>(1 + i % 23), static_cast<char>('a' + i % 5));
    std::string received;
    while (received.size() < expected.size()) {
        char* data = nullptr;
        std::uint32_t word = 0;
        const std::int32_t length = buffer.ReadNext(data, word);
        if (length == 0) {
            std::this_thread::yield();
            continue;
        }
        // The bytes are copied before Ack, which gives the block back for the writer to fill
        // again.
        received.append(data, static_cast<std::size_t>(length));
        buffer.Ack(1);
    }
    writer.join();
    EXPECT_EQ(received, expected);
    EXPECT_EQ(buffer.CurrentSize(), 0);
}

} // namespace
