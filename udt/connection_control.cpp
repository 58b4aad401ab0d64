// A connection's reaction to its peer's control packets, its timers
// (acknowledgements, expiry of a silent peer) and its pacing.

#include "pal/threading/annotated_mutex.h"
#include "udt/connection.h"

#include "udt/ack_window.h"
#include "udt/ccc.h"
#include "udt/handshake.h"
#include "udt/packet.h"
#include "udt/rate_limits.h"
#include "udt/receive_buffer.h"
#include "udt/receive_loss_list.h"
#include "udt/receive_queue.h"
#include "udt/send_buffer.h"
#include "udt/send_loss_list.h"
#include "udt/send_queue.h"
#include "udt/sequence.h"
#include "udt/ticker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace Udt {

namespace {

constexpr std::int64_t ackOfAckIntervalNs = 10'000'000;
constexpr std::int64_t silentPeerNs = 5'000'000'000;
// How many rounds of the collector a broken connection's unread data stays
// readable for: none after a failed check, a while after the peer went
// silent, longer after it shut the connection down.
constexpr std::int32_t readableRoundsAfterFailedCheck = 0;
constexpr std::int32_t readableRoundsAfterSilence = 30;
constexpr std::int32_t readableRoundsAfterShutdown = 60;
// How often an ACK held back for the reader is looked at again.
constexpr std::int64_t heldBackAckCheckNs = 1'000'000;

bool IsSequence(std::uint32_t word)
{
    return (word & 0x80000000u) == 0;
}

// Seven eighths of the old value and one eighth of the new.
std::int32_t Smoothed(std::int32_t average, std::int32_t sample)
{
    return static_cast<std::int32_t>((std::int64_t{average} * 7 + sample) / 8);
}

} // namespace

void UdtConnection::SendControl(UdtPacket& packet)
{
    packet.SetDestinationId(peerSocketId_);
    sendQueue_->SendTo(GetPeerAddress(), packet);
}

void UdtConnection::SendShutdown()
{
    UdtPacket packet;
    packet.Pack(UdtPacketType::Shutdown);
    SendControl(packet);
}

void UdtConnection::SendKeepAlive()
{
    UdtPacket packet;
    packet.Pack(UdtPacketType::KeepAlive);
    SendControl(packet);
}

void UdtConnection::UpdatePacing()
{
    double period = 0;
    double window = 0;
    {
        Pal::Threading::LockGuard guard(ccLock_);
        if (!cc_)
            return;
        period = cc_->GetPacketSendPeriod();
        window = cc_->GetCongestionWindow();
    }
    ApplyPacing(period, window);
}

