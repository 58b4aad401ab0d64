/*
 * Exercises a list of lost sequence numbers held as ranges, where new gaps are appended behind the
 * tail and numbers leave from anywhere. Each test builds its own list, inserts gaps in sequence
 * order, removes or queries some, and compares the outcome with the word encoding that the list
 * reports. Two helpers fetch those words: one lists all losses, the other takes just the overdue
 * ones and so changes their report times. The last test drives the list with seeded random steps
 * beside a std::set of plain offsets and demands the same answers from both.
 */
#include "udt/exception.h"
#include "udt/receive_loss_list.h"
#include "udt/sequence.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Udt::UdtReceiveLossList;
namespace Seq = Udt::UdtSequence;

// Sequence numbers use 31 bits, so the top bit is free to mark the first word of a range whose
// last number follows in the next word. A single number is one plain word: 100..101 and 103 read
// as 100 | RangeBit, 101, 103. As a signed value a marked word is negative.
constexpr std::int32_t RangeBit = static_cast<std::int32_t>(0x80000000u);

// Reads the losses into a buffer of limit words plus one guard word, then cuts it to the count the
// list reported.
std::vector<std::int32_t> Words(const UdtReceiveLossList& list, std::int32_t limit = 64)
{
    std::vector<std::int32_t> words(static_cast<std::size_t>(limit) + 1, 0x55555555);
    // A call that left count unset would make the resize below ask for a huge size and throw,
    // rather than pass as an empty list.
    std::int32_t count = -1;
    list.GetLossArray(words.data(), count, limit);
    EXPECT_EQ(words[static_cast<std::size_t>(limit)], 0x55555555); // nothing written past the limit
    words.resize(static_cast<std::size_t>(count));
    return words;
}

TEST(UdtReceiveLossList, RemovingFromTheMiddleSplitsARange)
{
    UdtReceiveLossList list(64);
    ASSERT_TRUE(list.Insert(100, 104));
    EXPECT_TRUE(list.Remove(102));
    EXPECT_EQ(list.GetLossLength(), 4);
    EXPECT_EQ(Words(list), (std::vector<std::int32_t>{100 | RangeBit, 101, 103 | RangeBit, 104}));
    EXPECT_FALSE(list.Find(102, 102));
    // Find asks whether any number of the span is held: 101 and 103 are, though 102 between them
    // is gone.
    EXPECT_TRUE(list.Find(101, 103));
    EXPECT_TRUE(list.Find(90, 100));
    EXPECT_FALSE(list.Find(105, 200));
    EXPECT_EQ(Words(list, 4).size(), 4u);
    // The second range needs two words and only one is left, so it is dropped whole; with a limit
    // of 1 not even the first range fits.
    EXPECT_EQ(Words(list, 3), (std::vector<std::int32_t>{100 | RangeBit, 101}));
    EXPECT_TRUE(Words(list, 1).empty());
}

TEST(UdtReceiveLossList, RemoveTakesNumbersFromEitherEndOrAlone)
{
    // Each case starts a new list, applies the removals in order and expects removed[i] from the
    // i-th; first is the lowest number left, or -1 for an emptied list.
    const struct {
        std::vector<std::pair<std::int32_t, std::int32_t>> inserts;
        std::vector<std::int32_t> removals;
        std::vector<bool> removed;
        std::vector<std::int32_t> words;
        std::int32_t first;
    } cases[] = {
        {{{10, 12}}, {10}, {true}, {11 | RangeBit, 12}, 11},
        {{{10, 11}}, {10}, {true}, {11}, 11}, // a range of two leaves one number
        {{{10, 12}}, {12}, {true}, {10 | RangeBit, 11}, 10},
        {{{10, 11}}, {11}, {true}, {10}, 10},
        {{{10, 10}, {20, 20}, {30, 30}}, {20, 10, 30}, {true, true, true}, {}, -1},
        {{{10, 12}}, {9, 13, 0x7FFFFFFF, -1}, {false, false, false, false}, {10 | RangeBit, 12}, 10},
        {{{10, 10}, {20, 25}}, {15, 10, 22}, {false, true, true}, {20 | RangeBit, 21, 23 | RangeBit, 25}, 20},
    };
    for (const auto& c : cases) {
        UdtReceiveLossList list(64);
        for (auto [first, last] : c.inserts)
            ASSERT_TRUE(list.Insert(first, last));
        std::int32_t length = list.GetLossLength();
        for (std::size_t i = 0; i < c.removals.size(); ++i) {
            EXPECT_EQ(list.Remove(c.removals[i]), c.removed[i]) << c.removals[i];
            // A refused removal must leave the length alone, so the expected length drops only for
            // a number that was held.
            length -= c.removed[i] ? 1 : 0;
            EXPECT_EQ(list.GetLossLength(), length);
        }
        EXPECT_EQ(Words(list), c.words);
        EXPECT_EQ(list.GetFirstLostSequence(), c.first);
    }
}

