/*
 * Tests the ring that holds received packets between the unit queue and the reader. A test fills a
 * free unit through Unit, places it with AddUnit at an offset counted from the acknowledged
 * position, moves that position with Ack, and then reads either as a byte stream or message by
 * message. Data becomes readable in the stream only once acknowledged, while a message not flagged
 * as in order can be read earlier. Besides the bytes, the tests follow each unit's state and the
 * queue's used count, because a unit that is not given back is lost to later packets.
 */
#include "udt/exception.h"
#include "udt/receive_buffer.h"
#include "udt/unit_queue.h"

#include <netinet/in.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

using Udt::UdtReceiveBuffer;
using Udt::UdtUnit;
using Udt::UdtUnitQueue;
using Udt::UdtUnitState;

// These are the top bits of the message word. Solo is First and Last together (0x80000000 |
// 0x40000000), Middle has neither, and the 29 bits below InOrder hold the message number.
constexpr std::uint32_t Solo = 0xC0000000u;
constexpr std::uint32_t First = 0x80000000u;
constexpr std::uint32_t Middle = 0;
constexpr std::uint32_t Last = 0x40000000u;
constexpr std::uint32_t InOrder = 0x20000000u;

class UdtReceiveBufferTest : public testing::Test {
protected:
    // The queue is a member while the buffers are local to the tests, so it outlives each buffer
    // that returns units to it.
    UdtReceiveBufferTest() { queue_.Init(16, 16, AF_INET); }

    // A received data packet in a free unit of the queue. The queue hands
    // out the same unit until a buffer takes it.
    UdtUnit* Unit(const std::string& data, std::uint32_t messageWord = Solo | 1u)
    {
        UdtUnit* unit = queue_.NextAvailableUnit();
        EXPECT_NE(unit, nullptr);
        std::memcpy(unit->packet.GetPayload(), data.data(), data.size());
        unit->packet.SetLength(static_cast<std::int32_t>(data.size()));
        unit->packet.SetMessageWord(messageWord);
        return unit;
    }

    std::string ReadText(UdtReceiveBuffer& buffer, std::int32_t length)
    {
        std::string text(static_cast<std::size_t>(length), '\0');
        // The text starts at the full length and is cut to the count that Read returned, so a
        // short read shows up as a shorter string.
        text.resize(static_cast<std::size_t>(buffer.Read(text.data(), length)));
        return text;
    }

    // The default of 64 is longer than the messages in these tests, so they are cut only where a
    // test passes its own length.
    std::string ReadMessage(UdtReceiveBuffer& buffer, std::int32_t length = 64)
    {
        std::string text(static_cast<std::size_t>(length), '\0');
        text.resize(static_cast<std::size_t>(buffer.ReadMessage(text.data(), length)));
        return text;
    }

    UdtUnitQueue queue_;
};

TEST_F(UdtReceiveBufferTest, RefusesFewerThanTwoSlots)
{
    // One slot is always kept free, so a ring of one could not store a thing.
    EXPECT_THROW(UdtReceiveBuffer(queue_, 1), Udt::UdtException);
}

TEST_F(UdtReceiveBufferTest, NewBufferKeepsOneSlotFree)
{
    UdtReceiveBuffer buffer(queue_, 8);
    EXPECT_EQ(buffer.AvailableSize(), 7);
    EXPECT_EQ(buffer.DataSize(), 0);
    EXPECT_EQ(buffer.MessageCount(), 0);
}

TEST_F(UdtReceiveBufferTest, AcknowledgedUnitsAreReadInOrder)
{
    UdtReceiveBuffer buffer(queue_, 8);
    ASSERT_EQ(buffer.AddUnit(Unit("cc"), 2), 0); // arrives before the gap is filled
    ASSERT_EQ(buffer.AddUnit(Unit("aaa"), 0), 0);
    ASSERT_EQ(buffer.AddUnit(Unit("b"), 1), 0);
    EXPECT_EQ(queue_.GetUsedCount(), 3);
    EXPECT_EQ(ReadText(buffer, 100), ""); // nothing acknowledged yet

    buffer.Ack(3);
    // Sizes count slots, not bytes: three units holding six bytes make 3, and 7 - 3 = 4 remain
    // available.
    EXPECT_EQ(buffer.DataSize(), 3);
    EXPECT_EQ(buffer.AvailableSize(), 4);
    EXPECT_EQ(ReadText(buffer, 100), "aaabcc");
    EXPECT_EQ(queue_.GetUsedCount(), 0);
    EXPECT_EQ(buffer.DataSize(), 0);
}

