/*
 * Keeps the numbers to resend as a chain of ranges laid over a circular array, where a range's
 * start decides its entry relative to the head. Insert and RemoveUpTo compute that entry and walk
 * the chain only when no range starts there. Insert leaves overlaps with later ranges to
 * MergeForward; RemoveUpTo and PopFirst cut a range with SplitAfter before they move the head.
 * Head, count and highest number must agree whenever the lock is released, since the next span
 * check and placement rest on them.
 */
#include "udt/send_loss_list.h"

#include "pal/threading/annotated_mutex.h"
#include "udt/exception.h"
#include "udt/sequence.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace Udt {

namespace Seq = UdtSequence;

struct UdtSendLossList::Impl {
    mutable Pal::Threading::Mutex lock;
    const std::int32_t capacity;
    std::vector<std::int32_t> starts GUARDED_BY(lock); // -1 for a free entry
    std::vector<std::int32_t> ends GUARDED_BY(lock);   // -1 for a range of one number
    std::vector<std::int32_t> next GUARDED_BY(lock);   // the following range, -1 at the end
    std::int32_t head GUARDED_BY(lock) = -1;
    std::atomic<std::int32_t> length{0}; // listed numbers; also read without the lock as a fast exit
    std::int32_t lastInsert GUARDED_BY(lock) = -1; // where the last insertion landed: a hint for the next
    std::int32_t highest GUARDED_BY(lock) = -1;    // the largest listed number

    explicit Impl(std::int32_t size)
        : capacity(size)
        , starts(static_cast<std::size_t>(size), -1)
        , ends(static_cast<std::size_t>(size), -1)
        , next(static_cast<std::size_t>(size), -1)
    {
    }

    // Needs a non-empty list and a sequence within capacity of the head's start. With capacity 8
    // and head 6 starting at 100, 105 gets (6 + 5 + 8) % 8 = 3; 97 would get 3 too, which is why
    // Fits bounds the span.
    std::int32_t Index(std::int32_t sequence) const REQUIRES(lock)
    {
        return static_cast<std::int32_t>(
            (std::int64_t{head} + Seq::Offset(starts[head], sequence) + capacity) % capacity);
    }

    std::int32_t End(std::int32_t index) const REQUIRES(lock)
    {
        return ends[index] == -1 ? starts[index] : ends[index];
    }

    static std::int32_t EndFor(std::int32_t first, std::int32_t last) { return last == first ? -1 : last; }

    void Store(std::int32_t index, std::int32_t first, std::int32_t last) REQUIRES(lock)
    {
        starts[index] = first;
        ends[index] = EndFor(first, last);
    }

    void Clear(std::int32_t index) REQUIRES(lock)
    {
        starts[index] = -1;
        ends[index] = -1;
        next[index] = -1;
        if (lastInsert == index)
            lastInsert = -1;
    }

    // Visits only the linked entries, so the cost follows the number of ranges, not the capacity.
    void ClearAll() REQUIRES(lock)
    {
        for (std::int32_t i = head; i != -1;) {
            const std::int32_t following = next[i];
            Clear(i);
            i = following;
        }
        head = -1;
        lastInsert = -1;
        highest = -1;
        length.store(0);
    }

    // first..last may join the list without any two ranges sharing an index:
    // the listed numbers and the new ones together lie within capacity of
    // the lower start. Measured by exact distance, as the wrapping comparison
    // judges numbers about 2^30 apart by their raw values.
    bool Fits(std::int32_t first, std::int32_t last) const REQUIRES(lock)
    {
        if (!Seq::IsValid(first) || !Seq::IsValid(last))
            return false;
        const std::int64_t width = Seq::Distance(first, last);
        if (width >= capacity)
            return false;
        if (length.load() == 0)
            return true;
        // The first test covers a range that starts at or after the head, the second one that
        // starts before it and so becomes the new head.
        const std::int32_t start = starts[head];
        return Seq::Distance(start, first) + width < capacity
            || std::int64_t{Seq::Distance(first, start)} + Seq::Distance(start, highest) < capacity;
    }

