/*
 * Checks a list of lost sequence numbers with a fixed capacity. Insert takes an inclusive range
 * and returns how many numbers were new, RemoveUpTo drops what an acknowledgement covers, and
 * PopFirst takes the oldest number. The numbers run from 0 to 0x7FFFFFFF and wrap, so age is
 * judged by distance, not by raw value. The capacity bounds the span from the oldest to the newest
 * listed number, not just their count; an insert beyond it returns 0 and changes nothing.
 */
#include "udt/exception.h"
#include "udt/send_loss_list.h"
#include "udt/sequence.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Udt::UdtSendLossList;
namespace Seq = Udt::UdtSequence;

// -1 can mark the empty list because sequence numbers are not negative. Popping empties the list,
// so GetLossLength has to be checked first.
std::vector<std::int32_t> PopAll(UdtSendLossList& list)
{
    std::vector<std::int32_t> numbers;
    for (std::int32_t s; (s = list.PopFirst()) != -1;)
        numbers.push_back(s);
    return numbers;
}

TEST(UdtSendLossList, PopsARangeOneNumberAtATime)
{
    UdtSendLossList list(64);
    EXPECT_EQ(list.PopFirst(), -1);
    EXPECT_EQ(list.Insert(10, 12), 3);
    EXPECT_EQ(list.GetLossLength(), 3);
    EXPECT_EQ(PopAll(list), (std::vector<std::int32_t>{10, 11, 12}));
    EXPECT_EQ(list.GetLossLength(), 0);
}