TEST_F(UdtReceiveBufferTest, AShortReadContinuesInsideTheSameUnit)
{
    UdtReceiveBuffer buffer(queue_, 4);
    UdtUnit* unit = Unit("abcdef");
    buffer.AddUnit(unit, 0);
    buffer.Ack(1);
    EXPECT_EQ(ReadText(buffer, 2), "ab");
    // The read stopped after 2 of 6 bytes, so the unit stays and the buffer remembers the place.
    // The next read takes it to 5, and the last asks for 3, gets 1 and frees the unit.
    EXPECT_EQ(unit->state.load(), UdtUnitState::Unread);
    EXPECT_EQ(ReadText(buffer, 3), "cde");
    EXPECT_EQ(ReadText(buffer, 3), "f");
    EXPECT_EQ(unit->state.load(), UdtUnitState::Free);
}

TEST_F(UdtReceiveBufferTest, ADuplicateIsRefusedAndTheSlotKept)
{
    UdtReceiveBuffer buffer(queue_, 8);
    UdtUnit* original = Unit("one");
    ASSERT_EQ(buffer.AddUnit(original, 1), 0);
    UdtUnit* duplicate = Unit("two");
    EXPECT_EQ(buffer.AddUnit(duplicate, 1), -1);
    // A refused unit is not taken over: it stays free in the queue, and the next call to Unit may
    // fill it again.
    EXPECT_EQ(duplicate->state.load(), UdtUnitState::Free);
    EXPECT_EQ(queue_.GetUsedCount(), 1);
    buffer.AddUnit(Unit("zero"), 0);
    buffer.Ack(2);
    EXPECT_EQ(ReadText(buffer, 100), "zeroone");
}

TEST_F(UdtReceiveBufferTest, RefusesOffsetsOutsideTheFreeSpace)
{
    UdtReceiveBuffer buffer(queue_, 4);
    // With 4 slots the valid offsets are 0 to 2. Offset 3 is the slot kept free, 4 and 7 would
    // wrap round onto slots in use or reserved, and the extremes would overflow if simply added to
    // a position.
    for (std::int32_t offset : {-1, 3, 4, 7, 0x7FFFFFFF, -0x7FFFFFFF}) {
        UdtUnit* unit = Unit("x");
        EXPECT_EQ(buffer.AddUnit(unit, offset), -1) << offset;
        EXPECT_EQ(unit->state.load(), UdtUnitState::Free);
    }
    EXPECT_EQ(buffer.AddUnit(nullptr, 0), -1);
    EXPECT_EQ(buffer.AddUnit(Unit("y"), 2), 0);
    EXPECT_EQ(queue_.GetUsedCount(), 1);
}

TEST_F(UdtReceiveBufferTest, AckNeverPassesTheReadPosition)
{
    UdtReceiveBuffer buffer(queue_, 4);
    buffer.AddUnit(Unit("a"), 0);
    // The acknowledgement is capped at the ring's 4 - 1 = 3 slots; going further would run over
    // the read position. A negative count, below, changes nothing.
    buffer.Ack(100);
    EXPECT_EQ(buffer.DataSize(), 3);
    EXPECT_EQ(buffer.AvailableSize(), 0);
    buffer.Ack(-3);
    EXPECT_EQ(buffer.DataSize(), 3);
    EXPECT_EQ(ReadText(buffer, 10), "a"); // the empty slots read as nothing
    EXPECT_EQ(buffer.DataSize(), 0);
    EXPECT_EQ(buffer.AvailableSize(), 3);
}

TEST_F(UdtReceiveBufferTest, WrapsAroundTheRing)
{
    // With 3 slots and two units a round, the rounds start at slots 0, 2, 1, 0 and 2, so those
    // starting at 2 wrap between their two units.
    UdtReceiveBuffer buffer(queue_, 3);
    std::string all;
    for (int round = 0; round < 5; ++round) {
        const std::string a(1, static_cast<char>('a' + round));
        const std::string b(1, static_cast<char>('A' + round));
        ASSERT_EQ(buffer.AddUnit(Unit(a), 0), 0);
        ASSERT_EQ(buffer.AddUnit(Unit(b), 1), 0);
        buffer.Ack(2);
        all += ReadText(buffer, 10);
    }
    EXPECT_EQ(all, "aAbBcCdDeE");
}