TEST(UdtReceiveLossList, AppendsAndExtendsOnlyARangeAtTheTail)
{
    UdtReceiveLossList list(64);
    ASSERT_TRUE(list.Insert(5, 6));
    ASSERT_TRUE(list.Insert(7, 8));  // continues the tail range
    ASSERT_TRUE(list.Insert(10, 10));
    ASSERT_TRUE(list.Insert(11, 11)); // a single number is not extended
    EXPECT_EQ(list.GetLossLength(), 6);
    // 7..8 merged into 5..8, while 10 and 11 stay two single entries although they are neighbours.
    EXPECT_EQ(Words(list), (std::vector<std::int32_t>{5 | RangeBit, 8, 10, 11}));
}

// The ranges reported at or before the deadline, which are then marked
// reported at now.
std::vector<std::int32_t> Overdue(UdtReceiveLossList& list, std::int64_t deadline, std::int64_t now,
    std::int32_t limit = 64)
{
    std::vector<std::int32_t> words(static_cast<std::size_t>(limit));
    std::int32_t count = -1;
    list.TakeOverdueLosses(words.data(), count, limit, deadline, now);
    words.resize(static_cast<std::size_t>(count));
    return words;
}

TEST(UdtReceiveLossList, OverdueRangesAreTakenOnceUntilTheyAreOverdueAgain)
{
    UdtReceiveLossList list(64);
    ASSERT_TRUE(list.Insert(10, 10, 100));
    ASSERT_TRUE(list.Insert(20, 25, 200));
    ASSERT_TRUE(list.Insert(30, 30, 300));

    EXPECT_TRUE(Overdue(list, 99, 1000).empty());
    // The deadline is inclusive: the times 100 and 200 are both due at 200. Both ranges now carry
    // 1000, so the next call with deadline 300 finds only 30.
    EXPECT_EQ(Overdue(list, 200, 1000), (std::vector<std::int32_t>{10, 20 | RangeBit, 25}));
    EXPECT_EQ(Overdue(list, 300, 1001), (std::vector<std::int32_t>{30})) << "the others were just taken";
    EXPECT_EQ(list.GetLossLength(), 8) << "taking them removes nothing";

    // The pieces of a split range keep its time; a range that grows at the
    // tail takes the later time.
    EXPECT_TRUE(list.Remove(22));
    ASSERT_TRUE(list.Insert(31, 33, 1500));
    // Grows 31..33 to 31..35, which keeps 1500 because the added 1400 is earlier. 30 stays apart
    // as a single number with its own time, 1001.
    ASSERT_TRUE(list.Insert(34, 35, 1400));
    EXPECT_EQ(Overdue(list, 1000, 2000), (std::vector<std::int32_t>{10, 20 | RangeBit, 21, 23 | RangeBit, 25}));
    EXPECT_EQ(Overdue(list, 1500, 2000), (std::vector<std::int32_t>{30, 31 | RangeBit, 35}));

    // No more words than the limit, and never half a range.
    EXPECT_EQ(Overdue(list, 2000, 3000, 4), (std::vector<std::int32_t>{10, 20 | RangeBit, 21}));
    // The call before used three of its four words and stopped at 23..25, which needs two, without
    // skipping ahead to 30. The ranges left out kept their old times, so they are still due here,
    // while those taken now stand at 3000.
    EXPECT_EQ(Overdue(list, 2000, 3000, 4), (std::vector<std::int32_t>{23 | RangeBit, 25, 30}));
}

