// A connection's performance counters and the sample it reports of them.

#include "udt/connection.h"

#include "pal/threading/annotated_mutex.h"
#include "udt/receive_buffer.h"
#include "udt/send_buffer.h"
#include "udt/sequence.h"
#include "udt/ticker.h"

#include <algorithm>

namespace Udt {

// Sample applies this to the interval counters alone, so the running totals survive a clearing
// sample.
void UdtConnection::Counters::Clear()
{
    packetsSent = 0;
    packetsReceived = 0;
    sendLosses = 0;
    receiveLosses = 0;
    retransmissions = 0;
    acksSent = 0;
    acksReceived = 0;
    lossReportsSent = 0;
    lossReportsReceived = 0;
    sendingTime = 0;
}

bool UdtConnection::Sample(UdtPerformance* performance, bool clear)
{
    // On false the caller's struct is left untouched.
    if (!connected_ || broken_ || closing_)
        return false;
    const std::int64_t now = Ticker::GetTime();
    // At least one microsecond, so the rates below never divide by zero, even for two samples in
    // the same tick.
    const std::int64_t sinceSample = std::max<std::int64_t>(now - static_cast<std::int64_t>(lastSampleTime_), 1);
    UdtPerformance& p = *performance;
    p.time = (now - static_cast<std::int64_t>(startTime_)) / 1000;
    p.packetsSentTotal = totals_.packetsSent;
    p.packetsReceivedTotal = totals_.packetsReceived;
    p.sendLossesTotal = totals_.sendLosses;
    p.receiveLossesTotal = totals_.receiveLosses;
    p.retransmissionsTotal = totals_.retransmissions;
    p.acksSentTotal = totals_.acksSent;
    p.acksReceivedTotal = totals_.acksReceived;
    p.lossReportsSentTotal = totals_.lossReportsSent;
    p.lossReportsReceivedTotal = totals_.lossReportsReceived;
    p.sendingTimeTotal = totals_.sendingTime / 1000;
    p.packetsSent = sample_.packetsSent;
    p.packetsReceived = sample_.packetsReceived;
    p.sendLosses = sample_.sendLosses;
    p.receiveLosses = sample_.receiveLosses;
    p.retransmissions = sample_.retransmissions;
    p.acksSent = sample_.acksSent;
    p.acksReceived = sample_.acksReceived;
    p.lossReportsSent = sample_.lossReportsSent;
    p.lossReportsReceived = sample_.lossReportsReceived;
    // Bits per microsecond, which is megabits per second: 1000 packets of 1000 bytes in one second
    // give 8. Each packet counts as a full payload, and retransmissions count too.
    p.sendRate = static_cast<double>(p.packetsSent) * payloadSize_ * 8.0 / static_cast<double>(sinceSample);
    p.receiveRate = static_cast<double>(p.packetsReceived) * payloadSize_ * 8.0 / static_cast<double>(sinceSample);
    p.sendingTime = sample_.sendingTime / 1000;
    p.sendingPeriod = static_cast<double>(sendInterval_) / 1000.0;
    p.flowWindow = flowWindow_;
    p.congestionWindow = congestionWindow_;
    // The acknowledged number is the next one the peer expects, and Length counts both ends. With
    // 100 acknowledged and 104 sent last, Length(100, 105) is 6, so 5 are in flight; with 105
    // acknowledged it is 0.
    p.packetsInFlight = UdtSequence::Length(peerAckedSeq_, UdtSequence::Increment(lastSentSeq_)) - 1;
    p.rtt = static_cast<double>(rtt_) / 1000.0;
    p.bandwidth = static_cast<double>(payloadSize_) * bandwidth_ * 8.0 / 1'000'000.0;
    // These zeros stay when the lock is taken, so zero can mean unknown as well as full.
    p.sendBufferFree = 0;
    p.receiveBufferFree = 0;
    // The buffers' figures only when the lock is free: a sample never waits
    // for a set-up or a close.
    if (connectionLock_.try_lock()) {
        const std::int32_t held = sendBuffer_ ? sendBuffer_->CurrentSize() : 0;
        p.sendBufferFree = (sendBufferPackets_ - held) * mss_;
        // Leaves out the reserve of 64 slots, as the ACKs do: 100 available slots count as 36.
        p.receiveBufferFree = receiveBuffer_ ? AdvertisedRoom() * mss_ : 0;
        connectionLock_.unlock();
    }
    if (clear) {
        sample_.Clear();
        // The time read at the start, so that successive intervals join without a gap.
        lastSampleTime_ = static_cast<std::uint64_t>(now);
    }
    return true;
}

} // namespace Udt
