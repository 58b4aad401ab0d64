#include "udt/ack_window.h"

#include "pal/diagnostics/exception.h"
#include "udt/ticker.h"

#include <algorithm>

namespace Udt {

UdtAckWindow::UdtAckWindow(std::int32_t size) : size_(size)
{
    if (size < 2) {
        auto m = Pal::MessageStream();
        m << "ACK window needs at least 2 entries: " << size;
        Pal::ThrowRuntimeException(m);
    }
    ackNumbers_.assign(static_cast<std::size_t>(size), 0);
    ackedSequences_.assign(static_cast<std::size_t>(size), 0);
    sendTimes_.assign(static_cast<std::size_t>(size), 0);
    ackNumbers_[0] = -1;
}

void UdtAckWindow::Store(std::int32_t ackNumber, std::int32_t ackedSequence)
{
    ackNumbers_[head_] = ackNumber;
    ackedSequences_[head_] = ackedSequence;
    sendTimes_[head_] = Ticker::GetTime();
    head_ = (head_ + 1) % size_;
    if (head_ == tail_)
        tail_ = (tail_ + 1) % size_; // its ACK-of-ACK is unlikely to come now
}

std::int64_t UdtAckWindow::Take(std::int32_t index, std::int32_t& ackedSequence, std::int64_t arrival) const
{
    ackedSequence = ackedSequences_[index];
    // An answer from a peer on the same host can arrive, by the stamp the
    // kernel gave it, within the microsecond the ACK left in, or even just
    // before the sender read the clock for it. It is a round trip all the
    // same: the shortest one measurable.
    return std::max<std::int64_t>((arrival > 0 ? arrival : Ticker::GetTime()) - sendTimes_[index], 1);
}

std::int64_t UdtAckWindow::Acknowledge(std::int32_t ackNumber, std::int32_t& ackedSequence, std::int64_t arrival)
{
    ackedSequence = 0;
    if (head_ >= tail_) {
        for (std::int32_t i = tail_; i < head_; ++i) {
            if (ackNumbers_[i] != ackNumber)
                continue;
            const std::int64_t rtt = Take(i, ackedSequence, arrival);
            if (i + 1 == head_) {
                head_ = tail_ = 0;
                ackNumbers_[0] = -1;
            } else {
                tail_ = (i + 1) % size_;
            }
            return rtt;
        }
        return -1;
    }
    for (std::int32_t j = tail_; j < head_ + size_; ++j) {
        const std::int32_t i = j % size_;
        if (ackNumbers_[i] != ackNumber)
            continue;
        const std::int64_t rtt = Take(i, ackedSequence, arrival);
        tail_ = (i + 1) % size_;
        return rtt;
    }
    return -1;
}

} // namespace Udt