TEST_F(UdtReceiveBufferTest, StreamReadStopsAtARefusingStream)
{
    UdtReceiveBuffer buffer(queue_, 4);
    buffer.AddUnit(Unit("abc"), 0);
    buffer.AddUnit(Unit("de"), 1);
    buffer.Ack(2);
    std::ostringstream out;
    // Four bytes take all of the first unit and one byte of the second, which keeps its slot.
    EXPECT_EQ(buffer.ReadToStream(out, 4), 4);
    EXPECT_EQ(out.str(), "abcd");

    std::ostringstream broken;
    broken.setstate(std::ios::badbit);
    // The stream accepts nothing, so the read position must not move, or the "e" would be lost.
    EXPECT_EQ(buffer.ReadToStream(broken, 10), 0);
    EXPECT_EQ(buffer.DataSize(), 1); // still there for the next read
    EXPECT_EQ(ReadText(buffer, 10), "e");
}

// Records the buffer's free space each time the read hands it bytes: what
// the receiving side sees (and advertises) while one long read is under way.
class FreeSpaceRecorder : public std::streambuf {
public:
    // Keeps a reference, so the buffer has to outlive the recorder.
    explicit FreeSpaceRecorder(const UdtReceiveBuffer& buffer) : buffer_(buffer) {}
    std::vector<std::int32_t> seen;

protected:
    std::streamsize xsputn(const char*, std::streamsize count) override
    {
        // Sampled during the write, while the unit being written still holds its slot.
        seen.push_back(buffer_.AvailableSize());
        // Claiming that all bytes were taken keeps the stream good; otherwise the read would stop
        // after the first unit.
        return count;
    }

private:
    const UdtReceiveBuffer& buffer_;
};

TEST_F(UdtReceiveBufferTest, EachUnitReadFreesItsSlotAtOnce)
{
    UdtReceiveBuffer buffer(queue_, 8);
    for (std::int32_t i = 0; i < 4; ++i)
        ASSERT_EQ(buffer.AddUnit(Unit("ab"), i), 0);
    buffer.Ack(4);
    ASSERT_EQ(buffer.AvailableSize(), 3);
    FreeSpaceRecorder recorder(buffer);
    std::ostream out(&recorder);
    // Seven bytes go out as writes of 2, 2, 2 and 1. The free space seen grows by one from write
    // to write, because each finished unit is released before the next is written; released only
    // at the end, all four would show 3.
    EXPECT_EQ(buffer.ReadToStream(out, 7), 7);
    // The last unit is read only in part and keeps its slot.
    EXPECT_EQ(recorder.seen, (std::vector<std::int32_t>{3, 4, 5, 6}));
    EXPECT_EQ(buffer.AvailableSize(), 6);
    EXPECT_EQ(ReadText(buffer, 10), "b");
    EXPECT_EQ(buffer.AvailableSize(), 7);
}

TEST_F(UdtReceiveBufferTest, DestructionReturnsEveryUnit)
{
    UdtUnit* units[3] = {Unit("a"), nullptr, nullptr};
    {
        // The inner scope destroys the buffer before the queue is checked.
        UdtReceiveBuffer buffer(queue_, 8);
        buffer.AddUnit(units[0], 0);
        units[1] = Unit("b");
        buffer.AddUnit(units[1], 3);
        units[2] = Unit("c");
        buffer.AddUnit(units[2], 1);
        // This covers offsets 0 and 1. The unit at 3 lies beyond the acknowledgement and behind a
        // gap, so the destructor has to go through the whole ring, not just the readable part.
        buffer.Ack(2);
        EXPECT_EQ(queue_.GetUsedCount(), 3);
    }
    EXPECT_EQ(queue_.GetUsedCount(), 0);
    for (UdtUnit* unit : units)
        EXPECT_EQ(unit->state.load(), UdtUnitState::Free);
}