TEST(UdtReceiveLossList, RemoveRangeWrapsPastTheLargestNumber)
{
    UdtReceiveLossList list(64);
    ASSERT_TRUE(list.Insert(0x7FFFFFFC, 3));
    // The eight numbers inserted run from 0x7FFFFFFC over 0 to 3; this takes the middle four, two
    // on each side of the wrap.
    EXPECT_TRUE(list.RemoveRange(0x7FFFFFFE, 1));
    EXPECT_EQ(list.GetLossLength(), 4);
    EXPECT_EQ(Words(list), (std::vector<std::int32_t>{0x7FFFFFFC | RangeBit, 0x7FFFFFFD, 2 | RangeBit, 3}));
}

TEST(UdtReceiveLossList, RemoveRangeOfAnyWidthCostsOnlyTheListedRanges)
{
    // A first above last means a span that runs up to the largest number and on from 0. So
    // 1015..1012 removes 1015..1020, wraps, and removes everything up to 1012, leaving 1013 and
    // 1014.
    const struct {
        std::int32_t first, last;
        std::vector<std::int32_t> words;
    } cases[] = {
        {0, 0x7FFFFFFF, {}},
        {-100, 0x7FFFFFFF, {}},
        {1001, 1000, {}}, // reversed: everything but 1001..1000's gap, i.e. all of it
        {1015, 1012, {1013 | RangeBit, 1014}},
        {1003, 1021, {1000 | RangeBit, 1002}},
        {5, 999, {1000 | RangeBit, 1004, 1010, 1012 | RangeBit, 1020}},
        {1021, 5, {1000 | RangeBit, 1004, 1010, 1012 | RangeBit, 1020}},
    };
    for (const auto& c : cases) {
        UdtReceiveLossList list(64);
        ASSERT_TRUE(list.Insert(1000, 1004));
        ASSERT_TRUE(list.Insert(1010, 1010));
        ASSERT_TRUE(list.Insert(1012, 1020));
        // The result is true even where the span touches no listed number, as with 5..999.
        EXPECT_TRUE(list.RemoveRange(c.first, c.last));
        EXPECT_EQ(Words(list), c.words) << c.first << ".." << c.last;
    }
}

