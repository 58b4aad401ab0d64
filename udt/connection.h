#pragma once

#include "pal/diagnostics/non_copyable.h"
#include "pal/threading/annotated_mutex.h"
#include "udt/epoll_event.h"
#include "udt/error_code.h"
#include "udt/handshake.h"
#include "udt/option.h"
#include "udt/performance.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace Udt {

class CCC;
class IVirtualFactory;
class UdtAckWindow;
class UdtPacket;
class UdtPacketTimeWindow;
class UdtReceiveBuffer;
class UdtReceiveLossList;
class UdtReceiveQueue;
class UdtSendBuffer;
class UdtSendLossList;
class UdtSendQueue;
struct UdtMultiplexer;
struct UdtReceiveNode;
struct UdtUnit;
struct UdtScheduleNode;
class UdtPeerInfoCache;
class UdtSocketManager;

// A full ACK carries the receive window and the link estimates, and the
// peer confirms it; a light one, sent between full ones, only the sequence.
enum class UdtAckKind { Full, Light };

// What an answer to a connect request did.
enum class UdtConnectStep {
    // The connection is established (or, from an answer being taken, may
    // be established with it).
    Established,
    // The handshake goes on: the next request is due at once.
    Continuing,
    // The packet does not apply; connectFailure_ says when it ended the
    // attempt.
    Ignored,
};

// The protocol engine behind one transport socket: connection set-up and
// teardown, options, the data path (send, receive, packing, acknowledging)
// and the reaction to the peer's control packets and to the timers.
//
// The files: connection.cpp (settings, opening, the established state),
// connection_options, connection_connect (the connecting side of the
// handshake), connection_accept (the listener's and the accepted socket's
// side), connection_teardown, connection_transfer (the data path),
// connection_control (control packets and timers), connection_epoll and
// connection_statistics.
//
// Threads: application threads call the options, Connect, Listen, Close,
// Send and Receive; the multiplexer's send worker calls PackDataPacket; its
// receive worker calls the handshake, packet and timer operations. Locks,
// outermost first: connectionLock_, sendLock_, receiveLock_; the send
// schedule's lock before ackLock_; the other locks of this class are leaves.
// State flags and the sequence fields that both workers touch are atomics.
class UdtConnection : public std::enable_shared_from_this<UdtConnection>, Pal::NonCopyable {
public:
    // The owner is the socket manager that keeps the socket: the connection
    // reports its state changes and its epoll readiness there.
    explicit UdtConnection(UdtSocketManager& owner);
    // A socket accepted by a listener: the listener's owner and settings, a
    // clone of its congestion-control factory, and always a shared address.
    explicit UdtConnection(const UdtConnection& listener);
    ~UdtConnection();

    // Options (UdtOption numbers). Failures raise UdtException.
    void SetOption(UdtOption option, const void* value, int length);
    void GetOption(UdtOption option, void* value, int* length);

    // Set-up and teardown. The socket manager calls these.
    void Open();
    void Listen();
    // Gives the port's listener slot back, so that another socket on the
    // port can listen at once.
    void StopListening();
    // A regular or rendezvous connect. With synchronous receiving it returns
    // only when connected (or raises); otherwise the receive worker goes on.
    void Connect(const sockaddr* peer);
    // Completes the handshake of a socket made for a listener's accepted
    // request and writes the response into the handshake.
    void ConnectPeer(const sockaddr* peer, UdtHandshake* handshake);
    void Close();

    // Takes connectionLock_; the caller then completes an established
    // connect with CompleteConnect, outside every lock.
    UdtConnectStep ProcessConnectResponse(UdtPacket& packet);
    void CompleteConnect();
    // Sends the connect request (again) to the address.
    void SendRequest(const sockaddr* address, std::int32_t destinationId);
    // The connect attempt ran out of time in the rendezvous queue.
    void ExpireConnect();
    // The listener's half of the handshake; the result is informative only.
    int ListenHandshake(const sockaddr* address, UdtPacket& packet);