    // Joins the ranges after index that touch or overlap it.
    void MergeForward(std::int32_t index) REQUIRES(lock)
    {
        std::int32_t listed = length.load();
        // A range of one number is left as it is, even when the next range starts right after it;
        // the count is right either way.
        while (next[index] != -1 && ends[index] != -1) {
            const std::int32_t i = next[index];
            if (Seq::Compare(starts[i], Seq::Increment(ends[index])) > 0)
                break;
            if (ends[i] != -1) {
                if (Seq::Compare(ends[i], ends[index]) > 0) {
                    // Numbers in both ranges were counted twice: 10..15 followed by 13..20 counts
                    // 6 + 8 = 14, less the 3 of 13..15 gives 11 for 10..20.
                    if (Seq::Compare(ends[index], starts[i]) >= 0)
                        listed -= Seq::Length(starts[i], ends[index]);
                    ends[index] = ends[i];
                } else {
                    listed -= Seq::Length(starts[i], ends[i]);
                }
            } else if (starts[i] == Seq::Increment(ends[index])) {
                ends[index] = starts[i];
            } else {
                listed -= 1;
            }
            next[index] = next[i];
            Clear(i);
        }
        length.store(listed);
    }

    // Moves what follows sequence in the range at index to the place of the
    // number after sequence, linked right after the range; returns that place.
    // The head must still be the one the places were computed from.
    std::int32_t SplitAfter(std::int32_t index, std::int32_t sequence) REQUIRES(lock)
    {
        const std::int32_t rest = (Index(sequence) + 1) % capacity;
        const std::int32_t after = Seq::Increment(sequence);
        starts[rest] = after;
        ends[rest] = Seq::Compare(End(index), after) > 0 ? End(index) : -1;
        next[rest] = next[index];
        next[index] = rest;
        return rest;
    }
};

UdtSendLossList::UdtSendLossList(std::int32_t capacity)
{
    // Checked before Impl exists, because its arrays are sized from capacity.
    if (capacity < 1)
        throw UdtException(UdtErrorCode::BadParameters);
    impl_ = std::make_unique<Impl>(capacity);
}

UdtSendLossList::~UdtSendLossList() = default;

std::int32_t UdtSendLossList::Insert(std::int32_t first, std::int32_t last)
{
    Impl& l = *impl_;
    Pal::Threading::LockGuard guard(l.lock);
    if (!l.Fits(first, last))
        return 0;

    if (l.length.load() == 0) {
        // With nothing listed, any entry can serve as the origin of the places, whatever the
        // number.
        l.head = 0;
        l.Store(0, first, last);
        l.next[0] = -1;
        l.lastInsert = 0;
        l.highest = last;
        l.length.store(Seq::Length(first, last));
        return l.length.load();
    }

    const std::int32_t before = l.length.load();
    std::int32_t listed = before;
    const std::int32_t offset = Seq::Offset(l.starts[l.head], first);
    std::int32_t index = l.Index(first);

    // Before the head: the new range becomes the head, and the places of the others still hold
    // because the head's entry and start move by the same distance.
    if (offset < 0) {
        l.Store(index, first, last);
        l.next[index] = l.head;
        l.head = index;
        l.lastInsert = index;
        listed += Seq::Length(first, last);
    } else if (l.starts[index] == first) { // extends the range that starts there, the head included
        l.lastInsert = index;
        const std::int32_t end = l.End(index);
        if (Seq::Compare(last, end) <= 0)
            return 0;
        // The old end is already counted: growing 100..105 to 108 adds 4 - 1 = 3. Later ranges now
        // covered are taken off again in MergeForward.
        listed += Seq::Length(end, last) - 1;
        l.ends[index] = last;
    } else {
        std::int32_t prior = l.head;
        // The walk only goes forward, so the hint serves only if its range starts before first;
        // otherwise the walk begins at the head.
        if (l.lastInsert != -1 && l.starts[l.lastInsert] != -1 && Seq::Compare(l.starts[l.lastInsert], first) < 0)
            prior = l.lastInsert;
        while (l.next[prior] != -1 && Seq::Compare(l.starts[l.next[prior]], first) < 0)
            prior = l.next[prior];

        if (l.ends[prior] == -1 || Seq::Compare(l.ends[prior], first) < 0) {
            l.Store(index, first, last);
            l.next[index] = l.next[prior];
            l.next[prior] = index;
            l.lastInsert = index;
            listed += Seq::Length(first, last);
        } else {
            // First lies inside the prior range, so that range grows and the entry computed for
            // first stays unused.
            l.lastInsert = prior;
            if (Seq::Compare(l.ends[prior], last) >= 0)
                return 0;
            listed += Seq::Length(l.ends[prior], last) - 1;
            l.ends[prior] = last;
            index = prior;
        }
    }

    l.length.store(listed);
    l.MergeForward(index);
    if (Seq::Compare(last, l.highest) > 0)
        l.highest = last;
    // Taken after merging, so numbers that were already listed do not count as new.
    return l.length.load() - before;
}