void UdtConnection::ApplyPacing(double period, double window)
{
    // Whatever the algorithm made of the peer's reports, the pacing and the
    // window check work on integers that hold it.
    congestionWindow_ = UdtRateLimits::TruncateClamped<std::int32_t>(window, 0);
    std::int64_t interval =
        UdtRateLimits::TruncateClamped<std::int64_t>(period * 1000.0, 0, UdtRateLimits::MaxSendIntervalNs);
    const std::int64_t cap = maxBandwidth_;
    if (cap > 0) {
        // The cap is in bytes per second: one packet of mss bytes at most
        // every mss / cap seconds.
        const std::int64_t floor = UdtRateLimits::TruncateClamped<std::int64_t>(
            std::int64_t{mss_} * 1'000'000'000.0 / static_cast<double>(cap), 0, UdtRateLimits::MaxSendIntervalNs);
        interval = std::max(interval, floor);
    }
    sendInterval_ = interval;
}

void UdtConnection::ProcessControlPacket(UdtPacket& packet, std::int64_t arrival)
{
    const std::int64_t now = Ticker::GetTicks();
    expCount_ = 1;
    lastResponseTime_ = now;
    lastPeerPacketTime_ = now;

    switch (packet.GetType()) {
    case UdtPacketType::Handshake:
        AnswerPeerHandshake(packet);
        break;
    case UdtPacketType::KeepAlive:
        break;
    case UdtPacketType::Ack:
        ProcessAck(packet, now);
        break;
    case UdtPacketType::LossReport:
        ProcessLossReport(packet);
        break;
    case UdtPacketType::CongestionWarning:
        sendInterval_ = UdtRateLimits::TruncateClamped<std::int64_t>(
            std::ceil(static_cast<double>(sendInterval_) * 1.125), 0, UdtRateLimits::MaxSendIntervalNs);
        break;
    case UdtPacketType::Shutdown:
        ProcessShutdown();
        break;
    case UdtPacketType::AckOfAck:
        ProcessAckOfAck(packet, arrival);
        break;
    case UdtPacketType::MessageDropRequest:
        ProcessMessageDrop(packet);
        break;
    case UdtPacketType::PeerError:
        peerHealthy_ = false;
        break;
    case UdtPacketType::UserDefined:
        {
            Pal::Threading::LockGuard guard(ccLock_);
            cc_->ProcessCustomMessage(packet);
        }
        UpdatePacing();
        break;
    default:
        break;
    }
}

void UdtConnection::AnswerPeerHandshake(UdtPacket& packet)
{
    UdtHandshake handshake;
    if (!handshake.Deserialize(packet.GetPayload(), packet.GetLength()))
        handshake = UdtHandshake();
    const auto type = static_cast<std::int32_t>(handshake.requestType);
    if (type <= 0 && (!rendezvous_ || handshake.requestType == UdtHandshakeRequestType::RendezvousResponse))
        return;
    // The peer has not seen our answer yet.
    UdtHandshake reply;
    reply.version = 0;
    reply.socketType = UdtSocketType::None;
    reply.initialSequence = initialSeq_;
    reply.mss = mss_;
    reply.flowWindow = flightFlagSize_;
    reply.requestType = rendezvous_ ? UdtHandshakeRequestType::RendezvousResponse : UdtHandshakeRequestType::Response;
    reply.socketId = socketId_;
    reply.cookie = 0;
    char buffer[UdtHandshake::Size];
    std::int32_t length = UdtHandshake::Size;
    reply.Serialize(buffer, length);
    UdtPacket answer;
    answer.Pack(UdtPacketType::Handshake, nullptr, buffer, length);
    SendControl(answer);
}

void UdtConnection::ProcessAckOfAck(UdtPacket& packet, std::int64_t arrival)
{
    std::int32_t acknowledged = 0;
    // The round trip ends when the ACK-of-ACK arrived: a receive worker
    // behind its socket by a burst's worth of packets would otherwise
    // count that wait too, and the time-outs built on the round trip
    // (repeated ACKs, reports of losses still missing) would stretch
    // with it.
    const std::int64_t measured = ackWindow_->Acknowledge(packet.GetAckSequenceNumber(), acknowledged,
        arrival > 0 ? arrival / 1000 : 0);
    if (measured < 0)
        return; // an ACK the window no longer holds
    const std::int64_t sample = UdtRateLimits::ClampRoundTrip(measured);
    const std::int64_t rtt = rtt_;
    rttVariance_ = (rttVariance_ * 3 + std::llabs(sample - rtt)) / 4;
    rtt_ = (rtt * 7 + sample) / 8;
    {
        Pal::Threading::LockGuard guard(ccLock_);
        cc_->SetRtt(rtt_);
    }
    if (UdtSequence::Compare(acknowledged, confirmedAckSeq_) > 0)
        confirmedAckSeq_ = acknowledged;
}

void UdtConnection::ProcessShutdown()
{
    peerShutdown_ = true;
    closing_ = true;
    broken_ = true;
    brokenCounter_ = readableRoundsAfterShutdown;
    ReleaseWaiters();
    ReportEvents(UdtEpollRead | UdtEpollWrite | UdtEpollError, true);
    Ticker::TriggerEvent();
}

void UdtConnection::ProcessAck(UdtPacket& packet, std::int64_t now)
{
    const std::int32_t length = packet.GetLength();
    if (length == 4) {
        ProcessLightAck(packet);
        return;
    }
    if (length < 16)
        return; // neither form: ignored

    AnswerAck(packet.GetAckSequenceNumber(), now);
    const std::uint32_t word = packet.GetControlWord(0);
    if (!IsSequence(word))
        return;
    const auto ack = static_cast<std::int32_t>(word);
    if (UdtSequence::Compare(ack, UdtSequence::Increment(lastSentSeq_)) > 0) {
        // Acknowledges data never sent.
        MarkBroken(readableRoundsAfterFailedCheck);
        return;
    }
    bool opened = false;
    if (UdtSequence::Compare(ack, peerAckedSeq_) >= 0) {
        const auto window = std::clamp(static_cast<std::int32_t>(packet.GetControlWord(3)), 2,
                                       std::max(flowWindowCap_, 2));
        opened = window > flowWindow_;
        flowWindow_ = window;
        peerAckedSeq_ = ack;
    }

    if (!ReleaseAcknowledged(ack, now)) {
        // Nothing to release; but a wider window is the peer's reader making
        // room, and a sender stopped at the closed one goes on now.
        if (opened)
            sendQueue_->Schedule(this, false);
        return;
    }

    if (syncSending_) {
        Pal::Threading::LockGuard guard(sendBlockLock_);
        sendBlockCondition_.notify_all();
    }
    ReportEvents(UdtEpollWrite, true);
    sendQueue_->Schedule(this, false);
    TakeAckEstimates(packet, ack);
    UpdatePacing();
    totals_.acksReceived++;
    sample_.acksReceived++;
}

void UdtConnection::ProcessLightAck(UdtPacket& packet)
{
    // Only moves the flow-control edge, never past what was sent.
    const std::uint32_t word = packet.GetControlWord(0);
    if (!IsSequence(word))
        return;
    const auto ack = static_cast<std::int32_t>(word);
    const std::int32_t acked = peerAckedSeq_;
    if (UdtSequence::Compare(ack, acked) >= 0
        && UdtSequence::Compare(ack, UdtSequence::Increment(lastSentSeq_)) <= 0) {
        flowWindow_ -= UdtSequence::Offset(acked, ack);
        peerAckedSeq_ = ack;
    }
}

void UdtConnection::AnswerAck(std::int32_t ackNumber, std::int64_t now)
{
    if (now - static_cast<std::int64_t>(ackOfAckTime_) * 1000 <= ackOfAckIntervalNs && ackNumber != ackOfAckFor_)
        return;
    UdtPacket reply;
    reply.Pack(UdtPacketType::AckOfAck, &ackNumber);
    SendControl(reply);
    ackOfAckFor_ = ackNumber;
    ackOfAckTime_ = static_cast<std::uint64_t>(now / 1000);
}

bool UdtConnection::ReleaseAcknowledged(std::int32_t ack, std::int64_t now)
{
    Pal::Threading::LockGuard ackGuard(ackLock_);
    const std::int32_t offset = UdtSequence::Offset(releasedSeq_, ack);
    if (offset < 1)
        return false;
    sendBuffer_->Ack(offset);
    const auto ticks = static_cast<std::uint64_t>(now);
    const auto spent = static_cast<std::int64_t>(ticks - sendingTimeStart_);
    totals_.sendingTime += spent;
    sample_.sendingTime += spent;
    sendingTimeStart_ = ticks;
    releasedSeq_ = ack;
    sendLossList_->RemoveUpTo(UdtSequence::Decrement(ack));
    return true;
}

void UdtConnection::TakeAckEstimates(UdtPacket& packet, std::int32_t ack)
{
    // The peer's figures are taken within the ranges the rate control's
    // arithmetic holds (a window is a speed times a round trip).
    const std::int64_t sample = UdtRateLimits::ClampRoundTrip(static_cast<std::int32_t>(packet.GetControlWord(1)));
    const std::int64_t rtt = rtt_;
    rttVariance_ = (rttVariance_ * 3 + std::llabs(sample - rtt)) / 4;
    rtt_ = (rtt * 7 + sample) >> 3;

    Pal::Threading::LockGuard guard(ccLock_);
    cc_->SetRtt(rtt_);
    if (packet.GetLength() >= 24) {
        const auto speed = UdtRateLimits::ClampPacketsPerSecond(static_cast<std::int32_t>(packet.GetControlWord(4)));
        const auto capacity =
            UdtRateLimits::ClampPacketsPerSecond(static_cast<std::int32_t>(packet.GetControlWord(5)));
        // Averages over the peer's reports; the first report replaces
        // the start values, which are no measurement.
        if (speed > 0) {
            deliveryRate_ = deliveryRateMeasured_ ? Smoothed(deliveryRate_, speed) : speed;
            deliveryRateMeasured_ = true;
        }
        if (capacity > 0) {
            bandwidth_ = bandwidthMeasured_ ? Smoothed(bandwidth_, capacity) : capacity;
            bandwidthMeasured_ = true;
        }
        cc_->SetReceiveRate(deliveryRateMeasured_ ? deliveryRate_.load() : 0);
        cc_->SetBandwidth(bandwidth_);
    }
    cc_->OnAck(ack);
}

void UdtConnection::ProcessLossReport(UdtPacket& packet)
{
    const std::int32_t count = packet.GetControlWordCount();
    if (count < 1)
        return;
    std::vector<std::int32_t> words(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        words[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(packet.GetControlWord(i));
    {
        Pal::Threading::LockGuard guard(ccLock_);
        cc_->OnLoss(words.data(), count);
    }
    UpdatePacing();

    std::int32_t listed = 0;
    const bool valid = ListReportedLosses(words, &listed);
    totals_.sendLosses += listed;
    sample_.sendLosses += listed;
    if (!valid) {
        MarkBroken(readableRoundsAfterFailedCheck);
        return;
    }
    sendQueue_->Schedule(this, true);
    totals_.lossReportsReceived++;
    sample_.lossReportsReceived++;
}

bool UdtConnection::ListReportedLosses(const std::vector<std::int32_t>& words, std::int32_t* listed)
{
    const auto count = static_cast<std::int32_t>(words.size());
    const std::int32_t acked = peerAckedSeq_;
    const std::int32_t lastSent = lastSentSeq_;
    // The live window: what was sent and is not acknowledged yet. Whether a
    // number from the peer lies in it is decided by exact distance; the
    // wrapping comparison judges numbers about 2^30 away by their raw values,
    // and a range it let through could list a billion numbers.
    const std::int32_t inFlight = UdtSequence::Distance(acked, UdtSequence::Increment(lastSent));
    const auto live = [&](std::int32_t number) { return UdtSequence::Distance(acked, number) < inFlight; };
    for (std::int32_t i = 0; i < count; ++i) {
        const auto word = static_cast<std::uint32_t>(words[static_cast<std::size_t>(i)]);
        if (!IsSequence(word)) {
            // A range start; one without its end word is left alone.
            if (i + 1 >= count)
                break;
            const auto first = static_cast<std::int32_t>(word & 0x7FFFFFFFu);
            const auto lastWord = static_cast<std::uint32_t>(words[static_cast<std::size_t>(++i)]);
            const auto last = static_cast<std::int32_t>(lastWord);
            if (!IsSequence(lastWord) || UdtSequence::Compare(first, last) > 0
                || UdtSequence::Compare(last, lastSent) > 0)
                return false;
            // Only the part the sender still holds is listed: a range that
            // ends in the window, from its start or from the window's.
            if (live(last))
                *listed += sendLossList_->Insert(live(first) ? first : acked, last);
        } else {
            const auto number = static_cast<std::int32_t>(word);
            if (live(number))
                *listed += sendLossList_->Insert(number, number);
            else if (UdtSequence::Compare(number, acked) >= 0 && UdtSequence::Compare(number, lastSent) > 0)
                return false;
        }
    }
    return true;
}

void UdtConnection::ProcessMessageDrop(UdtPacket& packet)
{
    if (packet.GetControlWordCount() < 2)
        return;
    receiveBuffer_->DropMessage(packet.GetMessageNumber());
    const std::uint32_t firstWord = packet.GetControlWord(0);
    const std::uint32_t lastWord = packet.GetControlWord(1);
    if (!IsSequence(firstWord) || !IsSequence(lastWord))
        return;
    auto first = static_cast<std::int32_t>(firstWord);
    auto last = static_cast<std::int32_t>(lastWord);
    if (UdtSequence::Compare(first, last) > 0)
        return;

    // Clipped to the window this receiver holds, so a hostile range costs
    // no more than the receive buffer's size.
    const std::int32_t acked = ackedSeq_;
    const std::int32_t windowEnd = UdtSequence::Increment(acked, receiveBuffer_->AvailableSize());
    const std::int32_t lastReceived = lastReceivedSeq_;
    if (UdtSequence::Compare(first, acked) < 0)
        first = acked;
    if (UdtSequence::Compare(last, windowEnd) > 0)
        last = windowEnd;
    if (UdtSequence::Compare(first, last) > 0)
        return;
    const std::int32_t removeEnd = UdtSequence::Compare(last, lastReceived) > 0 ? lastReceived : last;
    if (UdtSequence::Compare(first, removeEnd) <= 0)
        receiveLossList_->RemoveRange(first, removeEnd);
    if (UdtSequence::Compare(first, UdtSequence::Increment(lastReceived)) <= 0
        && UdtSequence::Compare(last, lastReceived) > 0)
        lastReceivedSeq_ = last;
}

void UdtConnection::CheckTimers(std::int64_t now)
{
    double period = 0;
    double window = 0;
    std::int64_t ackPeriodUs = 0;
    std::int32_t ackIntervalPackets = 0;
    bool userRto = false;
    std::int64_t rtoUs = 0;
    {
        // Once per packet received: everything of the rate control in one
        // hold of its lock.
        Pal::Threading::LockGuard guard(ccLock_);
        if (!cc_)
            return;
        period = cc_->GetPacketSendPeriod();
        window = cc_->GetCongestionWindow();
        ackPeriodUs = cc_->GetAckPeriod();
        ackIntervalPackets = cc_->GetAckInterval();
        userRto = cc_->IsUserDefinedRto();
        rtoUs = cc_->GetRto();
    }
    ApplyPacing(period, window);
    now = SendDueAck(now, ackPeriodUs, ackIntervalPackets);
    ReportOverdueLosses(now);

    const std::int32_t expCount = expCount_;
    std::int64_t expiry = 0;
    if (userRto) {
        expiry = lastResponseTime_ + rtoUs * 1000;
    } else {
        std::int64_t microseconds = expCount * (rtt_ + 4 * rttVariance_) + 10000;
        if (microseconds * 1000 < expCount * minExpInterval_)
            microseconds = expCount * (minExpInterval_ / 1000);
        expiry = lastResponseTime_ + microseconds * 1000;
    }
    if (now > expiry)
        Expire(now, expCount);
}

bool UdtConnection::WantsEarlyAck() const
{
    // The sender may not pass the window, and data becomes readable only
    // once acknowledged: waiting for the timer would stall both ends. But
    // while the reader has not yet taken what was acknowledged before, an
    // early ACK makes nothing readable that it would take now and only
    // names a smaller window than the last: the windows would halve, one
    // ACK after another, down to the smallest, which lets through packets
    // that find no room. Asked again at the timer checks of an idle
    // connection, so a sender stopped at the window hears as soon as the
    // reader has caught up.
    //
    // Half of the window the last full ACK named, or of the free buffer
    // when that is less: the window is where the sender stops.
    return NearsWindow() && receiveBuffer_->DataSize() == 0;
}

bool UdtConnection::NearsWindow() const
{
    const std::int32_t room = std::min(AdvertisedRoom(), advertisedWindow_);
    return packetCount_ > 0 && packetCount_ >= room / 2;
}

bool UdtConnection::IsAckDue(std::int64_t now) const
{
    return now > nextAckTime_ || WantsEarlyAck();
}

std::int64_t UdtConnection::NextAckCheck(std::int64_t now, bool readerWakes, bool& held)
{
    if (packetCount_ == 0)
        return std::numeric_limits<std::int64_t>::max(); // nothing new to acknowledge
    // Held back until the reader catches up, which only the reader sees.
    if (!NearsWindow())
        return nextAckTime_;
    if (!readerWakes)
        return now + heldBackAckCheckNs;
    // Announced before the buffer is looked at, as the reader empties it
    // before it looks at the flag: one of the two sees the other.
    held = true;
    ackHeldBack_.store(true);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return receiveBuffer_->DataSize() == 0 ? now : nextAckTime_;
}

void UdtConnection::WakeForHeldBackAck()
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (ackHeldBack_.load(std::memory_order_relaxed) && receiveBuffer_->DataSize() == 0
        && ackHeldBack_.exchange(false))
        receiveQueue_->WakeForAck();
}

std::int64_t UdtConnection::SendDueAck(std::int64_t now, std::int64_t ackPeriodUs, std::int32_t ackIntervalPackets)
{
    if (IsAckDue(now) || (ackIntervalPackets > 0 && packetCount_ >= ackIntervalPackets)) {
        SendAck(UdtAckKind::Full);
        now = Ticker::GetTicks();
        nextAckTime_ = now + (ackPeriodUs > 0 ? ackPeriodUs * 1000 : ackInterval_);
        packetCount_ = 0;
        lightAckCount_ = 1;
    } else if (packetCount_ >= 64 * lightAckCount_) {
        SendAck(UdtAckKind::Light);
        ++lightAckCount_;
    }
    return now;
}

void UdtConnection::Expire(std::int64_t now, std::int32_t expCount)
{
    // Silence is measured from the peer's last packet, so that a short
    // retransmission time-out cannot keep a dead connection alive.
    if (expCount > 16 && now - lastPeerPacketTime_ > silentPeerNs) {
        MarkBroken(readableRoundsAfterSilence);
        return;
    }
    if (sendBuffer_->CurrentSize() > 0) {
        const std::int32_t acked = peerAckedSeq_;
        const std::int32_t lastSent = lastSentSeq_;
        if (UdtSequence::Increment(lastSent) != acked && sendLossList_->GetLossLength() == 0) {
            const std::int32_t listed = sendLossList_->Insert(acked, lastSent);
            totals_.sendLosses += listed;
            sample_.sendLosses += listed;
        }
        {
            Pal::Threading::LockGuard guard(ccLock_);
            cc_->OnTimeout();
        }
        UpdatePacing();
        sendQueue_->Schedule(this, true);
    } else {
        SendKeepAlive();
    }
    expCount_ = expCount + 1;
    lastResponseTime_ = now;
}

void UdtConnection::MarkBroken(std::int32_t brokenCounter)
{
    closing_ = true;
    broken_ = true;
    brokenCounter_ = brokenCounter;
    if (sendQueue_ != nullptr)
        sendQueue_->Schedule(this, true);
    ReleaseWaiters();
    ReportEvents(UdtEpollRead | UdtEpollWrite | UdtEpollError, true);
    Ticker::TriggerEvent();
}
} // namespace Udt
