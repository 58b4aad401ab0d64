// The data path of a connection: application sends and receives, packing
// data packets for the send worker, taking data packets in on the receive
// worker, and the receiver's acknowledgements.

#include "pal/threading/annotated_mutex.h"
#include "udt/connection.h"
#include "udt/connection_sizes.h"

#include "udt/ack_window.h"
#include "udt/ccc.h"
#include "udt/exception.h"
#include "udt/packet.h"
#include "udt/packet_time_window.h"
#include "udt/receive_buffer.h"
#include "udt/receive_loss_list.h"
#include "udt/send_buffer.h"
#include "udt/send_loss_list.h"
#include "udt/send_queue.h"
#include "udt/sequence.h"
#include "udt/ticker.h"
#include "udt/unit.h"

#include <algorithm>
#include <chrono>

namespace Udt {

namespace {

// Waits on the condition until the predicate says stop or the time-out
// (negative: none) has passed.
template <typename Predicate>
void WaitWithTimeout(std::condition_variable& condition, Pal::Threading::UniqueLock& lock,
    std::int64_t timeoutMs, Predicate keepWaiting)
{
    if (timeoutMs < 0) {
        condition.wait(lock, [&] { return !keepWaiting(); });
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    condition.wait_until(lock, deadline, [&] { return !keepWaiting(); });
}

} // namespace

bool UdtConnection::Send(const char* data, int length, int* sent, bool lend)
{
    *sent = 0;
    if (socketType_ == UdtSocketType::Datagram)
        throw UdtException(UdtErrorCode::NotInDatagramMode);
    if (broken_ || closing_)
        throw UdtException(UdtErrorCode::ConnectionBroken);
    if (!connected_)
        throw UdtException(UdtErrorCode::NoConnection);
    if (length < 1)
        return true;

    Pal::Threading::LockGuard sendGuard(sendLock_);
    if (sendBuffer_->CurrentSize() == 0)
        lastResponseTime_ = Ticker::GetTicks();

    if (sendBuffer_->CurrentSize() >= sendBufferPackets_) {
        if (!syncSending_)
            throw UdtException(UdtErrorCode::NoSendRoom);
        {
            Pal::Threading::UniqueLock blockGuard(sendBlockLock_);
            WaitWithTimeout(sendBlockCondition_, blockGuard, sendTimeoutMs_, [this] {
                return !broken_ && connected_ && !closing_ && sendBuffer_->CurrentSize() >= sendBufferPackets_
                    && peerHealthy_;
            });
        }
        if (broken_ || closing_)
            throw UdtException(UdtErrorCode::ConnectionBroken);
        if (!connected_)
            throw UdtException(UdtErrorCode::NoConnection);
        if (!peerHealthy_) {
            peerHealthy_ = true;
            throw UdtException(UdtErrorCode::PeerError);
        }
    }

    const std::int32_t held = sendBuffer_->CurrentSize();
    if (held >= sendBufferPackets_)
        return sendTimeoutMs_ < 0;

    const std::int64_t room = std::int64_t{sendBufferPackets_ - held} * payloadSize_;
    const int size = static_cast<int>(std::min<std::int64_t>(length, room));
    sendBuffer_->Reserve(size);
    AwaitBatchNamingFreedBlocks();
    if (held == 0) {
        Pal::Threading::LockGuard ackGuard(ackLock_);
        sendingTimeStart_ = static_cast<std::uint64_t>(Ticker::GetTicks());
    }
    if (lend)
        sendBuffer_->AddLent(data, size);
    else
        sendBuffer_->AddData(data, size);
    sendQueue_->Schedule(this, false);
    if (sendBuffer_->CurrentSize() >= sendBufferPackets_)
        ReportEvents(UdtEpollWrite, false);
    *sent = size;
    return true;
}

void UdtConnection::AwaitBatchNamingFreedBlocks()
{
    // A block the peer has acknowledged may still be named by a packet in
    // the send worker's batch that has not reached the socket: an ACK can
    // name packets the worker has packed and not yet sent. So the blocks
    // freed since the last wait, among them every block the reserved room
    // counts free, are filled only once that batch is out; later batches
    // pack only blocks still held.
    // ThreadSanitizer also reported the first send of a block and its
    // refill after an honest ACK. That one was the tool's: its sendmmsg
    // interceptor notes the call's reads after the call, past its release
    // on the socket that the ACK, coming back through that socket,
    // acquires. The wait orders those reads for it as well.
    const std::uint64_t acknowledged = sendBuffer_->GetAcknowledgedBlocks();
    if (acknowledged == acknowledgedAtBatchWait_)
        return;
    sendQueue_->AwaitBatch();
    acknowledgedAtBatchWait_ = acknowledged;
}

void UdtConnection::TakeBackLent()
{
    Pal::Threading::LockGuard sendGuard(sendLock_);
    ReclaimLentBytes();
}

void UdtConnection::ReclaimLentBytes()
{
    if (!sendBuffer_)
        return;
    sendBuffer_->TakeBackLent();
    // A batch being packed may have taken a pointer to the lent bytes
    // before the switch.
    if (sendQueue_ != nullptr)
        sendQueue_->AwaitBatch();
}

void UdtConnection::TakeBackPlaced()
{
    Pal::Threading::LockGuard receiveGuard(receiveLock_);
    ReclaimPlacedBytes();
}

void UdtConnection::LendForReceive(char* buffer, int length)
{
    {
        Pal::Threading::LockGuard guard(placementLock_);
        // Going on where the last read ended, over at least the same bytes.
        if (placement_.base != nullptr && placement_.base + (readBytes_ - placement_.start) == buffer
            && readBytes_ + length >= placement_.end) {
            placement_.end = readBytes_ + length;
            return;
        }
    }
    ReclaimPlacedBytes();
    Pal::Threading::LockGuard guard(placementLock_);
    placement_ = Placement{buffer, readBytes_, readBytes_ + length};
    lentForReceive_ = true;
}

void UdtConnection::ReclaimPlacedBytes()
{
    if (!lentForReceive_)
        return;
    {
        Pal::Threading::UniqueLock guard(placementLock_);
        placement_ = Placement{};
        placementCondition_.wait(guard, [this]() REQUIRES(placementLock_) { return !placing_; });
    }
    if (receiveBuffer_)
        receiveBuffer_->TakeBackPlaced();
    lentForReceive_ = false;
}

int UdtConnection::PlanPlacement(UdtUnit* const* units, int count, std::int64_t ahead, std::int32_t* first)
{
    // Where a datagram belongs is known only while every earlier one is in.
    if (count < 1 || !receiveBuffer_ || receiveLossList_->GetLossLength() != 0)
        return 0;
    Pal::Threading::LockGuard guard(placementLock_);
    const Placement lent = placement_;
    const std::int64_t from = receivedBytes_ + ahead;
    if (lent.base == nullptr || from < lent.start)
        return 0;
    const int places = static_cast<int>(std::min<std::int64_t>(count, (lent.end - from) / payloadSize_));
    char* at = lent.base + (from - lent.start);
    *first = UdtSequence::Increment(lastReceivedSeq_);
    for (int i = 0; i < places; ++i) {
        // Exactly one payload: a larger datagram is no packet of this
        // connection and must not reach past its place.
        units[i]->packet.SetPayload(at + static_cast<std::ptrdiff_t>(i) * payloadSize_, false);
        units[i]->packet.SetLength(payloadSize_);
    }
    if (places > 0) {
        planned_ = lent;
        placing_ = true;
    }
    return std::max(places, 0);
}

void UdtConnection::EndPlacement()
{
    Pal::Threading::LockGuard guard(placementLock_);
    planned_ = Placement{};
    placing_ = false;
    placementCondition_.notify_all();
}

void UdtConnection::SettlePlacement(UdtUnit& unit)
{
    const UdtPacket& packet = unit.packet;
    const std::int32_t length = std::max(packet.GetLength(), 0);
    const bool inPlace = planned_.base != nullptr && receiveLossList_->GetLossLength() == 0
        && packet.GetSequenceNumber() == UdtSequence::Increment(lastReceivedSeq_)
        && packet.GetPayload() == planned_.base + (receivedBytes_ - planned_.start)
        && receivedBytes_ + length <= planned_.end;
    if (!inPlace)
        unit.TakeBackPayload();
}

bool UdtConnection::Receive(char* buffer, int length, int* received, bool lend)
{
    *received = 0;
    if (socketType_ == UdtSocketType::Datagram)
        throw UdtException(UdtErrorCode::NotInDatagramMode);
    if (!connected_)
        throw UdtException(UdtErrorCode::NoConnection);
    if ((broken_ || closing_) && !HasUnreadData())
        throw UdtException(UdtErrorCode::ConnectionBroken);
    if (length < 1)
        return true;

    Pal::Threading::LockGuard receiveGuard(receiveLock_);
    if (lend)
        LendForReceive(buffer, length);
    else
        ReclaimPlacedBytes();
    if (receiveBuffer_->DataSize() == 0) {
        if (!syncReceiving_)
            throw UdtException(UdtErrorCode::NoData);
        Pal::Threading::UniqueLock dataGuard(receiveDataLock_);
        WaitWithTimeout(receiveDataCondition_, dataGuard, receiveTimeoutMs_, [this] {
            return !broken_ && connected_ && !closing_ && receiveBuffer_->DataSize() == 0;
        });
    }
    if (!connected_)
        throw UdtException(UdtErrorCode::NoConnection);
    if ((broken_ || closing_) && !HasUnreadData())
        throw UdtException(UdtErrorCode::ConnectionBroken);

    const int read = receiveBuffer_->Read(buffer, length);
    readBytes_ += read;
    WakeForHeldBackAck();
    if (receiveBuffer_->DataSize() == 0)
        ReportEvents(UdtEpollRead, false);
    if (read == 0 && receiveTimeoutMs_ >= 0)
        return false;
    *received = read;
    return true;
}

int UdtConnection::PackDataPacket(UdtPacket& packet, std::int64_t* nextTime, std::int64_t sendTime)
{
    const std::int64_t enter = sendTime;
    if (targetTime_ != 0 && enter > targetTime_)
        timeDiff_ += enter - targetTime_;

    // The partner of a probe is the next new packet: a retransmission
    // between the two would break the pair.
    const bool partner = probePartnerDue_;
    probePartnerDue_ = false;
    std::int32_t payload = 0;
    if (!partner) {
        bool dropped = false;
        payload = PackRetransmission(packet, &dropped);
        if (dropped)
            return 0;
    }
    bool probe = false;
    if (payload <= 0) {
        payload = PackNewData(packet, partner, &probe);
        if (payload <= 0) {
            targetTime_ = 0;
            timeDiff_ = 0;
            *nextTime = 0;
            return 0;
        }
    }

    // Stamped with the time it counts as sent, also when it leaves a little
    // early with others: the stamps keep the schedule's spacing.
    packet.SetTimestamp(static_cast<std::uint32_t>(enter / 1000 - static_cast<std::int64_t>(startTime_)));
    packet.SetDestinationId(peerSocketId_);
    {
        Pal::Threading::LockGuard guard(ccLock_);
        cc_->OnPacketSent(packet);
    }
    totals_.packetsSent++;
    sample_.packetsSent++;
    ScheduleNextPacket(enter, probe, nextTime);
    return payload;
}

std::int32_t UdtConnection::PackRetransmission(UdtPacket& packet, bool* dropped)
{
    // The payload is copied into the packet under ackLock_: an ACK releases
    // blocks under the same lock, and the application may refill a released
    // block while the packet is still on its way to the socket.
    //
    // A loss that an ACK has covered meanwhile is skipped, and the next one
    // tried.
    for (;;) {
        const std::int32_t lost = sendLossList_->PopFirst();
        if (lost < 0)
            return 0;
        char* data = nullptr;
        std::uint32_t messageWord = 0;
        std::int32_t messageLength = 0;
        std::int32_t payload = 0;
        {
            Pal::Threading::LockGuard ackGuard(ackLock_);
            const std::int32_t offset = UdtSequence::Offset(releasedSeq_, lost);
            if (offset < 0)
                continue;
            payload = sendBuffer_->ReadAt(offset, data, messageWord, messageLength);
            if (payload > 0)
                packet.CopyPayload(data, payload);
        }
        if (payload == 0)
            continue;
        if (payload < 0) {
            DropExpiredMessage(lost, messageWord, messageLength);
            *dropped = true;
            return 0;
        }
        packet.SetSequenceNumber(lost);
        packet.SetMessageWord(messageWord);
        totals_.retransmissions++;
        sample_.retransmissions++;
        return payload;
    }
}

void UdtConnection::DropExpiredMessage(std::int32_t lost, std::uint32_t messageWord, std::int32_t messageLength)
{
    // The message outlived its time to live: the receiver drops it.
    const std::int32_t last = UdtSequence::Increment(lost, messageLength);
    std::int32_t range[2] = {lost, last};
    const std::int32_t word = static_cast<std::int32_t>(messageWord);
    UdtPacket drop;
    drop.Pack(UdtPacketType::MessageDropRequest, &word, range, sizeof(range));
    SendControl(drop);
    sendLossList_->RemoveUpTo(last);
    if (UdtSequence::Compare(lastSentSeq_, UdtSequence::Increment(last)) < 0)
        lastSentSeq_ = UdtSequence::Increment(last);
}

std::int32_t UdtConnection::PackNewData(UdtPacket& packet, bool partner, bool* probe)
{
    const std::int32_t window = std::min(flowWindow_.load(), congestionWindow_.load());
    const std::int32_t next = UdtSequence::Increment(lastSentSeq_);
    // A probe waits until the window has room for its partner too, when
    // there is one: sent alone, it would measure the wait for the window
    // rather than the link.
    const bool probeNext = !partner && (next & 15) == 0;
    const std::int32_t needed = UdtSequence::Length(peerAckedSeq_, probeNext ? UdtSequence::Increment(next) : next);
    if (window < needed && (!probeNext || window < needed - 1 || HasUnsentPacketsBeyond(next)))
        return 0;
    char* data = nullptr;
    std::uint32_t messageWord = 0;
    const std::int32_t payload = sendBuffer_->ReadNext(data, messageWord);
    if (payload <= 0)
        return 0;
    // New data leaves straight from its block: the writer fills a block
    // again only after the peer has acknowledged it and the batch that may
    // name it is out (AwaitBatchNamingFreedBlocks), and a connection leaves
    // the schedule only once the batch that holds its packets is out
    // (UdtSendQueue::Unschedule).
    packet.SetPayload(data, false);
    packet.SetLength(payload);
    const std::int32_t sequence = UdtSequence::Increment(lastSentSeq_);
    lastSentSeq_ = sequence;
    {
        Pal::Threading::LockGuard guard(ccLock_);
        cc_->SetSendCurrentSequence(sequence);
    }
    packet.SetSequenceNumber(sequence);
    packet.SetMessageWord(messageWord);
    *probe = (sequence & 15) == 0;
    return payload;
}

void UdtConnection::ScheduleNextPacket(std::int64_t enter, bool probe, std::int64_t* nextTime)
{
    const std::int64_t interval = sendInterval_;
    if (probe) {
        // The next packet follows at once: the two form a probe pair.
        probePartnerDue_ = true;
        *nextTime = enter;
    } else if (timeDiff_ >= interval) {
        *nextTime = enter;
        timeDiff_ -= interval;
    } else {
        *nextTime = enter + interval - timeDiff_;
        timeDiff_ = 0;
    }
    targetTime_ = *nextTime;
}

bool UdtConnection::HasUnsentPacketsBeyond(std::int32_t next)
{
    Pal::Threading::LockGuard ackGuard(ackLock_);
    return sendBuffer_->CurrentSize() > UdtSequence::Offset(releasedSeq_, next) + 1;
}

bool UdtConnection::ProcessDataPacket(UdtUnit* unit, std::int64_t now)
{
    UdtPacket& packet = unit->packet;
    const std::int32_t sequence = packet.GetSequenceNumber();
    if (unit->Placed())
        SettlePlacement(*unit);
    expCount_ = 1;
    lastResponseTime_ = now;
    lastPeerPacketTime_ = now;
    {
        Pal::Threading::LockGuard guard(ccLock_);
        cc_->OnPacketReceived(packet);
    }
    ++packetCount_;
    receiveTimeWindow_->OnPacketArrival(unit->arrival);
    if ((sequence & 15) == 0)
        receiveTimeWindow_->OnProbe1Arrival(unit->arrival);
    else if ((sequence & 15) == 1)
        receiveTimeWindow_->OnProbe2Arrival(unit->arrival);
    totals_.packetsReceived++;
    sample_.packetsReceived++;

    const std::int32_t offset = UdtSequence::Offset(ackedSeq_, sequence);
    if (offset < 0 || offset >= receiveBuffer_->AvailableSize())
        return false;
    if (receiveBuffer_->AddUnit(unit, offset) < 0)
        return false;
    receivedBytes_ += packet.GetLength();

    const std::int32_t lastReceived = lastReceivedSeq_;
    if (UdtSequence::Compare(sequence, UdtSequence::Increment(lastReceived)) > 0) {
        const std::int32_t first = UdtSequence::Increment(lastReceived);
        const std::int32_t last = UdtSequence::Decrement(sequence);
        receiveLossList_->Insert(first, last, now);
        const std::int32_t words[2] = {static_cast<std::int32_t>(static_cast<std::uint32_t>(first) | 0x80000000u), last};
        if (first == last)
            SendLossReport(words + 1, 1);
        else
            SendLossReport(words, 2);
        const std::int32_t lost = UdtSequence::Length(lastReceived, sequence) - 2;
        totals_.receiveLosses += lost;
        sample_.receiveLosses += lost;
    }
    // A short packet ends a message: acknowledge it now (a burst that fills
    // half the window is acknowledged early too, WantsEarlyAck). Data
    // becomes readable only once acknowledged, so waiting for the timer
    // would stall both ends.
    if (packet.GetLength() != payloadSize_)
        nextAckTime_ = 0; // due at once
    if (UdtSequence::Compare(sequence, lastReceived) > 0)
        lastReceivedSeq_ = sequence;
    else
        receiveLossList_->Remove(sequence);
    return true;
}

void UdtConnection::SendLossReport(const std::int32_t* words, std::int32_t count)
{
    // The channel turns the words to network order for the call and back.
    UdtPacket report;
    report.Pack(UdtPacketType::LossReport, nullptr, const_cast<std::int32_t*>(words), count * 4);
    SendControl(report);
    totals_.lossReportsSent++;
    sample_.lossReportsSent++;
}

void UdtConnection::ReportOverdueLosses(std::int64_t now)
{
    // Reports and retransmissions get lost as data does. Whatever is still
    // missing a round trip (and four of its deviations) after it was last
    // reported is reported again, at most once per SYN interval: nothing
    // else would ask for it again before the sender's expiry, and that only
    // comes after the receiver has been silent for a while.
    if (receiveLossList_->GetLossLength() == 0 || now - lastLossScanTime_ < synInterval_)
        return;
    lastLossScanTime_ = now;
    const std::int64_t overdue = std::max((rtt_ + 4 * rttVariance_) * 1000, 2 * synInterval_);
    std::int32_t count = 0;
    receiveLossList_->TakeOverdueLosses(lossReportWords_.data(), count,
        static_cast<std::int32_t>(lossReportWords_.size()), now - overdue, now);
    if (count > 0)
        SendLossReport(lossReportWords_.data(), count);
}

std::int32_t UdtConnection::AdvertisedRoom() const
{
    return std::max(receiveBuffer_->AvailableSize() - smallestWindowReserve, 0);
}

void UdtConnection::SendAck(UdtAckKind kind)
{
    std::int32_t ack = receiveLossList_->GetLossLength() == 0 ? UdtSequence::Increment(lastReceivedSeq_)
                                                               : receiveLossList_->GetFirstLostSequence();
    // Nothing new, but the reader has more than doubled the room the last
    // full ACK named: a sender stopped at that window hears of it now, not
    // at its time-out, since no data will come to be acknowledged.
    const bool windowUpdate =
        kind == UdtAckKind::Full && ack == ackedSeq_ && AdvertisedRoom() / 2 > advertisedWindow_;
    if (ack == confirmedAckSeq_ && !windowUpdate)
        return;
    if (kind == UdtAckKind::Light) {
        UdtPacket light;
        light.Pack(UdtPacketType::Ack, nullptr, &ack, 4);
        SendControl(light);
        return;
    }

    const std::int64_t now = Ticker::GetTicks();
    const std::int32_t acked = ackedSeq_;
    if (UdtSequence::Compare(ack, acked) > 0) {
        receiveBuffer_->Ack(UdtSequence::Offset(acked, ack));
        ackedSeq_ = ack;
        if (syncReceiving_) {
            Pal::Threading::LockGuard guard(receiveDataLock_);
            receiveDataCondition_.notify_all();
        }
        ReportEvents(UdtEpollRead, true);
    } else if (ack == acked) {
        if (!windowUpdate && now - lastAckTime_ < (rttVariance_ * 4 + rtt_) * 1000)
            return;
    } else {
        return;
    }

    if (!windowUpdate && UdtSequence::Compare(ackedSeq_, confirmedAckSeq_) <= 0)
        return;
    ackNumber_ = UdtAckNumber::Increment(ackNumber_);
    std::int32_t words[6];
    words[0] = ackedSeq_;
    words[1] = static_cast<std::int32_t>(rtt_.load());
    words[2] = static_cast<std::int32_t>(rttVariance_.load());
    words[3] = std::max(AdvertisedRoom(), 2);
    advertisedWindow_ = words[3];
    std::int32_t length = 16;
    if (now - lastAckTime_ > synInterval_) {
        words[4] = receiveTimeWindow_->GetPacketReceiveSpeed();
        words[5] = receiveTimeWindow_->GetBandwidth();
        length = 24;
        lastAckTime_ = now;
    }
    // Its time is taken before it leaves: the answer can be back before
    // the send returns.
    ackWindow_->Store(ackNumber_, ackedSeq_);
    UdtPacket full;
    full.Pack(UdtPacketType::Ack, &ackNumber_, words, length);
    SendControl(full);
    totals_.acksSent++;
    sample_.acksSent++;
}

} // namespace Udt
