/*
 * Holds lost sequence numbers as ranges in fixed arrays used as a ring, linked in sequence order
 * through next and prior. A range's index follows from its distance to the head's start, so Remove
 * reaches a number by arithmetic and a walk back instead of following the links. Insert appends
 * past the tail only. Both removal paths end in Cut, which trims, splits or unlinks a range and
 * keeps length in step. The report methods write ranges in list order, and TakeOverdueLosses also
 * restamps those it wrote.
 */
#include "udt/receive_loss_list.h"

#include "udt/exception.h"
#include "udt/sequence.h"

#include <algorithm>
#include <array>
#include <vector>

namespace Udt {

namespace Seq = UdtSequence;

// A range starting at s sits at head plus the distance from the head's start to s, modulo
// capacity. With capacity 8, 10-12 goes to index 0 and 15 to index 5; cutting out 11 leaves 10 at
// index 0 and puts 12 at index 2. The listed span stays shorter than capacity, so two ranges
// cannot claim one index.
struct UdtReceiveLossList::Impl {
    std::int32_t capacity;
    // Remove tells used entries from free ones by this value alone, so an entry that leaves the
    // list must be reset.
    std::vector<std::int32_t> starts; // -1 for a free entry
    std::vector<std::int32_t> ends;   // -1 for a range of one number
    std::vector<std::int32_t> next;   // -1 at the tail
    std::vector<std::int32_t> prior;  // -1 at the head
    std::vector<std::int64_t> reported; // when the range was last reported
    std::int32_t head = -1;
    std::int32_t tail = -1;
    // Counts sequence numbers, not ranges: 10-12 and 15 give 4.
    std::int32_t length = 0;

    explicit Impl(std::int32_t size)
        : capacity(size)
        , starts(static_cast<std::size_t>(size), -1)
        , ends(static_cast<std::size_t>(size), -1)
        , next(static_cast<std::size_t>(size), -1)
        , prior(static_cast<std::size_t>(size), -1)
        , reported(static_cast<std::size_t>(size), 0)
    {
    }

    std::int32_t End(std::int32_t index) const { return ends[index] == -1 ? starts[index] : ends[index]; }

    std::int32_t IndexAfter(std::int32_t index, std::int32_t distance) const
    {
        // Added in 64 bits, so that a large index plus distance cannot overflow before the modulo.
        return static_cast<std::int32_t>((std::int64_t{index} + distance) % capacity);
    }

    void Store(std::int32_t index, std::int32_t first, std::int32_t last)
    {
        starts[index] = first;
        ends[index] = last == first ? -1 : last;
    }

    // The range at index as loss report words: a single number as itself, a
    // range as its start with bit 31 set, then its end.
    void WriteWords(std::int32_t index, std::int32_t* words, std::int32_t& count) const
    {
        if (ends[index] == -1) {
            words[count++] = starts[index];
        } else {
            words[count++] = static_cast<std::int32_t>(static_cast<std::uint32_t>(starts[index]) | 0x80000000u);
            words[count++] = ends[index];
        }
    }

    void Free(std::int32_t index)
    {
        starts[index] = -1;
        ends[index] = -1;
        next[index] = -1;
        prior[index] = -1;
    }

    void Unlink(std::int32_t index)
    {
        const std::int32_t before = prior[index];
        const std::int32_t after = next[index];
        if (before != -1)
            next[before] = after;
        else
            head = after;
        if (after != -1)
            prior[after] = before;
        else
            tail = before;
        Free(index);
    }

    // Removes first..last, which lie inside the range at index.
    void Cut(std::int32_t index, std::int32_t first, std::int32_t last)
    {
        const std::int32_t rangeStart = starts[index];
        const std::int32_t rangeEnd = End(index);
        length -= Seq::Length(first, last);
        const bool keepLeft = first != rangeStart;
        const bool keepRight = last != rangeEnd;
        const std::int32_t restStart = Seq::Increment(last);
        // What remains to the right starts at a later number, so it needs the index that belongs
        // to that number.
        const std::int32_t rest = keepRight ? IndexAfter(index, Seq::Offset(rangeStart, restStart)) : -1;

        if (!keepLeft && !keepRight) {
            Unlink(index);
        } else if (!keepLeft) { // the rest takes the range's place in the list
            Store(rest, restStart, rangeEnd);
            // The remainder keeps the old report time; a cut must not delay its next report.
            reported[rest] = reported[index];
            next[rest] = next[index];
            prior[rest] = prior[index];
            if (prior[index] != -1)
                next[prior[index]] = rest;
            else
                head = rest;
            if (next[index] != -1)
                prior[next[index]] = rest;
            else
                tail = rest;
            Free(index);
        } else {
            // The left part keeps its start, hence its index and its link to the range before;
            // only a right part has to be linked in.
            Store(index, rangeStart, Seq::Decrement(first));
            if (keepRight) {
                Store(rest, restStart, rangeEnd);
                reported[rest] = reported[index];
                next[rest] = next[index];
                prior[rest] = index;
                if (next[index] != -1)
                    prior[next[index]] = rest;
                else
                    tail = rest;
                next[index] = rest;
            }
        }
        if (length == 0)
            head = tail = -1;
    }