    // Data (stream sockets). Send returns false when the send time-out
    // passed with the buffer full; Receive when the receive time-out passed
    // with nothing read.
    bool Send(const char* data, int length, int* sent, bool lend = false);
    // With lend, the buffer stays lent beyond the bytes read, until a
    // receive that goes on where this one ended, TakeBackPlaced or Close:
    // the receive worker may write the datagrams that arrive in order
    // straight to their place in it, and the read copies nothing of those.
    // The application leaves the bytes past those read as they are meanwhile.
    bool Receive(char* buffer, int length, int* received, bool lend = false);
    // The bytes that lent sends left with the connection (see
    // UdtSendBuffer::AddLent), copied into its own buffer; on return the
    // application may change or free them. Close does this too.
    void TakeBackLent();
    // The same for a lent receive: what landed in the lent bytes and is not
    // read yet is copied into the connection's own units.
    void TakeBackPlaced();

    // The receive worker, before a batch: points the payloads of up to count
    // units at the places in the lent receive bytes where the next datagrams
    // in order belong, after ahead bytes more than it has taken in; the
    // number pointed, and the sequence number of the first datagram after
    // those taken in. EndPlacement after the batch.
    int PlanPlacement(UdtUnit* const* units, int count, std::int64_t ahead, std::int32_t* first);
    void EndPlacement();

    // The send worker, under the schedule lock: the next data packet, or 0.
    // sendTime (steady-clock nanoseconds) is the moment the packet counts as
    // sent, for the pacing and as its timestamp: the scheduled time of a
    // packet the worker releases a little early with others, so the
    // schedule runs on as if it had gone out on time.
    int PackDataPacket(UdtPacket& packet, std::int64_t* nextTime, std::int64_t sendTime);
    // After PackDataPacket: the packet starts a probe pair, and the next
    // call packs its partner (the next new packet, never a retransmission),
    // which must leave with it.
    bool OwesProbePartner() const { return probePartnerDue_; }
    // The receive worker; now: the transport clock when the packet's batch
    // was taken from the socket, read once for all of it.
    bool ProcessDataPacket(UdtUnit* unit, std::int64_t now);
    // arrival: when the kernel received the packet (transport clock, ns), 0
    // when not known.
    void ProcessControlPacket(UdtPacket& packet, std::int64_t arrival = 0);
    void CheckTimers(std::int64_t now);
    // A full ACK is due at now: its time has come, or a burst waits to be
    // acknowledged early. The receive worker checks an idle connection
    // with this, so that the ACK goes out when due and not only when the
    // peer sends again.
    bool IsAckDue(std::int64_t now) const;
    // When the receive worker should run the timers of this connection at
    // the latest, should nothing arrive: the time the next full ACK falls
    // due while there is anything to acknowledge. An early ACK held back
    // for the reader is looked at again each millisecond, or, when
    // readerWakes, the reader wakes the receive worker (WakeForAck) once it
    // has taken everything; held is then set.
    std::int64_t NextAckCheck(std::int64_t now, bool readerWakes, bool& held);

    void SendAck(UdtAckKind kind);
    // Sends a control packet to the peer at once.
    void SendControl(UdtPacket& packet);
    bool Sample(UdtPerformance* performance, bool clear);
    void AddEpoll(std::int32_t epollId);
    void RemoveEpoll(std::int32_t epollId);

    // Accessors used by the socket manager and the queues.
    std::int32_t GetSocketId() const { return socketId_; }
    void SetSocketId(std::int32_t id) { socketId_ = id; }
    void SetSocketType(UdtSocketType type) { socketType_ = type; }
    UdtSocketType GetSocketType() const { return socketType_; }
    void SetIpVersion(int ipVersion) { ipVersion_ = ipVersion; }
    int GetIpVersion() const { return ipVersion_; }
    void SetPeerInfoCache(UdtPeerInfoCache* cache) { peerInfoCache_ = cache; }
    const sockaddr* GetPeerAddress() const { return reinterpret_cast<const sockaddr*>(&peerAddress_); }
    const std::uint32_t* GetSelfAddressWords() const { return selfAddress_; }
    std::int64_t GetLastRequestTime() const { return lastRequestTime_.load(); }
    std::int32_t GetInitialSequence() const { return initialSeq_; }
    std::int32_t GetMss() const { return mss_; }
    std::int32_t GetPayloadSize() const { return payloadSize_; }
    std::int32_t GetFlightFlagSize() const { return flightFlagSize_; }
    std::int32_t GetUdpSendBufferBytes() const { return udpSendBufferBytes_; }
    std::int32_t GetUdpReceiveBufferBytes() const { return udpReceiveBufferBytes_; }
    bool IsReuseAddress() const { return reuseAddress_; }
    bool IsRendezvous() const { return rendezvous_; }
    bool IsConnecting() const { return connecting_.load(); }
    bool IsConnected() const { return connected_.load(); }
    bool IsBroken() const { return broken_.load(); }
    void SetBroken(bool broken) { broken_.store(broken); }
    bool IsClosing() const { return closing_.load(); }
    void SetClosing(bool closing) { closing_.store(closing); }
    bool IsSyncReceiving() const { return syncReceiving_.load(); }
    std::int32_t GetBrokenCounter() const { return brokenCounter_.load(); }
    void DecrementBrokenCounter() { brokenCounter_.fetch_sub(1); }
    std::uint64_t GetLingerExpiration() const { return lingerExpiration_.load(); }
    void SetLingerExpiration(std::uint64_t time) { lingerExpiration_.store(time); }
    bool HasUnreadData();
    bool HasUnsentData() const;
    bool HasMessageReady();
    bool IsSendBufferFull() const;
    // A send buffer exists and has room (false before there is one).
    bool HasSendRoom() const;