// Units whose datagrams landed in bytes the reader lent: those in their
// place are read without a copy, one taken back holds its own bytes after,
// and every unit freed points at its own bytes again.
TEST_F(UdtReceiveBufferTest, UnitsThatLandedInLentBytesAreReadInPlaceOrFromTheirOwnBytesOnceTakenBack)
{
    std::string lent = "ab------";
    UdtReceiveBuffer buffer(queue_, 8);
    UdtUnit* const copied = Unit("xy");
    ASSERT_EQ(buffer.AddUnit(copied, 0), 0);
    // Landed where the stream's bytes 2-7 belong in the lent bytes.
    UdtUnit* placed[3] = {};
    for (int i = 0; i < 3; ++i) {
        // The unit's own bytes hold dashes, so reading them in place of the lent bytes would be
        // noticed.
        placed[i] = Unit("--");
        lent.replace(2 + 2 * static_cast<std::size_t>(i), 2, std::string(2, static_cast<char>('c' + i)));
        // Points the packet at the lent bytes without owning them; the length of 2 set by Unit
        // stays.
        placed[i]->packet.SetPayload(&lent[2 + 2 * static_cast<std::size_t>(i)], false);
        ASSERT_EQ(buffer.AddUnit(placed[i], 1 + i), 0);
    }
    buffer.Ack(4);
    // The copied unit over the lent bytes' first two, the placed one kept.
    ASSERT_EQ(buffer.Read(lent.data(), 4), 4);
    EXPECT_EQ(lent.substr(0, 4), "xycc");
    EXPECT_FALSE(placed[0]->Placed());
    EXPECT_EQ(placed[0]->state.load(), UdtUnitState::Free);

    buffer.TakeBackPlaced();
    // Overwriting the lent bytes proves that the two unread units no longer depend on them: the
    // read below must give "ddee", not "####".
    std::fill(lent.begin() + 4, lent.end(), '#');
    for (int i = 1; i < 3; ++i)
        EXPECT_FALSE(placed[i]->Placed());
    EXPECT_EQ(ReadText(buffer, 8), "ddee");
    EXPECT_FALSE(copied->Placed());
}

TEST_F(UdtReceiveBufferTest, ReadsWholeMessagesInOrder)
{
    UdtReceiveBuffer buffer(queue_, 8);
    buffer.AddUnit(Unit("hel", First | InOrder | 1u), 0);
    buffer.AddUnit(Unit("lo", Last | InOrder | 1u), 1);
    buffer.AddUnit(Unit("x", Solo | InOrder | 2u), 2);
    buffer.AddUnit(Unit("wo", First | InOrder | 3u), 3);
    buffer.AddUnit(Unit("r", Middle | InOrder | 3u), 4);
    buffer.AddUnit(Unit("ld", Last | InOrder | 3u), 5);
    buffer.Ack(6);
    // This is 1 although three messages are waiting: it tells whether one can be read, not how
    // many.
    EXPECT_EQ(buffer.MessageCount(), 1);
    EXPECT_EQ(ReadMessage(buffer), "hello");
    EXPECT_EQ(ReadMessage(buffer), "x");
    EXPECT_EQ(ReadMessage(buffer, 3), "wor"); // cut to the length asked for
    // The cut message was used up whole: its remaining "ld" is not offered again, and its units go
    // back to the queue.
    EXPECT_EQ(ReadMessage(buffer), "");
    EXPECT_EQ(buffer.MessageCount(), 0);
    EXPECT_EQ(queue_.GetUsedCount(), 0);
}

TEST_F(UdtReceiveBufferTest, AnInOrderMessagePastTheAcknowledgementWaits)
{
    UdtReceiveBuffer buffer(queue_, 8);
    // Complete in itself, but its in-order flag holds it back until the slot before it is filled
    // and acknowledged.
    buffer.AddUnit(Unit("late", Solo | InOrder | 5u), 1);
    EXPECT_EQ(buffer.MessageCount(), 0);
    EXPECT_EQ(ReadMessage(buffer), "");
    buffer.AddUnit(Unit("early", Solo | InOrder | 4u), 0);
    buffer.Ack(2);
    EXPECT_EQ(ReadMessage(buffer), "early");
    EXPECT_EQ(ReadMessage(buffer), "late");
}

