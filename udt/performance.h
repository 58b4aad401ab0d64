#pragma once

#include <cstdint>

namespace Udt {

// A connection's counters and estimates, as UDT::performance_counters and
// the congestion control read them. Totals count from the socket's opening;
// the other counters since the last sample that cleared them.
struct UdtPerformance {
    std::int64_t time = 0; // milliseconds since the socket was opened
    std::int64_t packetsSentTotal = 0;
    std::int64_t packetsReceivedTotal = 0;
    std::int32_t sendLossesTotal = 0;
    std::int32_t receiveLossesTotal = 0;
    std::int32_t retransmissionsTotal = 0;
    std::int32_t acksSentTotal = 0;
    std::int32_t acksReceivedTotal = 0;
    std::int32_t lossReportsSentTotal = 0;
    std::int32_t lossReportsReceivedTotal = 0;
    std::int64_t sendingTimeTotal = 0; // microseconds

    std::int64_t packetsSent = 0;
    std::int64_t packetsReceived = 0;
    std::int32_t sendLosses = 0;
    std::int32_t receiveLosses = 0;
    std::int32_t retransmissions = 0;
    std::int32_t acksSent = 0;
    std::int32_t acksReceived = 0;
    std::int32_t lossReportsSent = 0;
    std::int32_t lossReportsReceived = 0;
    double sendRate = 0;    // Mbit/s
    double receiveRate = 0; // Mbit/s
    std::int64_t sendingTime = 0; // microseconds

    double sendingPeriod = 0;  // microseconds between packets
    std::int32_t flowWindow = 0;
    std::int32_t congestionWindow = 0;
    std::int32_t packetsInFlight = 0;
    double rtt = 0;       // milliseconds
    double bandwidth = 0; // Mbit/s
    std::int32_t sendBufferFree = 0;    // bytes
    std::int32_t receiveBufferFree = 0; // bytes
};

} // namespace Udt
