// The receiver's loss list, fed the gaps that arriving data packets open
// and the arrivals and drop requests that close them. The input: the
// capacity (2 bytes), a base sequence number (4 bytes), then operations of
// one byte each (bit 4 set: raw numbers) followed by their numbers
// (sequence_numbers.h). After every operation the ranges the list reports
// add up to its count, lie in order within the capacity, and agree with
// what the operation said it did.

#include "fuzz/sequence_numbers.h"
#include "udt/receive_loss_list.h"

#include <vector>

namespace {

namespace Seq = Udt::UdtSequence;

struct Range {
    std::int32_t first;
    std::int32_t last;
};

// Whether any number of the range lies in first..last taken as plain
// numbers, wrapping past the largest to 0 when first is above last.
bool Overlaps(const Range& range, std::int32_t first, std::int32_t last)
{
    for (std::int32_t n = range.first;; n = Seq::Increment(n)) {
        if (first <= last ? n >= first && n <= last : n >= first || n <= last)
            return true;
        if (n == range.last)
            return false;
    }
}

// The listed ranges, checked against the count and against each other.
std::vector<Range> CheckedRanges(const Udt::UdtReceiveLossList& list, std::int32_t capacity)
{
    std::vector<std::int32_t> words(2 * static_cast<std::size_t>(capacity) + 2);
    std::int32_t count = 0;
    list.GetLossArray(words.data(), count, static_cast<std::int32_t>(words.size()));
    std::vector<Range> ranges;
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        Range range{words[i] & 0x7FFFFFFF, words[i] & 0x7FFFFFFF};
        if (words[i] < 0) {
            FuzzSupport::Expect(i + 1 < count, "a range's end follows its start");
            range.last = words[++i];
        }
        FuzzSupport::Expect(Seq::IsValid(range.last) && Seq::Compare(range.first, range.last) <= 0,
                            "a listed range is in order");
        FuzzSupport::Expect(ranges.empty() || Seq::Compare(ranges.back().last, range.first) < 0,
                            "listed ranges follow each other");
        total += Seq::Length(range.first, range.last);
        ranges.push_back(range);
    }
    FuzzSupport::Expect(total == list.GetLossLength(), "the listed ranges add up to the count");
    FuzzSupport::Expect(total <= capacity, "the count stays within the capacity");
    FuzzSupport::Expect(ranges.empty() ? list.GetFirstLostSequence() == -1
                                       : list.GetFirstLostSequence() == ranges.front().first
                                             && Seq::Offset(ranges.front().first, ranges.back().last) < capacity,
                        "the listed numbers lie within the capacity of the first");
    return ranges;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InputReader input(data, size);
    const std::int32_t capacity = 1 + input.Word16() % 4096;
    FuzzSupport::SequenceNumbers numbers(input);
    Udt::UdtReceiveLossList list(capacity);
    std::vector<std::int32_t> words(2 * static_cast<std::size_t>(capacity) + 2);
    std::int64_t now = 0;
    while (!input.Empty()) {
        const std::uint8_t operation = input.Byte();
        const bool raw = (operation & 0x10) != 0;
        const std::int32_t before = list.GetLossLength();
        const std::int32_t first = numbers.Next(raw);
        const std::int32_t last = operation % 5 == 1 ? first : numbers.Next(raw);
        switch (operation % 5) {
        case 0:
            if (list.Insert(first, last, ++now))
                FuzzSupport::Expect(list.GetLossLength() == before + Seq::Length(first, last),
                                    "an insertion lists the whole range");
            else
                FuzzSupport::Expect(list.GetLossLength() == before, "a refused insertion changes nothing");
            break;
        case 1: {
            const bool removed = list.Remove(first);
            FuzzSupport::Expect(list.GetLossLength() == before - (removed ? 1 : 0),
                                "a removal takes one number or none");
            FuzzSupport::Expect(!Seq::IsValid(first) || !list.Find(first, first),
                                "a removed number is no longer listed");
            break;
        }
        case 2:
            list.RemoveRange(first, last);
            for (const Range& range : CheckedRanges(list, capacity))
                FuzzSupport::Expect(!Overlaps(range, first, last), "a removed stretch is no longer listed");
            break;
        case 3:
            list.Find(first, last);
            break;
        default: {
            std::int32_t count = 0;
            list.TakeOverdueLosses(words.data(), count, static_cast<std::int32_t>(words.size()), first, ++now);
            FuzzSupport::Expect(count >= 0 && count <= static_cast<std::int32_t>(words.size()),
                                "overdue losses fit the words given");
            break;
        }
        }
        CheckedRanges(list, capacity);
    }
    return 0;
}
