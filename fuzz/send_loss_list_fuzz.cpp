// The sender's loss list, fed the ranges that loss reports from a peer
// carry and the removals that its acknowledgements cause. The input: the
// capacity (2 bytes), a base sequence number (4 bytes), then operations of
// one byte each (bit 4 set: raw numbers) followed by their numbers
// (sequence_numbers.h). After every operation the count agrees with what
// the operation said it did and stays within the capacity; at the end,
// popping the list yields exactly that many distinct numbers.

#include "fuzz/sequence_numbers.h"
#include "udt/send_loss_list.h"

#include <set>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InputReader input(data, size);
    const std::int32_t capacity = 1 + input.Word16() % 4096;
    FuzzSupport::SequenceNumbers numbers(input);
    Udt::UdtSendLossList list(capacity);
    while (!input.Empty()) {
        const std::uint8_t operation = input.Byte();
        const bool raw = (operation & 0x10) != 0;
        const std::int32_t before = list.GetLossLength();
        switch (operation % 3) {
        case 0: {
            const std::int32_t first = numbers.Next(raw);
            const std::int32_t last = numbers.Next(raw);
            const std::int32_t added = list.Insert(first, last);
            FuzzSupport::Expect(added >= 0 && list.GetLossLength() == before + added,
                                "the count grows by what an insertion says it added");
            break;
        }
        case 1:
            list.RemoveUpTo(numbers.Next(raw));
            FuzzSupport::Expect(list.GetLossLength() <= before, "a removal never lists more");
            break;
        default: {
            const std::int32_t popped = list.PopFirst();
            FuzzSupport::Expect(before == 0 ? popped == -1 : Udt::UdtSequence::IsValid(popped),
                                "popping gives a sequence number, or -1 from an empty list");
            FuzzSupport::Expect(list.GetLossLength() == (before == 0 ? 0 : before - 1), "popping lists one less");
            break;
        }
        }
        FuzzSupport::Expect(list.GetLossLength() >= 0 && list.GetLossLength() <= capacity,
                            "the count stays within the capacity");
    }
    const std::int32_t length = list.GetLossLength();
    std::set<std::int32_t> popped;
    for (std::int32_t sequence = list.PopFirst(); sequence != -1; sequence = list.PopFirst()) {
        FuzzSupport::Expect(popped.insert(sequence).second && static_cast<std::int32_t>(popped.size()) <= length,
                            "the list holds as many distinct numbers as it counts");
    }
    FuzzSupport::Expect(static_cast<std::int32_t>(popped.size()) == length && list.GetLossLength() == 0,
                        "the list holds as many distinct numbers as it counts");
    return 0;
}