TEST_F(UdtReceiveBufferTest, AnOutOfOrderMessageIsReadAheadOfTheGap)
{
    UdtReceiveBuffer buffer(queue_, 8);
    UdtUnit* ahead = Unit("ahead", Solo | 6u);
    buffer.AddUnit(ahead, 2);
    std::int32_t head = 0;
    std::int32_t tail = 0;
    bool pastAck = false;
    // Nothing has been read yet, so ring positions equal offsets, and a message of one unit has
    // the same head and tail.
    ASSERT_TRUE(buffer.ScanMessage(head, tail, pastAck));
    EXPECT_EQ(head, 2);
    EXPECT_EQ(tail, 2);
    EXPECT_TRUE(pastAck);
    EXPECT_EQ(ReadMessage(buffer), "ahead");
    EXPECT_EQ(ahead->state.load(), UdtUnitState::Read); // its slot is not acknowledged yet
    // The Read state keeps the message from being delivered twice while its unit still occupies
    // the slot.
    EXPECT_EQ(ReadMessage(buffer), "");

    buffer.AddUnit(Unit("first", Solo | 4u), 0);
    buffer.AddUnit(Unit("second", Solo | 5u), 1);
    buffer.Ack(3);
    EXPECT_EQ(ReadMessage(buffer), "first");
    EXPECT_EQ(ReadMessage(buffer), "second");
    EXPECT_EQ(ReadMessage(buffer), ""); // the message read ahead is released, not read twice
    EXPECT_EQ(queue_.GetUsedCount(), 0);
}

TEST_F(UdtReceiveBufferTest, DroppedAndBrokenMessagesAreSkipped)
{
    UdtReceiveBuffer buffer(queue_, 12);
    buffer.AddUnit(Unit("d1", First | 7u), 0);
    buffer.AddUnit(Unit("d2", Last | 7u), 1);
    buffer.AddUnit(Unit("tail", Last | 8u), 2);  // the end of a message whose start never came
    buffer.AddUnit(Unit("ok", Solo | 9u), 3);
    buffer.AddUnit(Unit("h1", First | 10u), 4); // a message with a hole at offset 5
    buffer.AddUnit(Unit("h3", Last | 10u), 6);
    buffer.AddUnit(Unit("fine", Solo | 11u), 7);
    // Acknowledges past the hole at offset 5, so the first part of message 10 can no longer be
    // completed.
    buffer.Ack(8);
    buffer.DropMessage(7);
    // The read passes over the two dropped units and the stray tail at offset 2 to reach this one;
    // the next skips offsets 4 to 6.
    EXPECT_EQ(ReadMessage(buffer), "ok");
    EXPECT_EQ(ReadMessage(buffer), "fine");
    EXPECT_EQ(ReadMessage(buffer), "");
    // Units that were skipped are given back just like those that were read.
    EXPECT_EQ(queue_.GetUsedCount(), 0);
}

TEST_F(UdtReceiveBufferTest, DropMessageMarksOnlyThatMessage)
{
    UdtReceiveBuffer buffer(queue_, 8);
    UdtUnit* dropped = Unit("a", First | 3u);
    buffer.AddUnit(dropped, 0);
    UdtUnit* kept = Unit("b", Solo | 4u);
    buffer.AddUnit(kept, 1);
    buffer.AddUnit(Unit("c", Solo | 5u), 2);
    buffer.DropMessage(3);
    // Dropping only marks the unit; it is not free yet and keeps its slot until a read passes over
    // it.
    EXPECT_EQ(dropped->state.load(), UdtUnitState::Dropped);
    EXPECT_EQ(kept->state.load(), UdtUnitState::Unread);
    // This is the largest number that fits in the 29 bits.
    buffer.DropMessage(0x1FFFFFFF); // no such message
    EXPECT_EQ(kept->state.load(), UdtUnitState::Unread);
}

TEST_F(UdtReceiveBufferTest, NegativeMessageLengthReadsNothing)
{
    UdtReceiveBuffer buffer(queue_, 4);
    buffer.AddUnit(Unit("m", Solo | 1u), 0);
    buffer.Ack(1);
    char out[4];
    EXPECT_EQ(buffer.ReadMessage(out, -1), 0);
    EXPECT_EQ(buffer.Read(out, -1), 0);
    // Unlike a short positive length, which cuts the message and uses it up, a negative one leaves
    // it waiting.
    EXPECT_EQ(buffer.MessageCount(), 1);
}

} // namespace
