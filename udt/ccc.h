#pragma once

#include "udt/performance.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Udt {

class UdtConnection;
class UdtPacket;

// The congestion control of one connection. The connection tells it what it
// observes (acknowledgements, losses, time-outs, packets) and after each
// event reads back the send period (microseconds between two packets) and
// the congestion window (packets allowed in flight). Algorithms derive from
// it and override the events they react to; here every event does nothing.
//
// Not thread-safe: the connection serialises every call under its own lock.
class CCC {
public:
    CCC() = default;
    virtual ~CCC() = default;

    CCC(const CCC&) = delete;
    CCC& operator=(const CCC&) = delete;

    // Once the handshake is done and the inputs below are set.
    virtual void Init() {}
    virtual void Close() {}
    // A full acknowledgement up to, not including, the sequence number.
    virtual void OnAck(std::int32_t /*ackedSequence*/) {}
    // A loss report in its wire encoding: a word with bit 31 set starts a
    // range whose last number is the next word.
    virtual void OnLoss(const std::int32_t* /*lossList*/, std::int32_t /*count*/) {}
    virtual void OnTimeout() {}
    virtual void OnPacketSent(const UdtPacket& /*packet*/) {}
    virtual void OnPacketReceived(const UdtPacket& /*packet*/) {}
    // A user-defined control packet (type 0x7FFF) from the peer.
    virtual void ProcessCustomMessage(const UdtPacket& /*packet*/) {}

    // Inputs, set by the connection.
    void SetSocketId(std::int32_t socketId) { socketId_ = socketId; }
    void SetMss(std::int32_t bytes) { mss_ = bytes; }
    void SetMaxCongestionWindow(std::int32_t packets) { maxCongestionWindow_ = packets; }
    void SetSendCurrentSequence(std::int32_t sequence) { sendCurrentSequence_ = sequence; }
    void SetReceiveRate(std::int32_t packetsPerSecond) { receiveRate_ = packetsPerSecond; }
    void SetRtt(std::int64_t microseconds) { rtt_ = microseconds; }
    void SetBandwidth(std::int32_t packetsPerSecond) { bandwidth_ = packetsPerSecond; }
    void SetConnection(std::weak_ptr<UdtConnection> connection) { connection_ = std::move(connection); }

    // Results, read by the connection.
    double GetPacketSendPeriod() const { return packetSendPeriod_; }
    double GetCongestionWindow() const { return congestionWindow_; }
    // Microseconds between timer-driven ACKs; 0 means the connection's default.
    std::int64_t GetAckPeriod() const { return ackPeriod_; }
    // Packets between ACKs; 0 means none asked for.
    std::int32_t GetAckInterval() const { return ackInterval_; }
    bool IsUserDefinedRto() const { return userDefinedRto_; }
    std::int64_t GetRto() const { return rto_; }

    // The transport's fixed synchronisation interval, microseconds.
    static constexpr std::int64_t SynInterval = 10000;

protected:
    // For algorithms that want their own acknowledgement and time-out policy.
    void SetAckTimer(std::int64_t microseconds) { ackPeriod_ = microseconds < SynInterval ? microseconds : SynInterval; }
    void SetAckInterval(std::int32_t packets) { ackInterval_ = packets; }
    void SetRto(std::int64_t microseconds)
    {
        userDefinedRto_ = true;
        rto_ = microseconds;
    }
    void SetUserParameter(const char* bytes, std::int32_t size)
    {
        userParameter_.assign(bytes, bytes + (size > 0 ? size : 0));
    }
    // Sends a control packet of the algorithm's own (a UserDefined packet)
    // to the peer at once; nothing once the connection is gone.
    void SendCustomMessage(UdtPacket& packet) const;
    // The connection's performance figures, refreshed without clearing its
    // counters; null once the connection is gone or no longer connected.
    const UdtPerformance* GetPerformanceInfo();

    double packetSendPeriod_ = 1.0;   // microseconds
    double congestionWindow_ = 16.0;  // packets
    std::int32_t bandwidth_ = 0;      // estimated link capacity, packets per second
    double maxCongestionWindow_ = 0;  // the peer's flow window, packets
    std::int32_t mss_ = 0;            // bytes, headers included
    std::int32_t sendCurrentSequence_ = 0; // latest data sequence number sent
    std::int32_t receiveRate_ = 0;    // the peer's arrival rate, packets per second
    std::int64_t rtt_ = 0;            // microseconds
    std::vector<char> userParameter_;
    std::int32_t socketId_ = 0;
    std::int64_t ackPeriod_ = 0;
    std::int32_t ackInterval_ = 0;
    bool userDefinedRto_ = false;
    std::int64_t rto_ = -1;

private:
    std::weak_ptr<UdtConnection> connection_; // the owner; never locked while it is being destroyed
    UdtPerformance performance_;
};

} // namespace Udt