void UdtSendLossList::RemoveUpTo(std::int32_t sequence)
{
    Impl& l = *impl_;
    Pal::Threading::LockGuard guard(l.lock);
    if (l.length.load() == 0 || !Seq::IsValid(sequence))
        return;
    const std::int32_t offset = Seq::Offset(l.starts[l.head], sequence);
    if (offset < 0)
        return;
    if (Seq::Compare(sequence, l.highest) >= 0) {
        l.ClearAll();
        return;
    }
    // From here on the head's start <= sequence < highest, so some number remains and the new head
    // is never -1.
    const std::int32_t index = l.Index(sequence);
    const std::int32_t oldHead = l.head;
    if (l.starts[index] == sequence) {
        if (l.ends[index] == -1) {
            l.head = l.next[index];
        } else {
            l.head = l.SplitAfter(index, sequence);
            // Cut to the one number removed, so the loop below subtracts 1 and not the part that
            // moved.
            l.ends[index] = -1;
        }
    } else {
        std::int32_t prior = l.head;
        while (l.next[prior] != -1 && Seq::Compare(l.starts[l.next[prior]], sequence) < 0)
            prior = l.next[prior];
        if (l.ends[prior] == -1 || Seq::Compare(l.ends[prior], sequence) <= 0) {
            l.head = l.next[prior];
        } else {
            l.head = l.SplitAfter(prior, sequence);
            // For 100..105 and sequence 102, 103..105 becomes the head and 100..102 remains for
            // the loop below to subtract as 3.
            l.ends[prior] = sequence;
        }
    }

    std::int32_t listed = l.length.load();
    // SplitAfter links the rest right behind the cut range, so this walk from the old head is sure
    // to meet the new one.
    for (std::int32_t i = oldHead; i != l.head;) {
        listed -= l.ends[i] == -1 ? 1 : Seq::Length(l.starts[i], l.ends[i]);
        const std::int32_t following = l.next[i];
        l.Clear(i);
        i = following;
    }
    l.length.store(listed);
}

std::int32_t UdtSendLossList::GetLossLength() const
{
    // The lock keeps out the count Insert stores before merging, which may include numbers twice.
    Pal::Threading::LockGuard guard(impl_->lock);
    return impl_->length.load();
}

std::int32_t UdtSendLossList::PopFirst()
{
    Impl& l = *impl_;
    if (l.length.load() == 0)
        return -1;
    Pal::Threading::LockGuard guard(l.lock);
    // Looked at again, as another thread may have emptied the list before the lock was taken.
    if (l.length.load() == 0)
        return -1;
    const std::int32_t old = l.head;
    const std::int32_t sequence = l.starts[old];
    // Must come before Clear, which wipes the link and the start that SplitAfter computes places
    // from.
    const std::int32_t newHead = l.ends[old] == -1 ? l.next[old] : l.SplitAfter(old, sequence);
    l.Clear(old);
    l.head = newHead;
    // An old count of 1 means the list is now empty; ClearAll then resets the highest number and
    // the hint as well.
    if (l.length.fetch_sub(1) == 1)
        l.ClearAll();
    return sequence;
}

} // namespace Udt