    // Removes the listed numbers in first..last, a stretch in sequence order
    // inside the listed span.
    void RemoveStretch(std::int32_t first, std::int32_t last)
    {
        for (std::int32_t i = head; i != -1;) {
            // Read before Cut, which may free this entry. A remainder that Cut creates starts
            // after last, so skipping it loses nothing.
            const std::int32_t following = next[i];
            const std::int32_t rangeStart = starts[i];
            const std::int32_t rangeEnd = End(i);
            if (Seq::Compare(rangeStart, last) > 0)
                break;
            // Only the overlap is cut: for the range 10-20 and the stretch 15-30, that is 15-20.
            if (Seq::Compare(rangeEnd, first) >= 0)
                Cut(i, Seq::Compare(rangeStart, first) >= 0 ? rangeStart : first,
                    Seq::Compare(rangeEnd, last) <= 0 ? rangeEnd : last);
            i = following;
        }
    }
};

UdtReceiveLossList::UdtReceiveLossList(std::int32_t capacity)
{
    // IndexAfter divides by the capacity, so it must not be zero.
    if (capacity < 1)
        throw UdtException(UdtErrorCode::BadParameters);
    impl_ = std::make_unique<Impl>(capacity);
}

UdtReceiveLossList::~UdtReceiveLossList() = default;

bool UdtReceiveLossList::Insert(std::int32_t first, std::int32_t last, std::int64_t reportedAt)
{
    Impl& l = *impl_;
    // Exact distances: a wrapping comparison lets a number about 2^30 away
    // seem to follow the tail while its place comes out negative.
    if (!Seq::IsValid(first) || !Seq::IsValid(last) || Seq::Distance(first, last) >= l.capacity)
        return false;
    // An empty list starts over at index 0 whatever the number; later indexes are counted from
    // there.
    if (l.length == 0) {
        l.head = l.tail = 0;
        l.Store(0, first, last);
        l.reported[0] = reportedAt;
        l.next[0] = l.prior[0] = -1;
        l.length = Seq::Length(first, last);
        return true;
    }
    const std::int32_t headStart = l.starts[l.head];
    const std::int32_t place = Seq::Distance(headStart, first);
    // The new range must begin after the last listed number and end within capacity of the head's
    // start. A first before the head shows up as a huge distance: with the head at 100, 98-102 has
    // its end at distance 2, less than its place, and is refused. A refusal leaves the list
    // unchanged.
    if (place <= Seq::Distance(headStart, l.End(l.tail)) || Seq::Distance(headStart, last) >= l.capacity
        || Seq::Distance(headStart, last) < place)
        return false;

    // Only a tail of two or more numbers is extended: 10-11 followed by 12 becomes 10-12, while a
    // lone 10 followed by 11 stays two entries.
    if (l.ends[l.tail] != -1 && Seq::Increment(l.ends[l.tail]) == first) {
        l.ends[l.tail] = last;
        // The joined range has one time, and the later one is kept, so it is not overdue before
        // its newest part is.
        l.reported[l.tail] = std::max(l.reported[l.tail], reportedAt);
    } else {
        const std::int32_t index = l.IndexAfter(l.head, place);
        l.Store(index, first, last);
        l.reported[index] = reportedAt;
        l.next[l.tail] = index;
        l.prior[index] = l.tail;
        l.next[index] = -1;
        l.tail = index;
    }
    l.length += Seq::Length(first, last);
    return true;
}

bool UdtReceiveLossList::Remove(std::int32_t sequence)
{
    Impl& l = *impl_;
    if (l.length == 0 || !Seq::IsValid(sequence))
        return false;
    const std::int32_t offset = Seq::Distance(l.starts[l.head], sequence);
    if (offset >= l.capacity)
        return false;
    std::int32_t index = l.IndexAfter(l.head, offset);
    // The walk back ends at the head's entry at the latest, since the offset is counted from
    // there; it steps from index 0 to the last one where the ring wraps. A number in a gap or past
    // the tail also lands on an earlier range, which the end check then rules out.
    if (l.starts[index] != sequence) {
        // The range that holds it starts at the nearest used index before.
        do
            index = index == 0 ? l.capacity - 1 : index - 1;
        while (l.starts[index] == -1);
        if (l.ends[index] == -1 || Seq::Compare(sequence, l.ends[index]) > 0)
            return false;
    }
    l.Cut(index, sequence, sequence);
    return true;
}

bool UdtReceiveLossList::RemoveRange(std::int32_t first, std::int32_t last)
{
    Impl& l = *impl_;
    if (l.length == 0)
        return true;
    // The request and the listed span as up to two stretches of plain numbers each.
    struct Stretch {
        // The default is an empty stretch: its high of -1 makes every overlap with it come out
        // empty.
        std::int64_t low = 0, high = -1;
    };
    const auto split = [](std::int32_t from, std::int32_t to) {
        return from <= to ? std::array<Stretch, 2>{Stretch{from, to}, Stretch{}}
                          : std::array<Stretch, 2>{Stretch{from, Seq::Max}, Stretch{0, to}};
    };
    // A range whose start exceeds its end wraps past Seq::Max. If Max-1 to 3 is listed and Max to
    // 1 is asked, the overlaps are Max alone and 0-1, removed one after the other.
    const auto asked = split(first, last);
    const auto listed = split(l.starts[l.head], l.End(l.tail));
    for (const auto& a : asked)
        for (const auto& s : listed) {
            // Limiting the request to the listed span keeps the numbers near those in the list,
            // where the wrapping Compare orders them correctly, however wide the request is.
            const std::int64_t from = std::max(a.low, s.low);
            const std::int64_t to = std::min(a.high, s.high);
            if (from <= to && l.length > 0)
                l.RemoveStretch(static_cast<std::int32_t>(from), static_cast<std::int32_t>(to));
        }
    return true;
}

bool UdtReceiveLossList::Find(std::int32_t first, std::int32_t last) const
{
    const Impl& l = *impl_;
    if (l.length == 0)
        return false;
    for (std::int32_t i = l.head; i != -1; i = l.next[i]) {
        const std::int32_t start = l.starts[i];
        if (start == first)
            return true;
        const std::int32_t order = Seq::Compare(start, first);
        if (order > 0)
            return Seq::Compare(start, last) <= 0; // later ranges start later still
        // A range that starts before first still counts if it reaches it; a single number there
        // cannot.
        if (l.ends[i] != -1 && Seq::Compare(l.ends[i], first) >= 0)
            return true;
    }
    return false;
}

std::int32_t UdtReceiveLossList::GetLossLength() const
{
    return impl_->length;
}

std::int32_t UdtReceiveLossList::GetFirstLostSequence() const
{
    return impl_->length == 0 ? -1 : impl_->starts[impl_->head];
}

void UdtReceiveLossList::GetLossArray(std::int32_t* words, std::int32_t& count, std::int32_t limit) const
{
    const Impl& l = *impl_;
    count = 0;
    if (l.head == -1 || limit < 2)
        return;
    // One word is held back because a range takes two: with a limit of 4, a range begun at count 2
    // just fits, and at count 3 the loop stops.
    for (std::int32_t i = l.head; i != -1 && count < limit - 1; i = l.next[i])
        l.WriteWords(i, words, count);
}

void UdtReceiveLossList::TakeOverdueLosses(std::int32_t* words, std::int32_t& count, std::int32_t limit,
    std::int64_t deadline, std::int64_t now)
{
    Impl& l = *impl_;
    count = 0;
    for (std::int32_t i = l.head; i != -1 && count < limit - 1; i = l.next[i]) {
        // Later ranges may still be overdue, as list order follows sequence numbers and not report
        // times.
        if (l.reported[i] > deadline)
            continue;
        l.WriteWords(i, words, count);
        // Only ranges actually written get the new time; those that did not fit stay overdue for
        // the next call.
        l.reported[i] = now;
    }
}

} // namespace Udt
