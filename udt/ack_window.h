#pragma once

#include <cstdint>
#include <vector>

namespace Udt {

// The receiver's record of the acknowledgements it sent: for each ACK
// number, when it went out and which data sequence number it acknowledged.
// The peer's ACK-of-ACK then yields a round-trip sample. Holds at most
// size - 1 records; the oldest is given up when a new one does not fit.
// Not thread-safe: the connection calls it under its own locks.
class UdtAckWindow {
public:
    explicit UdtAckWindow(std::int32_t size);

    // Remembers the ACK with the current time: called just before the ACK
    // is sent, since its answer may arrive before the send returns.
    void Store(std::int32_t ackNumber, std::int32_t ackedSequence);

    // The round-trip time in microseconds of the stored ACK with that
    // number, up to arrival (transport clock, µs; 0: now), at least 1, or
    // -1 when the window does not hold it. On a match the sequence number
    // that ACK carried is returned too (else 0), and that record and every
    // older one are dropped.
    std::int64_t Acknowledge(std::int32_t ackNumber, std::int32_t& ackedSequence, std::int64_t arrival = 0);

private:
    std::int64_t Take(std::int32_t index, std::int32_t& ackedSequence, std::int64_t arrival) const;

    std::vector<std::int32_t> ackNumbers_;
    std::vector<std::int32_t> ackedSequences_;
    std::vector<std::int64_t> sendTimes_; // microseconds
    std::int32_t size_;
    std::int32_t head_ = 0; // next record to write
    std::int32_t tail_ = 0; // oldest live record; head_ == tail_: empty
};

} // namespace Udt
