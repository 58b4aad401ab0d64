#pragma once

#include "pal/diagnostics/non_copyable.h"

#include <cstdint>
#include <memory>

namespace Udt {

// The receiver's list of sequence numbers that have not arrived, as ranges
// in fixed arrays allocated once, placed by their distance to the first
// listed number. Gaps are only ever appended; arrivals and drop requests
// remove numbers. No lock: the connection's receiving side serialises its use.
//
// All listed numbers stay within capacity of the first: an insertion that
// would leave that span, does not follow the listed numbers, or is reversed
// adds nothing.
//
// Each range also remembers when it was last reported to the sender (any
// time unit the caller likes), so that what stays missing can be reported
// again once an answer is overdue.
class UdtReceiveLossList : Pal::NonCopyable {
public:
    explicit UdtReceiveLossList(std::int32_t capacity);
    ~UdtReceiveLossList();

    // Appends first..last, reported at the given time; false when refused.
    // A range that extends the tail range takes the later of the two times.
    bool Insert(std::int32_t first, std::int32_t last, std::int64_t reportedAt = 0);
    // True when sequence was listed and is now removed.
    bool Remove(std::int32_t sequence);
    // Removes every listed number from first to last as plain numbers,
    // wrapping past 0x7FFFFFFF to 0 when first is above last. Its cost
    // depends on the ranges listed, never on the width asked for.
    bool RemoveRange(std::int32_t first, std::int32_t last);
    // True when any listed number lies in first..last.
    bool Find(std::int32_t first, std::int32_t last) const;

    std::int32_t GetLossLength() const;
    // The first listed number, -1 when none is.
    std::int32_t GetFirstLostSequence() const;
    // The list as loss report words (a range as its first number with bit 31
    // set, then its last), at most limit words.
    void GetLossArray(std::int32_t* words, std::int32_t& count, std::int32_t limit) const;
    // As GetLossArray, but only the ranges last reported at or before the
    // deadline; those written are marked reported at now. The ranges that
    // are split by removals keep their time.
    void TakeOverdueLosses(std::int32_t* words, std::int32_t& count, std::int32_t limit, std::int64_t deadline,
        std::int64_t now);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Udt