    // Attaches the connection to its port's queues; it keeps the multiplexer
    // alive until the connection itself is gone.
    void SetMultiplexer(std::shared_ptr<const UdtMultiplexer> multiplexer);
    UdtSendQueue* GetSendQueue() const { return sendQueue_; }
    UdtScheduleNode* GetScheduleNode() const { return scheduleNode_.get(); }
    UdtReceiveNode* GetReceiveNode() const { return receiveNode_.get(); }
    bool IsOnReceiveList() const;
    void SetOnReceiveList(bool on);

    // A listener's read readiness: on while a connection waits for accept.
    void SetAcceptReadiness() { ReportEvents(UdtEpollRead, true); }
    void ClearAcceptReadiness() { ReportEvents(UdtEpollRead, false); }

    // Marks the connection broken after an expiry or a failed check and
    // wakes everyone who waits on it; its unread data stays readable for
    // brokenCounter rounds of the collector.
    void MarkBroken(std::int32_t brokenCounter);

private:
    void InitializeDefaults();
    // Options, under the three outer locks (SetOption) or connectionLock_
    // (GetOption). Each returns false for an option it does not handle.
    bool SetSizeOption(UdtOption option, const void* value, int length)
        REQUIRES(connectionLock_, sendLock_, receiveLock_);
    void SetUdpBufferOption(bool sending, const void* value, int length)
        REQUIRES(connectionLock_, sendLock_, receiveLock_);
    void SetBehaviourOption(UdtOption option, const void* value, int length)
        REQUIRES(connectionLock_, sendLock_, receiveLock_);
    bool GetSettingOption(UdtOption option, void* value, int* length) REQUIRES(connectionLock_);
    void GetStateOption(UdtOption option, void* value, int* length) REQUIRES(connectionLock_);
    std::int32_t ReadyEvents();
    // Connecting: checks the state and makes the request under
    // connectionLock_, and returns the deadline; then the wait for the
    // answers on a synchronous socket.
    std::uint64_t StartConnect(const sockaddr* peer);
    void AwaitConnect(const sockaddr* peer, std::uint64_t deadline) EXCLUDES(connectionLock_);
    // The peer's socket id as a rendezvous answer gave it, 0 before one.
    std::int32_t PeerIdOfResponse() EXCLUDES(connectionLock_);
    // An answer to the request, under connectionLock_; one that establishes
    // is kept as response_.
    UdtConnectStep TakeRendezvousAnswer(const UdtHandshake& answer) REQUIRES(connectionLock_);
    UdtConnectStep TakeRegularAnswer(const UdtHandshake& answer) REQUIRES(connectionLock_);
    void EstablishFromResponse() REQUIRES(connectionLock_);
    // Closing: true when the close is left to the collector once the unsent
    // data is out.
    bool LingerBeforeClose();
    void ReclaimLentBytes() REQUIRES(sendLock_);
    // Before the writer fills blocks: waits for the send worker's batch when
    // blocks were acknowledged since the last wait.
    void AwaitBatchNamingFreedBlocks() REQUIRES(sendLock_);
    void LendForReceive(char* buffer, int length) REQUIRES(receiveLock_);
    void ReclaimPlacedBytes() REQUIRES(receiveLock_);
    // The receive worker: a unit whose datagram landed in lent bytes stays
    // there when that is where it belongs, else it is copied into the unit.
    void SettlePlacement(UdtUnit& unit);
    void LeaveEpolls();
    void ShutDownEstablished() REQUIRES(connectionLock_);
    void SetupEstablished(const sockaddr* peer) REQUIRES(connectionLock_);
    // Sets the sequence fields of one direction to its first number.
    void StartSending(std::int32_t firstSequence) REQUIRES(connectionLock_);
    void StartReceiving(std::int32_t firstSequence) REQUIRES(connectionLock_);
    void CreateCongestionControl();
    void ReleaseWaiters();
    // The rate control's period and window into the pacing.
    void UpdatePacing();
    void ApplyPacing(double period, double window);
    void AnswerPeerHandshake(UdtPacket& packet);
    void ProcessAckOfAck(UdtPacket& packet, std::int64_t arrival);
    void ProcessShutdown();
    void ProcessAck(UdtPacket& packet, std::int64_t now);
    void ProcessLightAck(UdtPacket& packet);
    // Confirms a full ACK with an ACK-of-ACK when due.
    void AnswerAck(std::int32_t ackNumber, std::int64_t now);
    // Releases the send buffer up to the ACK; false when it released nothing.
    bool ReleaseAcknowledged(std::int32_t ack, std::int64_t now);
    // The round trip and the rates a full ACK reports, for the rate control.
    void TakeAckEstimates(UdtPacket& packet, std::int32_t ack);
    void ProcessLossReport(UdtPacket& packet);
    // Lists the report's losses that the sender still holds; false for a
    // report that names numbers never sent.
    bool ListReportedLosses(const std::vector<std::int32_t>& words, std::int32_t* listed);
    // The timers: the ACK that is due (returns the time after it), and the
    // expiry of the retransmission time-out.
    std::int64_t SendDueAck(std::int64_t now, std::int64_t ackPeriodUs, std::int32_t ackIntervalPackets);
    // Half the window has arrived since the last full ACK and the reader has
    // taken everything acknowledged before: the sender nears the window.
    bool WantsEarlyAck() const;
    bool NearsWindow() const;
    // The free receive slots an ACK names: those outside the reserve.
    std::int32_t AdvertisedRoom() const;
    // After a read: wakes the receive worker when an early ACK waits for
    // the reader to catch up and it has.
    void WakeForHeldBackAck();
    void Expire(std::int64_t now, std::int32_t expCount);
    // The send worker's steps: a retransmission (dropped set when its message
    // expired instead), a new packet within the windows, and the time of the
    // next one.
    std::int32_t PackRetransmission(UdtPacket& packet, bool* dropped);
    void DropExpiredMessage(std::int32_t lost, std::uint32_t messageWord, std::int32_t messageLength);
    std::int32_t PackNewData(UdtPacket& packet, bool partner, bool* probe);
    void ScheduleNextPacket(std::int64_t enter, bool probe, std::int64_t* nextTime);
    void ProcessMessageDrop(UdtPacket& packet);
    // A loss report of count words in the report's encoding.
    void SendLossReport(const std::int32_t* words, std::int32_t count);
    void ReportOverdueLosses(std::int64_t now);
    // The send buffer holds a packet after the one numbered next.
    bool HasUnsentPacketsBeyond(std::int32_t next);
    void SendShutdown();
    void SendKeepAlive();
    void ReportEvents(std::int32_t events, bool enable);
    std::uint32_t MakeCookie(const sockaddr* address, std::int64_t minute) const;
    bool IsHandshakeAcceptable(const UdtHandshake& handshake) const;
    void FinishFailedConnect();