// An insert that the list's contract forbids is refused and changes nothing.
TEST(UdtReceiveLossList, RefusesHostileInserts)
{
    using Range = std::pair<std::int32_t, std::int32_t>;
    // Capacity bounds the distance from the first listed number, not the count of losses: with 16
    // and a first of 100, the last number allowed is 115. On an empty list the insert's own width
    // counts, and 0..16 is already 17 numbers.
    const struct {
        const char* what;
        std::int32_t capacity;
        std::vector<Range> listed;
        Range refused;
    } cases[] = {
        {"reversed", 16, {}, {9, 5}},
        {"not a sequence number", 16, {}, {-4, 2}},
        {"wider than the list", 16, {}, {0, 16}},
        {"wider than the list across the wrap", 16, {}, {0x7FFFFFFF, 15}},
        {"does not follow the listed numbers", 16, {{100, 103}}, {103, 105}},
        {"before the listed numbers", 16, {{100, 103}}, {50, 60}},
        {"beyond capacity of the first", 16, {{100, 103}}, {110, 116}},
        // Compare and Offset judge these by raw values: the first number
        // seemed to follow the tail and its index came out negative.
        {"exactly 2^30 after the first", 100, {{0, 0}, {5, 5}}, {0x40000000, 0}},
        {"more than 2^30 after the first", 100, {{0, 0}, {5, 5}}, {0x40000001, 1}},
        {"2^30 after a first in the middle", 100, {{100, 100}, {105, 106}}, {0x40000064, 100}},
    };
    for (const auto& c : cases) {
        UdtReceiveLossList list(c.capacity);
        for (auto [first, last] : c.listed)
            ASSERT_TRUE(list.Insert(first, last)) << c.what;
        const std::int32_t length = list.GetLossLength();
        // A snapshot of the contents, so that a refused insert is caught even if it altered ranges
        // without changing the length.
        const std::vector<std::int32_t> words = Words(list);
        EXPECT_FALSE(list.Insert(c.refused.first, c.refused.second)) << c.what;
        EXPECT_EQ(list.GetLossLength(), length) << c.what;
        EXPECT_EQ(Words(list), words) << c.what;
    }

    UdtReceiveLossList list(16);
    ASSERT_TRUE(list.Insert(100, 103));
    EXPECT_TRUE(list.Insert(110, 115)); // up to capacity of the first
    EXPECT_EQ(list.GetLossLength(), 10);
    EXPECT_FALSE(list.Remove(0x40000064)); // far away
    EXPECT_EQ(list.GetFirstLostSequence(), 100);
}

TEST(UdtReceiveLossList, HoldsAsManyRangesAsItsCapacityAllows)
{
    constexpr std::int32_t capacity = 64;
    UdtReceiveLossList list(capacity);
    const std::int32_t base = 0x7FFFFFF0;
    // Inserts every second number, giving 32 separate entries; the numbers wrap to 0 at i = 16.
    for (std::int32_t i = 0; i < capacity; i += 2)
        ASSERT_TRUE(list.Insert(Seq::Increment(base, i), Seq::Increment(base, i))) << i;
    // This number lies 64 past the first, one beyond the largest distance of 63.
    EXPECT_FALSE(list.Insert(Seq::Increment(base, capacity), Seq::Increment(base, capacity)));
    EXPECT_EQ(list.GetLossLength(), capacity / 2);
    EXPECT_EQ(Words(list, capacity).size(), static_cast<std::size_t>(capacity / 2));
    EXPECT_TRUE(list.Remove(base));
    // With base gone the first number is base + 2, so base + 65 is 63 away and just fits.
    EXPECT_TRUE(list.Insert(Seq::Increment(base, capacity), Seq::Increment(base, capacity + 1)));
    EXPECT_TRUE(list.RemoveRange(0, 0x7FFFFFFF));
    EXPECT_EQ(list.GetLossLength(), 0);
}

TEST(UdtReceiveLossList, EmptyListAnswersNothing)
{
    UdtReceiveLossList list(8);
    EXPECT_EQ(list.GetFirstLostSequence(), -1);
    EXPECT_FALSE(list.Remove(3));
    EXPECT_FALSE(list.Find(0, 0x7FFFFFFF));
    EXPECT_TRUE(list.RemoveRange(0, 10));
    EXPECT_TRUE(Words(list).empty());
    ASSERT_TRUE(list.Insert(7, 7));
    EXPECT_TRUE(list.Remove(7));
    EXPECT_EQ(list.GetFirstLostSequence(), -1);
    // 2 lies before the earlier 7, yet is accepted: the order rule looks only at numbers still
    // listed.
    ASSERT_TRUE(list.Insert(2, 3)); // anything may start an emptied list
    EXPECT_EQ(list.GetFirstLostSequence(), 2);
    EXPECT_THROW(UdtReceiveLossList(0), Udt::UdtException);
}

