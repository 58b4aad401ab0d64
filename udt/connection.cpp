// A connection's life outside its handshakes and data: the settings a
// socket starts with, opening, listening, and the buffers and congestion
// control an established connection sets up.

#include "udt/connection.h"

#include "pal/threading/annotated_mutex.h"
#include "udt/ack_window.h"
#include "udt/ccc.h"
#include "udt/ccc_factory.h"
#include "udt/connection_sizes.h"
#include "udt/cudtcc.h"
#include "udt/exception.h"
#include "udt/multiplexer.h"
#include "udt/packet_time_window.h"
#include "udt/peer_info_cache.h"
#include "udt/receive_buffer.h"
#include "udt/receive_list.h"
#include "udt/receive_loss_list.h"
#include "udt/receive_queue.h"
#include "udt/send_buffer.h"
#include "udt/send_loss_list.h"
#include "udt/send_queue.h"
#include "udt/send_schedule.h"
#include "udt/sequence.h"
#include "udt/ticker.h"
#include "udt/transport_random.h"

#include <algorithm>
#include <limits>
#include <new>

namespace Udt {

// A connection made this way starts with the CUDTCC rate control and the member initialisers of
// the header; an accepted one clones its listener's factory instead.
UdtConnection::UdtConnection(UdtSocketManager& owner)
    : owner_(owner), ccFactory_(std::make_unique<CCCFactory<CUDTCC>>())
{
    InitializeDefaults();
}

// The order around InitializeDefaults matters. It derives from mss_ and receiveBufferPackets_, so
// those are copied before it, and it overwrites udpReceiveBufferBytes_, so the listener's value is
// copied after it.
UdtConnection::UdtConnection(const UdtConnection& listener)
    : std::enable_shared_from_this<UdtConnection>(), Pal::NonCopyable(), owner_(listener.owner_),
      ccFactory_(listener.ccFactory_->Clone())
{
    mss_ = listener.mss_;
    syncSending_ = listener.syncSending_.load();
    syncReceiving_ = listener.syncReceiving_.load();
    flightFlagSize_ = listener.flightFlagSize_;
    sendBufferPackets_ = listener.sendBufferPackets_;
    receiveBufferPackets_ = listener.receiveBufferPackets_;
    linger_ = listener.linger_;
    InitializeDefaults();
    udpSendBufferBytes_ = listener.udpSendBufferBytes_;
    udpReceiveBufferBytes_ = listener.udpReceiveBufferBytes_;
    socketType_ = listener.socketType_;
    ipVersion_ = listener.ipVersion_;
    rendezvous_ = listener.rendezvous_;
    sendTimeoutMs_ = listener.sendTimeoutMs_.load();
    receiveTimeoutMs_ = listener.receiveTimeoutMs_.load();
    maxBandwidth_ = listener.maxBandwidth_.load();
    peerInfoCache_ = listener.peerInfoCache_;
    reuseAddress_ = true;
}

// Expects mss_ and receiveBufferPackets_ to be set. With the defaults the UDP receive buffer
// becomes 1500 * 8192 = 12288000 bytes. Each connection gets a cookie secret of its own, accepted
// ones included.
void UdtConnection::InitializeDefaults()
{
    payloadSize_ = PayloadSizeOf(mss_);
    udpReceiveBufferBytes_ = mss_ * receiveBufferPackets_;
    TransportRandom::Fill(cookieSecret_, sizeof(cookieSecret_));
}

UdtConnection::~UdtConnection()
{
    // Under the schedule's lock, so the send worker is done with the node.
    if (sendQueue_ != nullptr && scheduleNode_)
        sendQueue_->Unschedule(this);
}

void UdtConnection::SetMultiplexer(std::shared_ptr<const UdtMultiplexer> multiplexer)
{
    // The raw queue pointers are read before the move, which leaves the parameter empty. They stay
    // valid because multiplexer_ keeps their owner alive.
    sendQueue_ = multiplexer->sendQueue.get();
    receiveQueue_ = multiplexer->receiveQueue.get();
    multiplexer_ = std::move(multiplexer);
}

// False before Open has made the node; SetOnReceiveList does nothing until then.
bool UdtConnection::IsOnReceiveList() const
{
    return receiveNode_ && receiveNode_->onList.load();
}

void UdtConnection::SetOnReceiveList(bool on)
{
    if (receiveNode_)
        receiveNode_->onList.store(on);
}

// The buffers exist only from SetupEstablished on, so this and the queries below answer false
// before it.
bool UdtConnection::HasUnreadData()
{
    return receiveBuffer_ && receiveBuffer_->DataSize() > 0;
}

bool UdtConnection::HasUnsentData() const
{
    return sendBuffer_ && sendBuffer_->CurrentSize() > 0;
}

bool UdtConnection::HasMessageReady()
{
    return receiveBuffer_ && receiveBuffer_->MessageCount() > 0;
}

// Not the opposite of HasSendRoom: without a send buffer both are false, so neither can stand in
// for the other negated.
bool UdtConnection::IsSendBufferFull() const
{
    return sendBuffer_ && sendBuffer_->CurrentSize() >= sendBufferPackets_;
}

bool UdtConnection::HasSendRoom() const
{
    return sendBuffer_ && sendBuffer_->CurrentSize() < sendBufferPackets_;
}

void UdtConnection::Open()
{
    Pal::Threading::LockGuard guard(connectionLock_);
    // Derived again, so that an mss_ changed since construction counts.
    payloadSize_ = PayloadSizeOf(mss_);
    expCount_ = 1;
    bandwidth_ = 1;
    deliveryRate_ = 16;
    {
        // Both flags are guarded by ccLock_, a leaf lock that may be taken inside connectionLock_.
        Pal::Threading::LockGuard ccGuard(ccLock_);
        bandwidthMeasured_ = false;
        deliveryRateMeasured_ = false;
    }
    ackNumber_ = 0;
    lastAckTime_ = 0;
    startTime_ = static_cast<std::uint64_t>(Ticker::GetTime());
    lastSampleTime_ = startTime_;
    totals_.Clear();
    sample_.Clear();
    // The nodes are made once and reused if they exist already; only their fields are set afresh.
    if (!scheduleNode_)
        scheduleNode_ = std::make_unique<UdtScheduleNode>();
    scheduleNode_->connection = this;
    scheduleNode_->time = UdtScheduleNode::AtOnce;
    if (!receiveNode_)
        receiveNode_ = std::make_unique<UdtReceiveNode>();
    receiveNode_->connection = this;
    receiveNode_->time = 1;
    // Mind the units: the round trip and its variance are in microseconds (100 ms and 50 ms), the
    // intervals below in nanoseconds (10 ms, 10 ms and 300 ms).
    rtt_ = 100000;
    rttVariance_ = 50000;
    synInterval_ = 10'000'000;
    ackInterval_ = 10'000'000;
    minExpInterval_ = 300'000'000;
    const std::int64_t now = Ticker::GetTicks();
    lastResponseTime_ = now;
    lastPeerPacketTime_ = now;
    // The first full ACK falls due one interval, 10 ms, after opening.
    nextAckTime_ = now + synInterval_;
    packetCount_ = 0;
    lightAckCount_ = 1;
    targetTime_ = 0;
    timeDiff_ = 0;
    opened_ = true;
}

// The connection must be owned by a shared_ptr, since shared_from_this throws otherwise. Listening
// again on a listener changes nothing.
void UdtConnection::Listen()
{
    Pal::Threading::LockGuard guard(connectionLock_);
    if (!opened_)
        throw UdtException(UdtErrorCode::NotSupported);
    if (connecting_ || connected_)
        throw UdtException(UdtErrorCode::ConnectedSocket);
    if (listening_)
        return;
    // A negative result means the listener was not taken; listening_ is set only after success, so
    // a failed call can be repeated.
    if (receiveQueue_->SetListener(shared_from_this()) < 0)
        throw UdtException(UdtErrorCode::PortBusy);
    listening_ = true;
}

void UdtConnection::StopListening()
{
    Pal::Threading::LockGuard guard(connectionLock_);
    if (!listening_)
        return;
    listening_ = false;
    receiveQueue_->RemoveListener(this);
}

// Needs SetMultiplexer before it, for the receive queue's units, and flowWindow_ holding the
// peer's window.
void UdtConnection::SetupEstablished(const sockaddr* peer)
{
    // The peer's window is believed only up to this side's own flight limit,
    // so that a handshake cannot make the loss list below take any size.
    const std::int32_t flowWindow = std::min(flowWindow_.load(), flightFlagSize_);
    // For example, a peer naming 100000 against the default limit of 25600 leaves 25600 here, and
    // a send loss list of 51200.
    flowWindow_ = flowWindow;
    // Running out of memory in any of these steps reaches the caller as a UdtException, like the
    // other failures of set-up.
    try {
        sendBuffer_ = std::make_unique<UdtSendBuffer>(32, payloadSize_);
        const std::int32_t receiveSlots = receiveBufferPackets_ + smallestWindowReserve;
        receiveBuffer_ = std::make_unique<UdtReceiveBuffer>(receiveQueue_->GetUnitQueue(), receiveSlots);
        // The loss lists hold every number a window can have in flight.
        sendLossList_ = std::make_unique<UdtSendLossList>(flowWindow * 2);
        receiveLossList_ = std::make_unique<UdtReceiveLossList>(std::max(flightFlagSize_, receiveSlots));
        ackWindow_ = std::make_unique<UdtAckWindow>(1024);
        receiveTimeWindow_ = std::make_unique<UdtPacketTimeWindow>(16, 64);
        // One payload's worth of 32-bit words: a payload of 1400 bytes would give 350.
        lossReportWords_.assign(static_cast<std::size_t>(payloadSize_ / 4), 0);
    } catch (const std::bad_alloc&) {
        throw UdtException(UdtErrorCode::BufferAllocation);
    }
    // The same number the send loss list was made with; the two must change together.
    flowWindowCap_ = flowWindow * 2;

    // A cached round trip and bandwidth replace the start values. This has to come before
    // CreateCongestionControl, which hands both to the rate control.
    if (peerInfoCache_ != nullptr) {
        UdtPeerInfo info;
        info.family = ipVersion_;
        UdtPeerInfo::ConvertAddress(peer, ipVersion_, info.address);
        if (peerInfoCache_->Lookup(info)) {
            rtt_ = info.rtt;
            bandwidth_ = info.bandwidth;
            // A peer whose bandwidth was never measured left its start value.
            Pal::Threading::LockGuard ccGuard(ccLock_);
            bandwidthMeasured_ = info.bandwidth > 1;
        }
    }
    CreateCongestionControl();
    // Open set these too; setting them again keeps the time spent on the handshake from counting
    // as silence of the peer.
    const std::int64_t now = Ticker::GetTicks();
    lastResponseTime_ = now;
    lastPeerPacketTime_ = now;
}

// Nothing is in flight yet: with a first number of 1000, the peer has acknowledged up to 1000 and
// the last one sent is 999. The decrement goes through UdtSequence because sequence numbers wrap.
void UdtConnection::StartSending(std::int32_t firstSequence)
{
    initialSeq_ = firstSequence;
    peerAckedSeq_ = firstSequence;
    {
        Pal::Threading::LockGuard ackGuard(ackLock_);
        releasedSeq_ = firstSequence;
    }
    ackOfAckFor_ = firstSequence;
    lastSentSeq_ = UdtSequence::Decrement(firstSequence);
    ackOfAckTime_ = static_cast<std::uint64_t>(Ticker::GetTime());
}

void UdtConnection::StartReceiving(std::int32_t firstSequence)
{
    ackedSeq_ = firstSequence;
    confirmedAckSeq_ = firstSequence;
    // The largest value stands for no window named yet, as no full ACK has gone out.
    advertisedWindow_ = std::numeric_limits<std::int32_t>::max();
    lastReceivedSeq_ = UdtSequence::Decrement(firstSequence);
}

void UdtConnection::CreateCongestionControl()
{
    {
        Pal::Threading::LockGuard guard(ccLock_);
        cc_ = ccFactory_->Create();
        cc_->SetSocketId(socketId_);
        // A weak pointer, because the connection owns cc_ and a shared one would keep both alive
        // for good.
        cc_->SetConnection(weak_from_this());
        cc_->SetMss(mss_);
        cc_->SetMaxCongestionWindow(flowWindow_);
        // Takes lastSentSeq_ as it is now; a controller made before StartSending would get the
        // earlier value.
        cc_->SetSendCurrentSequence(lastSentSeq_);
        // No arrival rate is known before the peer has measured one.
        cc_->SetReceiveRate(deliveryRateMeasured_ ? deliveryRate_.load() : 0);
        cc_->SetRtt(rtt_);
        cc_->SetBandwidth(bandwidth_);
        // Init comes last, so that it can work from the values set above.
        cc_->Init();
    }
    // Outside the block, so ccLock_ is released by then, and after Init, so the pacing starts from
    // the new controller's period and window.
    UpdatePacing();
}
} // namespace Udt