    // Settings: written by SetOption under the three outer locks, or by the
    // socket manager before the socket is shared.
    // First, so destroyed last: every member below may still use the queues.
    std::shared_ptr<const UdtMultiplexer> multiplexer_;
    UdtSocketManager& owner_;

    std::int32_t socketId_ = 0;
    UdtSocketType socketType_ = UdtSocketType::Stream;
    std::atomic<std::int32_t> peerSocketId_{0};
    std::int32_t payloadSize_;
    std::int32_t mss_ = 1500;
    std::atomic<bool> syncSending_{true};
    std::atomic<bool> syncReceiving_{true};
    std::int32_t flightFlagSize_ = 25600;
    std::int32_t sendBufferPackets_ = 8192;
    std::int32_t receiveBufferPackets_ = 8192;
    UdtLinger linger_{1, 180};
    std::int32_t udpSendBufferBytes_ = 65536;
    std::int32_t udpReceiveBufferBytes_;
    int ipVersion_ = AF_INET;
    bool rendezvous_ = false;
    std::atomic<std::int64_t> sendTimeoutMs_{-1};
    std::atomic<std::int64_t> receiveTimeoutMs_{-1};
    bool reuseAddress_ = true;
    std::atomic<std::int64_t> maxBandwidth_{-1};
    std::unique_ptr<IVirtualFactory> ccFactory_;
    Pal::Threading::Mutex ccLock_;
    std::unique_ptr<CCC> cc_ GUARDED_BY(ccLock_); // calls into it are serialised
    UdtPeerInfoCache* peerInfoCache_ = nullptr;
    std::uint8_t cookieSecret_[16];

