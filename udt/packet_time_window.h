#pragma once

#include "udt/interval_window.h"

#include <cstdint>

namespace Udt {

// Measures how fast data packets arrive, and the link's capacity from the
// spacing of probe pairs (two packets sent back to back), both in packets
// per second. The receiver reports both in its full ACKs. Also keeps the
// smallest gap seen between sent packets. Times come from the transport's
// clock (Ticker). Not thread-safe.
class UdtPacketTimeWindow {
public:
    UdtPacketTimeWindow(std::int32_t arrivalWindowSize = 16, std::int32_t probeWindowSize = 16);

    // arrival: when the kernel received the packet (transport clock, ns), 0
    // when not known; the microsecond gaps are taken between those, as they
    // are what a receiver reading each datagram as it came would have seen.
    // The nanosecond gaps are taken between the handling of the packets.
    void OnPacketArrival(std::int64_t arrival = 0);
    // The first and the second packet of a probe pair arrived.
    void OnProbe1Arrival(std::int64_t arrival = 0);
    void OnProbe2Arrival(std::int64_t arrival = 0);

    // 0 when no more than half the window holds measured arrival gaps, or
    // too few of them agree to make an estimate.
    std::int32_t GetPacketReceiveSpeed() const;
    // 0 when no probe gap is usable.
    std::int32_t GetBandwidth() const;

    void OnPacketSent(std::int64_t sendTime);
    std::int64_t GetMinPacketSendInterval() const { return minSendInterval_; }

private:
    UdtIntervalWindow arrivals_;     // gaps between arrivals, µs; start at one second
    UdtIntervalWindow probes_;       // gaps within probe pairs, µs; start at 1 ms
    UdtIntervalWindow arrivalsNs_;   // the same gaps in ns, for arrivals under a µs apart
    UdtIntervalWindow probesNs_;
    std::int64_t lastSendTime_ = 0;
    std::int64_t minSendInterval_ = 1000000;
    std::uint64_t lastArrivalTime_;  // µs
    std::uint64_t probeTime_ = 0;    // arrival of the current pair's first packet, µs
    std::int64_t lastArrivalTicks_;  // the same two in ns
    std::int64_t probeTicks_ = 0;
};

} // namespace Udt