TEST(UdtSendLossList, InsertCountsOnlyNewNumbersAndCoalesces)
{
    // added holds what each Insert returns. After 3..7, the range 6..9 adds only 8 and 9, so 2;
    // 10..25 over a listed 20..22 adds 16 - 3 = 13; 12..17 fills both gaps around 14..15 and adds
    // 4.
    const struct {
        std::vector<std::pair<std::int32_t, std::int32_t>> inserts;
        std::vector<std::int32_t> added;
        std::vector<std::int32_t> listed;
    } cases[] = {
        {{{3, 7}, {6, 9}}, {5, 2}, {3, 4, 5, 6, 7, 8, 9}},
        {{{5, 5}, {5, 5}}, {1, 0}, {5}},
        {{{5, 5}, {5, 8}}, {1, 3}, {5, 6, 7, 8}},          // a single number grows into a range
        {{{5, 9}, {5, 7}}, {5, 0}, {5, 6, 7, 8, 9}},
        {{{20, 22}, {10, 11}}, {3, 2}, {10, 11, 20, 21, 22}}, // before the first range
        {{{20, 22}, {10, 25}}, {3, 13}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}},
        {{{10, 11}, {14, 15}, {18, 19}, {12, 17}}, {2, 2, 2, 4}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
        {{{10, 11}, {13, 13}, {12, 12}}, {2, 1, 1}, {10, 11, 12, 13}},
        {{{10, 20}, {12, 14}, {20, 21}}, {11, 0, 1}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
        {{{30, 30}, {31, 31}, {29, 33}}, {1, 1, 3}, {29, 30, 31, 32, 33}},
    };
    for (const auto& c : cases) {
        UdtSendLossList list(64);
        for (std::size_t i = 0; i < c.inserts.size(); ++i)
            EXPECT_EQ(list.Insert(c.inserts[i].first, c.inserts[i].second), c.added[i])
                << c.inserts[i].first << ".." << c.inserts[i].second;
        EXPECT_EQ(list.GetLossLength(), static_cast<std::int32_t>(c.listed.size()));
        EXPECT_EQ(PopAll(list), c.listed);
    }
}

TEST(UdtSendLossList, RemoveUpToDropsEverythingUpToTheNumber)
{
    // The bound itself goes too, and it need not be listed: with 3..4, 8 and 10..12 listed, 6
    // falls in a gap and drops only 3 and 4, while 10 cuts the last range to 11..12.
    const struct {
        std::vector<std::pair<std::int32_t, std::int32_t>> inserts;
        std::int32_t upTo;
        std::vector<std::int32_t> left;
    } cases[] = {
        {{{3, 9}}, 7, {8, 9}},
        {{{3, 9}}, 2, {3, 4, 5, 6, 7, 8, 9}}, // before the first: nothing changes
        {{{3, 9}}, 3, {4, 5, 6, 7, 8, 9}},
        {{{3, 9}}, 9, {}},
        {{{3, 9}}, 1000, {}},
        {{{3, 4}, {8, 8}, {10, 12}}, 8, {10, 11, 12}},
        {{{3, 4}, {8, 8}, {10, 12}}, 6, {8, 10, 11, 12}},
        {{{3, 4}, {8, 8}, {10, 12}}, 10, {11, 12}},
        {{{3, 4}, {8, 8}, {10, 12}}, 11, {12}},
        {{{5, 5}}, 5, {}},
    };
    for (const auto& c : cases) {
        UdtSendLossList list(64);
        for (auto [first, last] : c.inserts)
            list.Insert(first, last);
        list.RemoveUpTo(c.upTo);
        EXPECT_EQ(list.GetLossLength(), static_cast<std::int32_t>(c.left.size())) << c.upTo;
        EXPECT_EQ(PopAll(list), c.left) << c.upTo;
    }
}

TEST(UdtSendLossList, WorksAcrossTheSequenceWrap)
{
    UdtSendLossList list(32);
    // The range holds 0x7FFFFFFE, 0x7FFFFFFF, 0 and 1. By raw value it would look reversed; by age
    // 0 follows 0x7FFFFFFF, so the removal below leaves 0, 1 and 3.
    EXPECT_EQ(list.Insert(0x7FFFFFFE, 1), 4);
    EXPECT_EQ(list.Insert(0x7FFFFFFC, 0x7FFFFFFC), 1);
    EXPECT_EQ(list.Insert(3, 3), 1);
    list.RemoveUpTo(0x7FFFFFFF);
    EXPECT_EQ(PopAll(list), (std::vector<std::int32_t>{0, 1, 3}));
}

TEST(UdtSendLossList, RefusesHostileRanges)
{
    UdtSendLossList list(16);
    const std::pair<std::int32_t, std::int32_t> refused[] = {
        {9, 5},                   // reversed
        {-1, 5},                  // not sequence numbers
        {5, -7},
        {0, 0x7FFFFFFF},          // wider than the list
        {100, 100 + 16},
    };
    for (auto [first, last] : refused)
        EXPECT_EQ(list.Insert(first, last), 0) << first << ".." << last;
    EXPECT_EQ(list.GetLossLength(), 0);

    EXPECT_EQ(list.Insert(100, 110), 11);
    // With 16 places and 100 as the oldest, 115 is the last number that fits: 100..116 would span
    // 17.
    EXPECT_EQ(list.Insert(116, 116), 0);  // would stretch the list beyond its capacity
    EXPECT_EQ(list.Insert(90, 95), 0);
    EXPECT_EQ(list.Insert(115, 115), 1);
    EXPECT_EQ(list.Insert(0x40000000, 0x40000000), 0); // far away in either direction
    list.RemoveUpTo(-3);
    list.RemoveUpTo(0x7FFFFFFF); // far before the list compares as before it
    EXPECT_EQ(list.GetLossLength(), 12);
    EXPECT_EQ(list.Insert(99, 99), 0); // 99 and 115 would share a place
    // Here 0 means already listed, not refused; the result does not tell the two apart.
    EXPECT_EQ(list.Insert(101, 101), 0);
    EXPECT_EQ(PopAll(list).size(), 12u);
}

// Ranges a peer could report that start or end about 2^30 from the listed
// numbers, where the wrapping comparison judges by raw values and its
// answers disagree with each other: each is refused and changes nothing.
TEST(UdtSendLossList, RefusesRangesAbout2To30FromTheListedNumbers)
{
    // Half of the 2^31 sequence numbers, so a number this far away is equally far in both
    // directions.
    constexpr std::int32_t quarter = 0x40000000;
    using Range = std::pair<std::int32_t, std::int32_t>;
    // In each row but the last, one end lies beside or inside the listed range, so a check of that
    // end alone would let the range in.
    const struct {
        const char* what;
        Range listed;
        Range refused;
    } cases[] = {
        {"ending 2^30 after", {100, 110}, {115, 110 + quarter}},
        {"ending 2^30 + 1 after", {100, 110}, {115, 111 + quarter}},
        {"starting 2^30 before", {0x60000000, 0x60000010}, {0x60000000 - quarter - 1, 0x60000000 - 10}},
        {"starting exactly 2^30 before", {0x60000000, 0x60000010}, {0x60000000 - quarter, 0x60000005}},
        {"across the wrap", {0x7FFFFFF0, 5}, {10, Seq::Increment(5, quarter)}},
        {"a single number 2^30 away", {100, 110}, {100 + quarter, 100 + quarter}},
    };
    for (const auto& c : cases) {
        UdtSendLossList list(64);
        const std::int32_t listed = list.Insert(c.listed.first, c.listed.second);
        ASSERT_GT(listed, 0) << c.what;
        EXPECT_EQ(list.Insert(c.refused.first, c.refused.second), 0) << c.what;
        EXPECT_EQ(list.GetLossLength(), listed) << c.what;
        const std::vector<std::int32_t> numbers = PopAll(list);
        EXPECT_EQ(numbers.size(), static_cast<std::size_t>(listed)) << c.what;
        EXPECT_EQ(numbers.front(), c.listed.first) << c.what;
        EXPECT_EQ(numbers.back(), c.listed.second) << c.what;
    }
}

TEST(UdtSendLossList, CoalescesAFullListIntoOneRange)
{
    constexpr std::int32_t capacity = 64;
    UdtSendLossList list(capacity);
    const std::int32_t base = 0x7FFFFFE0; // the list straddles the wrap
    // Every second number makes 32 ranges of one, half of them before the wrap. The full range
    // then adds the 32 numbers between them and fills the list.
    for (std::int32_t i = 0; i < capacity; i += 2)
        ASSERT_EQ(list.Insert(Seq::Increment(base, i), Seq::Increment(base, i)), 1) << i;
    EXPECT_EQ(list.GetLossLength(), capacity / 2);
    EXPECT_EQ(list.Insert(base, Seq::Increment(base, capacity - 1)), capacity / 2);
    EXPECT_EQ(list.Insert(Seq::Increment(base, capacity), Seq::Increment(base, capacity)), 0); // no room beyond
    list.RemoveUpTo(Seq::Increment(base, 40));
    EXPECT_EQ(list.GetLossLength(), capacity - 41);
    EXPECT_EQ(list.PopFirst(), Seq::Increment(base, 41));
    // After the pop the oldest number is base + 42, so base + 105 makes a span of exactly 64 and
    // fits. Before the pop the span would have been 65.
    EXPECT_EQ(list.Insert(Seq::Increment(base, capacity + 41), Seq::Increment(base, capacity + 41)), 1);
}

TEST(UdtSendLossList, RefusesAnEmptyCapacity)
{
    EXPECT_THROW(UdtSendLossList(0), Udt::UdtException);
}

// Random inserts, removals and pops inside a window that slides across the
// wrap, checked against a plain set of the numbers.
TEST(UdtSendLossList, AgreesWithASetUnderRandomUse)
{
    constexpr std::int32_t capacity = 128;
    std::mt19937 random(20240611);
    UdtSendLossList list(capacity);
    // 64-bit offsets keep their plain order across the wrap, so begin() is the oldest number.
    std::set<std::int64_t> model; // offsets from the base
    const std::int32_t base = 0x7FFFFF00;
    std::int64_t low = 0; // everything below is acknowledged
    const auto sequenceOf = [&](std::int64_t offset) { return Seq::Increment(base, static_cast<std::int32_t>(offset)); };

    for (int step = 0; step < 20000; ++step) {
        // Of 11 actions, 5 insert, 2 remove, 3 pop and 1 tries a range that must be refused.
        const int action = static_cast<int>(random() % 11);
        if (action == 10) {
            // Hostile: one end at least 2^29 away from the window. Refused,
            // and nothing changes.
            const std::int64_t near = low + random() % capacity;
            // far is 2^29 to 3 * 2^29 - 1 steps ahead of near. On a circle of 2^31 that leaves
            // more than 2^29 the other way round, so it is far in both directions.
            const std::int64_t far = near + (1 << 29) + random() % (1 << 30);
            const bool endFar = random() % 2 == 0;
            ASSERT_EQ(list.Insert(sequenceOf(endFar ? near : far), sequenceOf(endFar ? far : near)), 0) << step;
        } else if (action < 5) {
            // last is at most low + 68 and nothing below low is listed, so the span stays within
            // 128 and no insert here is refused for want of room.
            const std::int64_t first = low + random() % (capacity / 2);
            const std::int64_t last = first + random() % 6;
            std::int32_t added = 0;
            for (std::int64_t n = first; n <= last; ++n)
                added += model.insert(n).second ? 1 : 0;
            ASSERT_EQ(list.Insert(sequenceOf(first), sequenceOf(last)), added) << step;
        } else if (action < 7) {
            const std::int64_t upTo = low + random() % 8;
            model.erase(model.begin(), model.upper_bound(upTo));
            list.RemoveUpTo(sequenceOf(upTo));
            // Later inserts start at low, so acknowledged numbers do not come back. A pop leaves
            // low alone, so a popped number may be inserted again.
            low = upTo + 1;
        } else {
            const std::int32_t popped = list.PopFirst();
            if (model.empty()) {
                ASSERT_EQ(popped, -1);
            } else {
                ASSERT_EQ(popped, sequenceOf(*model.begin())) << step;
                model.erase(model.begin());
            }
        }
        ASSERT_EQ(list.GetLossLength(), static_cast<std::int32_t>(model.size())) << step;
    }
}

} // namespace