    // State flags, read by every thread.
    std::atomic<bool> listening_{false};
    std::atomic<bool> connecting_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> closing_{false};
    std::atomic<bool> peerShutdown_{false};
    std::atomic<bool> broken_{false};
    std::atomic<bool> peerHealthy_{true};
    std::atomic<bool> opened_{false};
    std::atomic<std::int32_t> brokenCounter_{0};

    // Timing and estimates; written by the receive worker.
    std::atomic<std::int32_t> expCount_{1};
    std::atomic<std::int32_t> bandwidth_{1};
    std::atomic<std::int64_t> rtt_{100000};       // microseconds
    std::atomic<std::int64_t> rttVariance_{50000}; // microseconds
    std::atomic<std::int32_t> deliveryRate_{16};
    // Whether the two estimates hold a peer's report (or, for the bandwidth,
    // a cached value) rather than their start values.
    bool deliveryRateMeasured_ GUARDED_BY(ccLock_) = false;
    bool bandwidthMeasured_ GUARDED_BY(ccLock_) = false;
    std::atomic<std::uint64_t> lingerExpiration_{0};

    // Handshake records. requestLock_ is a leaf lock, since the receive
    // worker resends the request.
    Pal::Threading::Mutex requestLock_;
    UdtHandshake request_ GUARDED_BY(requestLock_);
    UdtHandshake response_ GUARDED_BY(connectionLock_);
    std::atomic<UdtErrorCode> connectFailure_{UdtErrorCode::Success}; // rejected, or an answer that failed its check
    std::atomic<bool> lingered_{false};  // Close lingers once at most
    std::atomic<std::int64_t> lastRequestTime_{0}; // microseconds

    // Sender side. The buffers are made when the connection is established.
    std::unique_ptr<UdtSendBuffer> sendBuffer_;
    std::unique_ptr<UdtSendLossList> sendLossList_;
    std::atomic<std::int64_t> sendInterval_{1000}; // nanoseconds between packets
    std::int64_t timeDiff_ = 0;                      // send worker only
    std::atomic<std::int32_t> flowWindow_{0};
    std::int32_t flowWindowCap_ = 0;                 // what the send loss list can hold
    std::atomic<std::int32_t> congestionWindow_{16};  // packets: the rate control's window, truncated
    std::atomic<std::int32_t> peerAckedSeq_{0};
    std::int32_t releasedSeq_ GUARDED_BY(ackLock_) = 0;
    std::atomic<std::int32_t> lastSentSeq_{0};
    std::int32_t ackOfAckFor_ = 0;                   // receive worker only
    std::uint64_t ackOfAckTime_ = 0;                 // receive worker only, microseconds
    std::int32_t initialSeq_ = 0;
    std::int64_t targetTime_ = 0;                    // send worker only
    bool probePartnerDue_ = false;                   // send worker only
    std::uint64_t sendingTimeStart_ GUARDED_BY(ackLock_) = 0; // nanoseconds
    // The send buffer's acknowledged blocks when the writer last waited for
    // the send worker's batch.
    std::uint64_t acknowledgedAtBatchWait_ GUARDED_BY(sendLock_) = 0;