// Gaps appended as a receiver sees them, arrivals and drop requests removing
// numbers, across the wrap; checked against a plain set.
TEST(UdtReceiveLossList, AgreesWithASetUnderRandomUse)
{
    constexpr std::int32_t capacity = 256;
    std::mt19937 random(424242);
    UdtReceiveLossList list(capacity);
    // Offsets keep growing where sequence numbers wrap, so the set's plain ordering stays right:
    // offset 512 is sequence number 0.
    std::set<std::int64_t> model; // offsets from the base
    const std::int32_t base = 0x7FFFFE00;
    const auto sequenceOf = [&](std::int64_t offset) { return Seq::Increment(base, static_cast<std::int32_t>(offset)); };
    std::int64_t received = 0; // the largest offset received

    for (int step = 0; step < 20000; ++step) {
        const int action = static_cast<int>(random() % 10);
        if (action < 4) {
            const std::int64_t first = received + 1;
            const std::int64_t last = first + random() % 5;
            // Mirrors the list's capacity rule: the new last number must lie less than capacity
            // past the oldest one held. A refused gap leaves both the model and received as they
            // were.
            const bool fits = model.empty() ? last - first < capacity : last - *model.begin() < capacity;
            ASSERT_EQ(list.Insert(sequenceOf(first), sequenceOf(last)), fits) << step;
            if (fits) {
                for (std::int64_t n = first; n <= last; ++n)
                    model.insert(n);
                // The number just after the gap is the arrival that revealed it. After a gap 1..3
                // received is 4 and the next gap starts at 5, so gaps inserted here never touch.
                received = last + 1;
            }
        } else if (action < 7) {
            // Often picks a number that is not held, which the list must refuse just when the set
            // erases nothing.
            const std::int64_t n = received - static_cast<std::int64_t>(random() % 40);
            ASSERT_EQ(list.Remove(sequenceOf(n)), model.erase(n) == 1) << step;
        } else if (action < 8) {
            const std::int64_t first = received - static_cast<std::int64_t>(random() % 60);
            const std::int64_t last = first + random() % 12;
            model.erase(model.lower_bound(first), model.upper_bound(last));
            list.RemoveRange(sequenceOf(first), sequenceOf(last));
        } else {
            const std::int64_t first = received - static_cast<std::int64_t>(random() % 60);
            const std::int64_t last = first + random() % 4;
            // The smallest held number at or after first decides it: the span holds a loss exactly
            // when that number is not past last.
            const auto found = model.lower_bound(first);
            ASSERT_EQ(list.Find(sequenceOf(first), sequenceOf(last)), found != model.end() && *found <= last) << step;
        }
        // Checked after each step, so a drop request whose result is not compared above still
        // shows up here if it removed the wrong numbers.
        ASSERT_EQ(list.GetLossLength(), static_cast<std::int32_t>(model.size())) << step;
        ASSERT_EQ(list.GetFirstLostSequence(), model.empty() ? -1 : sequenceOf(*model.begin())) << step;
    }

    // The report lists exactly the numbers held.
    std::vector<std::int32_t> words(static_cast<std::size_t>(capacity) * 2);
    std::int32_t count = 0;
    list.GetLossArray(words.data(), count, capacity * 2);
    std::set<std::int64_t> reported;
    for (std::int32_t i = 0; i < count; ++i) {
        if (words[static_cast<std::size_t>(i)] < 0) {
            const std::int32_t first = words[static_cast<std::size_t>(i)] & 0x7FFFFFFF;
            // Steps i onto the range's second word, so the loop does not read it again as a single
            // number.
            const std::int32_t last = words[static_cast<std::size_t>(++i)];
            // Ends on equality after inserting, since a range across the wrap has a last number
            // smaller than its first and n <= last would fail at once.
            for (std::int32_t n = first;; n = Seq::Increment(n)) {
                reported.insert(Seq::Offset(base, n));
                if (n == last)
                    break;
            }
        } else {
            reported.insert(Seq::Offset(base, words[static_cast<std::size_t>(i)]));
        }
    }
    EXPECT_EQ(reported, model);
}

} // namespace
