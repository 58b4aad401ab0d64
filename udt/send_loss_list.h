#pragma once

#include "pal/diagnostics/non_copyable.h"

#include <cstdint>
#include <memory>

namespace Udt {

// The sender's list of sequence numbers to send again, as ranges in fixed
// arrays allocated once. A range's array index follows from its distance to
// the first listed number, so it usually finds its place without a search.
// Every operation takes the list's own lock.
//
// All listed numbers stay within capacity of each other: an insertion that
// would leave that span, or that is reversed or not a sequence number, adds
// nothing.
class UdtSendLossList : Pal::NonCopyable {
public:
    explicit UdtSendLossList(std::int32_t capacity);
    ~UdtSendLossList();

    // Lists first..last (equal for one number); the count of numbers newly listed.
    std::int32_t Insert(std::int32_t first, std::int32_t last);
    // Removes every listed number up to and including sequence.
    void RemoveUpTo(std::int32_t sequence);
    // The count of listed numbers.
    std::int32_t GetLossLength() const;
    // Removes and returns the first listed number; -1 when there is none.
    std::int32_t PopFirst();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Udt