    // Receiver side. The receive buffer takes one receiving and one
    // reading thread at a time.
    std::unique_ptr<UdtReceiveBuffer> receiveBuffer_;
    std::unique_ptr<UdtReceiveLossList> receiveLossList_; // receive worker only
    std::unique_ptr<UdtAckWindow> ackWindow_;              // receive worker only
    std::unique_ptr<UdtPacketTimeWindow> receiveTimeWindow_; // receive worker only
    std::vector<std::int32_t> lossReportWords_;            // receive worker only: one report's worth
    std::int64_t lastLossScanTime_ = 0;                    // receive worker only, nanoseconds
    std::atomic<std::int32_t> ackedSeq_{0};
    std::int64_t lastAckTime_ = 0;                   // receive worker only, nanoseconds
    std::int32_t confirmedAckSeq_ = 0;               // receive worker only
    // The free buffer the last full ACK named; receive worker only.
    std::int32_t advertisedWindow_ = std::numeric_limits<std::int32_t>::max();
    std::int32_t ackNumber_ = 0;                     // receive worker only
    std::atomic<std::int32_t> lastReceivedSeq_{0};

    Pal::Threading::Mutex ackLock_;        // the sender's released edge and the send buffer's blocks
    Pal::Threading::Mutex connectionLock_; // set-up, options and teardown
    std::condition_variable sendBlockCondition_;    // with sendBlockLock_: a sender waits for room
    std::condition_variable receiveDataCondition_;  // with receiveDataLock_: a reader waits for data
    Pal::Threading::Mutex sendBlockLock_;
    Pal::Threading::Mutex receiveDataLock_;
    Pal::Threading::Mutex sendLock_;    // one application send at a time
    Pal::Threading::Mutex receiveLock_; // one application receive at a time

    // Lent receive bytes: base holds the stream's bytes from start to end.
    struct Placement {
        char* base = nullptr;
        std::int64_t start = 0;
        std::int64_t end = 0;
    };
    Pal::Threading::Mutex placementLock_;
    std::condition_variable placementCondition_; // with placementLock_: a batch is done with placement_
    Placement placement_ GUARDED_BY(placementLock_);
    bool placing_ GUARDED_BY(placementLock_) = false; // a batch may point into placement_
    Placement planned_;                                // receive worker only: placement_ as the batch took it
    std::int64_t receivedBytes_ = 0;                   // receive worker only: stream bytes taken in
    std::int64_t readBytes_ GUARDED_BY(receiveLock_) = 0;
    bool lentForReceive_ GUARDED_BY(receiveLock_) = false;

    std::uint64_t startTime_ = 0; // microseconds at Open

    // Performance counters: totals and the per-sample set.
    struct Counters {
        std::atomic<std::int64_t> packetsSent{0};
        std::atomic<std::int64_t> packetsReceived{0};
        std::atomic<std::int32_t> sendLosses{0};
        std::atomic<std::int32_t> receiveLosses{0};
        std::atomic<std::int32_t> retransmissions{0};
        std::atomic<std::int32_t> acksSent{0};
        std::atomic<std::int32_t> acksReceived{0};
        std::atomic<std::int32_t> lossReportsSent{0};
        std::atomic<std::int32_t> lossReportsReceived{0};
        std::atomic<std::int64_t> sendingTime{0}; // nanoseconds
        void Clear();
    };
    Counters totals_;
    Counters sample_;
    std::atomic<std::uint64_t> lastSampleTime_{0}; // microseconds

    std::int64_t nextAckTime_ = 0;             // receive worker only, nanoseconds
    std::int64_t synInterval_ = 10'000'000;    // nanoseconds
    std::int64_t ackInterval_ = 10'000'000;    // nanoseconds
    std::atomic<std::int64_t> lastResponseTime_{0};  // nanoseconds of the last packet from the peer
    std::atomic<std::int64_t> lastPeerPacketTime_{0}; // the same, never moved by the timers
    std::int64_t minExpInterval_ = 300'000'000; // nanoseconds
    std::int32_t packetCount_ = 0;             // receive worker only
    std::int32_t lightAckCount_ = 1;           // receive worker only

    UdtSendQueue* sendQueue_ = nullptr;        // the multiplexer's, held by multiplexer_
    // Set by the receive worker while an early ACK waits for the reader;
    // the reader that empties the buffer clears it and wakes the worker.
    std::atomic<bool> ackHeldBack_{false};
    UdtReceiveQueue* receiveQueue_ = nullptr;
    sockaddr_in6 peerAddress_{};               // IPv4 uses the first 16 bytes
    std::uint32_t selfAddress_[4] = {};
    std::unique_ptr<UdtScheduleNode> scheduleNode_;
    std::unique_ptr<UdtReceiveNode> receiveNode_;
    std::set<std::int32_t> epollIds_; // guarded by the epoll registry's lock
};

} // namespace Udt
