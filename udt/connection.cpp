#include "udt/connection.h"

#include "pal/cryptography/digest.h"
#include "udt/ack_window.h"
#include "udt/address.h"
#include "udt/ccc.h"
#include "udt/ccc_factory.h"
#include "udt/cudtcc.h"
#include "udt/exception.h"
#include "udt/multiplexer.h"
#include "udt/packet.h"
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
#include "udt/socket_manager.h"
#include "udt/ticker.h"
#include "udt/transport_random.h"

#include <netdb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace Udt {

namespace {

constexpr std::int32_t ipUdpHeaderBytes = 28;
constexpr std::int32_t transportHeaderBytes = 16;
constexpr std::int32_t smallestMss = UdtHandshake::Size + ipUdpHeaderBytes; // 76
constexpr std::int32_t largestFlowWindow = 1 << 24;
constexpr std::int64_t connectTimeoutUs = 3'000'000;
constexpr std::int64_t rendezvousTimeoutUs = 30'000'000;
constexpr std::int64_t requestIntervalUs = 250'000;

constexpr std::int32_t PayloadSizeOf(std::int32_t mss)
{
    return mss - ipUdpHeaderBytes - transportHeaderBytes;
}

template <typename T>
T ReadValue(const void* value, int length)
{
    if (value == nullptr || length < static_cast<int>(sizeof(T)))
        throw UdtException(UdtErrorCode::BadParameters);
    T result;
    std::memcpy(&result, value, sizeof(T));
    return result;
}

// Integers of 4 bytes, or 8 where a caller hands a 64-bit value.
std::int64_t ReadInteger(const void* value, int length)
{
    if (value != nullptr && length >= 8)
        return ReadValue<std::int64_t>(value, length);
    return ReadValue<std::int32_t>(value, length);
}

bool ReadBool(const void* value, int length)
{
    if (value == nullptr || length < 1)
        throw UdtException(UdtErrorCode::BadParameters);
    if (length >= static_cast<int>(sizeof(std::int32_t)))
        return ReadValue<std::int32_t>(value, length) != 0;
    return *static_cast<const unsigned char*>(value) != 0;
}

template <typename T>
void WriteValue(void* value, int* length, T result)
{
    if (value == nullptr || length == nullptr || *length < static_cast<int>(sizeof(T))) {
        if (length != nullptr)
            *length = 0;
        throw UdtException(UdtErrorCode::BadParameters);
    }
    std::memcpy(value, &result, sizeof(T));
    *length = static_cast<int>(sizeof(T));
}

} // namespace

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

UdtConnection::UdtConnection() : ccFactory_(std::make_unique<CCCFactory<CUDTCC>>())
{
    InitializeDefaults();
}

UdtConnection::UdtConnection(const UdtConnection& listener)
    : std::enable_shared_from_this<UdtConnection>(), Pal::NonCopyable(),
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
    sendQueue_ = multiplexer->sendQueue.get();
    receiveQueue_ = multiplexer->receiveQueue.get();
    multiplexer_ = std::move(multiplexer);
}

bool UdtConnection::IsOnReceiveList() const
{
    return receiveNode_ && receiveNode_->onList.load();
}

void UdtConnection::SetOnReceiveList(bool on)
{
    if (receiveNode_)
        receiveNode_->onList.store(on);
}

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

bool UdtConnection::IsSendBufferFull() const
{
    return sendBuffer_ && sendBuffer_->CurrentSize() >= sendBufferPackets_;
}

// ---- Options ----

void UdtConnection::SetOption(UdtOption option, const void* value, int length)
{
    if (broken_ || closing_)
        throw UdtException(UdtErrorCode::ConnectionBroken);
    std::lock_guard<std::mutex> connectionGuard(connectionLock_);
    std::lock_guard<std::mutex> sendGuard(sendLock_);
    std::lock_guard<std::mutex> receiveGuard(receiveLock_);
    switch (option) {
    case UdtOption::Mss: {
        if (opened_)
            throw UdtException(UdtErrorCode::BoundSocket);
        const std::int64_t mss = ReadInteger(value, length);
        if (mss < smallestMss)
            throw UdtException(UdtErrorCode::BadParameters);
        mss_ = static_cast<std::int32_t>(std::min<std::int64_t>({mss, udpSendBufferBytes_, udpReceiveBufferBytes_}));
        break;
    }
    case UdtOption::SendSynchronous:
        syncSending_ = ReadBool(value, length);
        break;
    case UdtOption::ReceiveSynchronous:
        syncReceiving_ = ReadBool(value, length);
        break;
    case UdtOption::CongestionControl: {
        if (connecting_ || connected_)
            throw UdtException(UdtErrorCode::BoundSocket);
        if (value == nullptr)
            throw UdtException(UdtErrorCode::BadParameters);
        ccFactory_ = static_cast<const IVirtualFactory*>(value)->Clone();
        break;
    }
    case UdtOption::FlightFlagSize: {
        if (connecting_ || connected_)
            throw UdtException(UdtErrorCode::ConnectedSocket);
        const std::int64_t size = ReadInteger(value, length);
        if (size < 1)
            throw UdtException(UdtErrorCode::BadParameters);
        flightFlagSize_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(size, 32, largestFlowWindow));
        break;
    }
    case UdtOption::SendBuffer: {
        const std::int64_t bytes = ReadInteger(value, length);
        if (bytes < 1)
            throw UdtException(UdtErrorCode::BadParameters);
        // At least one packet: a buffer of none could never take data.
        sendBufferPackets_ = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(bytes / (mss_ - ipUdpHeaderBytes), 1, largestFlowWindow));
        break;
    }
    case UdtOption::ReceiveBuffer: {
        const std::int64_t bytes = ReadInteger(value, length);
        if (bytes < 1)
            throw UdtException(UdtErrorCode::BadParameters);
        const std::int64_t unit = mss_ - ipUdpHeaderBytes;
        const std::int64_t packets = bytes > unit * 32 ? bytes / unit : 32;
        receiveBufferPackets_ = static_cast<std::int32_t>(std::min<std::int64_t>(packets, flightFlagSize_));
        break;
    }
    case UdtOption::Linger:
        linger_ = ReadValue<UdtLinger>(value, length);
        break;
    case UdtOption::UdpSendBuffer:
    case UdtOption::UdpReceiveBuffer: {
        const std::int32_t bytes = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(ReadInteger(value, length), mss_, 0x7FFFFFFF));
        const bool sending = option == UdtOption::UdpSendBuffer;
        (sending ? udpSendBufferBytes_ : udpReceiveBufferBytes_) = bytes;
        if (sendQueue_ != nullptr) {
            if (sending)
                sendQueue_->SetUdpSendBufferSize(bytes);
            else
                sendQueue_->SetUdpReceiveBufferSize(bytes);
            sendQueue_->ApplyUdpBufferSizes();
        }
        break;
    }
    case UdtOption::Rendezvous:
        if (connecting_ || connected_)
            throw UdtException(UdtErrorCode::BoundSocket);
        rendezvous_ = ReadBool(value, length);
        break;
    case UdtOption::SendTimeout:
        sendTimeoutMs_ = static_cast<std::int32_t>(ReadInteger(value, length));
        break;
    case UdtOption::ReceiveTimeout:
        receiveTimeoutMs_ = static_cast<std::int32_t>(ReadInteger(value, length));
        break;
    case UdtOption::ReuseAddress:
        if (opened_)
            throw UdtException(UdtErrorCode::BoundSocket);
        reuseAddress_ = ReadBool(value, length);
        break;
    case UdtOption::MaxBandwidth:
        maxBandwidth_ = ReadInteger(value, length);
        break;
    default:
        throw UdtException(UdtErrorCode::NotSupported);
    }
}

void UdtConnection::GetOption(UdtOption option, void* value, int* length)
{
    if (option == UdtOption::State) {
        // The socket manager's table lock comes before this connection's locks.
        WriteValue<std::int32_t>(value, length,
            static_cast<std::int32_t>(UdtSocketManager::Instance().GetStatus(socketId_)));
        return;
    }
    std::lock_guard<std::mutex> connectionGuard(connectionLock_);
    const std::int32_t unit = mss_ - ipUdpHeaderBytes;
    switch (option) {
    case UdtOption::Mss:
        WriteValue<std::int32_t>(value, length, mss_);
        break;
    case UdtOption::SendSynchronous:
        WriteValue<bool>(value, length, syncSending_);
        break;
    case UdtOption::ReceiveSynchronous:
        WriteValue<bool>(value, length, syncReceiving_);
        break;
    case UdtOption::CongestionControl:
        if (!opened_) {
            if (length != nullptr)
                *length = 0;
            throw UdtException(UdtErrorCode::UnboundSocket);
        }
        WriteValue<CCC*>(value, length, cc_.get());
        break;
    case UdtOption::FlightFlagSize:
        WriteValue<std::int32_t>(value, length, flightFlagSize_);
        break;
    case UdtOption::SendBuffer:
        WriteValue<std::int32_t>(value, length, unit * sendBufferPackets_);
        break;
    case UdtOption::ReceiveBuffer:
        WriteValue<std::int32_t>(value, length, unit * receiveBufferPackets_);
        break;
    case UdtOption::Linger:
        WriteValue<UdtLinger>(value, length, linger_);
        break;
    case UdtOption::UdpSendBuffer:
        WriteValue<std::int32_t>(value, length, udpSendBufferBytes_);
        break;
    case UdtOption::UdpReceiveBuffer:
        WriteValue<std::int32_t>(value, length, udpReceiveBufferBytes_);
        break;
    case UdtOption::Rendezvous:
        WriteValue<bool>(value, length, rendezvous_);
        break;
    case UdtOption::SendTimeout:
        WriteValue<std::int32_t>(value, length, static_cast<std::int32_t>(sendTimeoutMs_.load()));
        break;
    case UdtOption::ReceiveTimeout:
        WriteValue<std::int32_t>(value, length, static_cast<std::int32_t>(receiveTimeoutMs_.load()));
        break;
    case UdtOption::ReuseAddress:
        WriteValue<bool>(value, length, reuseAddress_);
        break;
    case UdtOption::MaxBandwidth:
        WriteValue<std::int64_t>(value, length, maxBandwidth_);
        break;
    case UdtOption::Events: {
        std::int32_t events = 0;
        if (broken_) {
            events = UdtEpollError;
        } else {
            if (HasUnreadData())
                events |= UdtEpollRead;
            if (sendBuffer_ && sendBuffer_->CurrentSize() < sendBufferPackets_)
                events |= UdtEpollWrite;
        }
        WriteValue<std::int32_t>(value, length, events);
        break;
    }
    case UdtOption::SendData:
        WriteValue<std::int32_t>(value, length, sendBuffer_ ? sendBuffer_->CurrentSize() : 0);
        break;
    case UdtOption::ReceiveData:
        WriteValue<std::int32_t>(value, length, receiveBuffer_ ? receiveBuffer_->DataSize() : 0);
        break;
    default:
        if (length != nullptr)
            *length = 0;
        throw UdtException(UdtErrorCode::NotSupported);
    }
}

// ---- Set-up ----

void UdtConnection::Open()
{
    std::lock_guard<std::mutex> guard(connectionLock_);
    payloadSize_ = PayloadSizeOf(mss_);
    expCount_ = 1;
    bandwidth_ = 1;
    deliveryRate_ = 16;
    bandwidthMeasured_ = false;
    deliveryRateMeasured_ = false;
    ackNumber_ = 0;
    lastAckTime_ = 0;
    startTime_ = static_cast<std::uint64_t>(Ticker::GetTime());
    lastSampleTime_ = startTime_;
    totals_.Clear();
    sample_.Clear();
    if (!scheduleNode_)
        scheduleNode_ = std::make_unique<UdtScheduleNode>();
    scheduleNode_->connection = this;
    scheduleNode_->time = 1;
    if (!receiveNode_)
        receiveNode_ = std::make_unique<UdtReceiveNode>();
    receiveNode_->connection = this;
    receiveNode_->time = 1;
    rtt_ = 100000;
    rttVariance_ = 50000;
    synInterval_ = 10'000'000;
    ackInterval_ = 10'000'000;
    minExpInterval_ = 300'000'000;
    const std::int64_t now = Ticker::GetTicks();
    lastResponseTime_ = now;
    lastPeerPacketTime_ = now;
    nextAckTime_ = now + synInterval_;
    packetCount_ = 0;
    lightAckCount_ = 1;
    targetTime_ = 0;
    timeDiff_ = 0;
    opened_ = true;
}

void UdtConnection::Listen()
{
    std::lock_guard<std::mutex> guard(connectionLock_);
    if (!opened_)
        throw UdtException(UdtErrorCode::NotSupported);
    if (connecting_ || connected_)
        throw UdtException(UdtErrorCode::ConnectedSocket);
    if (listening_)
        return;
    if (receiveQueue_->SetListener(shared_from_this()) < 0)
        throw UdtException(UdtErrorCode::PortBusy);
    listening_ = true;
}

void UdtConnection::StopListening()
{
    std::lock_guard<std::mutex> guard(connectionLock_);
    if (!listening_)
        return;
    listening_ = false;
    receiveQueue_->RemoveListener(this);
}

bool UdtConnection::IsHandshakeAcceptable(const UdtHandshake& handshake) const
{
    return handshake.mss >= smallestMss && handshake.flowWindow >= 2 && handshake.flowWindow <= largestFlowWindow
        && UdtSequence::IsValid(handshake.initialSequence);
}

void UdtConnection::SendRequest(const sockaddr* address, std::int32_t destinationId)
{
    // The record alone: the receive worker resends it while the connecting
    // thread may be changing the payload size.
    char buffer[UdtHandshake::Size];
    std::int32_t length = UdtHandshake::Size;
    {
        std::lock_guard<std::mutex> guard(requestLock_);
        request_.Serialize(buffer, length);
    }
    UdtPacket packet;
    packet.Pack(UdtPacketType::Handshake, nullptr, buffer, length);
    packet.SetDestinationId(destinationId);
    sendQueue_->SendTo(address, packet);
    lastRequestTime_ = Ticker::GetTime();
}

void UdtConnection::Connect(const sockaddr* peer)
{
    std::uint64_t deadline = 0;
    {
        std::lock_guard<std::mutex> guard(connectionLock_);
        if (!opened_)
            throw UdtException(UdtErrorCode::NotSupported);
        if (listening_ || connecting_ || connected_)
            throw UdtException(UdtErrorCode::ConnectedSocket);
        std::memset(&peerAddress_, 0, sizeof(peerAddress_));
        std::memcpy(&peerAddress_, peer, UdtAddress::Length(ipVersion_));
        deadline = static_cast<std::uint64_t>(
            Ticker::GetTime() + (rendezvous_ ? rendezvousTimeoutUs : connectTimeoutUs));

        const std::int32_t initialSequence = TransportRandom::NextSequence();
        {
            std::lock_guard<std::mutex> requestGuard(requestLock_);
            request_ = UdtHandshake();
            request_.version = 4;
            request_.socketType = socketType_;
            request_.mss = mss_;
            request_.flowWindow = std::min(flightFlagSize_, receiveBufferPackets_);
            request_.requestType = rendezvous_ ? UdtHandshakeRequestType::Rendezvous : UdtHandshakeRequestType::Regular;
            request_.socketId = socketId_;
            request_.cookie = 0;
            request_.initialSequence = initialSequence;
            UdtAddress::ToWords(peer, request_.peerIp, ipVersion_);
        }
        response_ = UdtHandshake();
        StartSending(initialSequence);
        connectFailure_ = UdtErrorCode::Success;
        connecting_ = true;
    }
    receiveQueue_->RegisterConnector(shared_from_this(), ipVersion_, peer, deadline);
    SendRequest(peer, 0);
    if (!syncReceiving_)
        return;

    // This thread waits for the answers without holding connectionLock_,
    // which completing the handshake takes.
    std::vector<char> buffer(static_cast<std::size_t>(payloadSize_));
    UdtPacket response;
    response.SetPayload(buffer.data(), false);
    UdtErrorCode failure = UdtErrorCode::Success;
    while (!closing_) {
        if (Ticker::GetTime() - lastRequestTime_ > requestIntervalUs)
            SendRequest(peer, rendezvous_ ? response_.socketId : 0);
        response.SetLength(payloadSize_);
        if (receiveQueue_->RecvFrom(socketId_, response) > 0) {
            const int result = ProcessConnectResponse(response);
            if (result == 1)
                lastRequestTime_ = 0;
            else if (result < 0 && connectFailure_ != UdtErrorCode::Success)
                break;
        }
        if (connected_)
            break;
        if (static_cast<std::uint64_t>(Ticker::GetTime()) > deadline) {
            failure = UdtErrorCode::ConnectionTimeout;
            break;
        }
    }
    if (connected_)
        return;
    if (closing_)
        failure = UdtErrorCode::ConnectionSetup;
    else if (connectFailure_ != UdtErrorCode::Success)
        failure = connectFailure_;
    FinishFailedConnect();
    throw UdtException(failure);
}

void UdtConnection::FinishFailedConnect()
{
    connecting_ = false;
    receiveQueue_->RemoveConnector(this);
}

void UdtConnection::ExpireConnect()
{
    if (!connecting_.exchange(false))
        return;
    ReportEvents(UdtEpollError, true);
    Ticker::TriggerEvent();
}

int UdtConnection::ProcessConnectResponse(UdtPacket& packet)
{
    if (!connecting_)
        return -1;
    std::unique_lock<std::mutex> guard(connectionLock_);
    if (!connecting_)
        return -1;
    const bool isHandshake = packet.IsControl() && packet.GetType() == UdtPacketType::Handshake;
    bool useStoredResponse = false;
    if (rendezvous_ && !packet.IsControl() && response_.socketType != 0)
        useStoredResponse = true; // the peer is connected already and sends data
    else if (packet.IsControl() && packet.GetType() == UdtPacketType::KeepAlive && response_.socketType != 0)
        useStoredResponse = true;
    if (!useStoredResponse) {
        if (!isHandshake)
            return -1;
        UdtHandshake answer;
        if (!answer.Deserialize(packet.GetPayload(), packet.GetLength()))
            return -1;
        const auto requestType = answer.requestType;
        // Only a sound answer is kept: a later keep-alive or data packet
        // establishes the connection with the kept one.
        if (rendezvous_) {
            if (requestType == UdtHandshakeRequestType::Regular)
                return -1;
            if (!IsHandshakeAcceptable(answer)) {
                connectFailure_ = UdtErrorCode::SecurityAbort;
                return -1;
            }
            response_ = answer;
            std::lock_guard<std::mutex> requestGuard(requestLock_);
            if (request_.requestType == UdtHandshakeRequestType::Rendezvous
                || requestType == UdtHandshakeRequestType::Rendezvous) {
                request_.requestType = UdtHandshakeRequestType::Response;
                lastRequestTime_ = 0;
                return 1;
            }
        } else {
            if (requestType == UdtHandshakeRequestType::Regular) {
                std::lock_guard<std::mutex> requestGuard(requestLock_);
                request_.requestType = UdtHandshakeRequestType::Response;
                request_.cookie = answer.cookie;
                lastRequestTime_ = 0;
                return 1;
            }
            if (requestType == UdtHandshakeRequestType::Rejected) {
                connectFailure_ = UdtErrorCode::ConnectionRejected;
                return -1;
            }
            if (requestType != UdtHandshakeRequestType::Response)
                return -1;
            if (answer.initialSequence != initialSeq_ || !IsHandshakeAcceptable(answer)) {
                connectFailure_ = UdtErrorCode::SecurityAbort;
                return -1;
            }
            response_ = answer;
        }
    }

    receiveQueue_->RemoveConnector(this);
    mss_ = std::min(mss_, response_.mss);
    flowWindow_ = response_.flowWindow;
    payloadSize_ = PayloadSizeOf(mss_);
    StartReceiving(response_.initialSequence);
    peerSocketId_ = response_.socketId;
    std::memcpy(selfAddress_, response_.peerIp, sizeof(selfAddress_));
    SetupEstablished(GetPeerAddress());
    connecting_ = false;
    connected_ = true;
    SetOnReceiveList(true);
    receiveQueue_->SetNewEntry(shared_from_this());
    return 0;
}

void UdtConnection::CompleteConnect()
{
    UdtSocketManager::Instance().ConnectComplete(socketId_);
    ReportEvents(UdtEpollWrite, true);
}

void UdtConnection::SetupEstablished(const sockaddr* peer)
{
    // The peer's window is believed only up to this side's own flight limit,
    // so that a handshake cannot make the loss list below take any size.
    const std::int32_t flowWindow = std::min(flowWindow_.load(), flightFlagSize_);
    flowWindow_ = flowWindow;
    try {
        sendBuffer_ = std::make_unique<UdtSendBuffer>(32, payloadSize_);
        receiveBuffer_ = std::make_unique<UdtReceiveBuffer>(receiveQueue_->GetUnitQueue(), receiveBufferPackets_);
        // The loss lists hold every number a window can have in flight.
        sendLossList_ = std::make_unique<UdtSendLossList>(flowWindow * 2);
        receiveLossList_ = std::make_unique<UdtReceiveLossList>(std::max(flightFlagSize_, receiveBufferPackets_));
        ackWindow_ = std::make_unique<UdtAckWindow>(1024);
        receiveTimeWindow_ = std::make_unique<UdtPacketTimeWindow>(16, 64);
        lossReportWords_.assign(static_cast<std::size_t>(payloadSize_ / 4), 0);
    } catch (const std::bad_alloc&) {
        throw UdtException(UdtErrorCode::BufferAllocation);
    }
    flowWindowCap_ = flowWindow * 2;

    if (peerInfoCache_ != nullptr) {
        UdtPeerInfo info;
        info.family = ipVersion_;
        UdtPeerInfo::ConvertAddress(peer, ipVersion_, info.address);
        if (peerInfoCache_->Lookup(info)) {
            rtt_ = info.rtt;
            bandwidth_ = info.bandwidth;
            // A peer whose bandwidth was never measured left its start value.
            bandwidthMeasured_ = info.bandwidth > 1;
        }
    }
    CreateCongestionControl();
    const std::int64_t now = Ticker::GetTicks();
    lastResponseTime_ = now;
    lastPeerPacketTime_ = now;
}

void UdtConnection::StartSending(std::int32_t firstSequence)
{
    initialSeq_ = firstSequence;
    peerAckedSeq_ = firstSequence;
    releasedSeq_ = firstSequence;
    ackOfAckFor_ = firstSequence;
    lastSentSeq_ = UdtSequence::Decrement(firstSequence);
    ackOfAckTime_ = static_cast<std::uint64_t>(Ticker::GetTime());
}

void UdtConnection::StartReceiving(std::int32_t firstSequence)
{
    ackedSeq_ = firstSequence;
    confirmedAckSeq_ = firstSequence;
    advertisedWindow_ = std::numeric_limits<std::int32_t>::max();
    lastReceivedSeq_ = UdtSequence::Decrement(firstSequence);
}

void UdtConnection::CreateCongestionControl()
{
    {
        std::lock_guard<std::mutex> guard(ccLock_);
        cc_ = ccFactory_->Create();
        cc_->SetSocketId(socketId_);
        cc_->SetConnection(weak_from_this());
        cc_->SetMss(mss_);
        cc_->SetMaxCongestionWindow(flowWindow_);
        cc_->SetSendCurrentSequence(lastSentSeq_);
        // No arrival rate is known before the peer has measured one.
        cc_->SetReceiveRate(deliveryRateMeasured_ ? deliveryRate_.load() : 0);
        cc_->SetRtt(rtt_);
        cc_->SetBandwidth(bandwidth_);
        cc_->Init();
    }
    UpdatePacing();
}

void UdtConnection::ConnectPeer(const sockaddr* peer, UdtHandshake* handshake)
{
    {
        std::lock_guard<std::mutex> guard(connectionLock_);
        if (handshake->mss <= mss_)
            mss_ = handshake->mss;
        else
            handshake->mss = mss_;
        flowWindow_ = handshake->flowWindow;
        handshake->flowWindow = std::min(flightFlagSize_, receiveBufferPackets_);

        StartReceiving(handshake->initialSequence);
        peerSocketId_ = handshake->socketId;
        handshake->socketId = socketId_;
        StartSending(handshake->initialSequence);

        handshake->requestType = UdtHandshakeRequestType::Response;
        std::memcpy(selfAddress_, handshake->peerIp, sizeof(selfAddress_));
        UdtAddress::ToWords(peer, handshake->peerIp, ipVersion_);

        payloadSize_ = PayloadSizeOf(mss_);
        std::memset(&peerAddress_, 0, sizeof(peerAddress_));
        std::memcpy(&peerAddress_, peer, UdtAddress::Length(ipVersion_));
        SetupEstablished(peer);
        connected_ = true;
        SetOnReceiveList(true);
    }
    receiveQueue_->SetNewEntry(shared_from_this());

    char buffer[UdtHandshake::Size];
    std::int32_t length = UdtHandshake::Size;
    handshake->Serialize(buffer, length);
    UdtPacket packet;
    packet.Pack(UdtPacketType::Handshake, nullptr, buffer, length);
    packet.SetDestinationId(peerSocketId_);
    sendQueue_->SendTo(peer, packet);
}

void UdtConnection::MakeCookie(const sockaddr* address, std::int64_t minute, std::uint32_t* cookie) const
{
    char host[1025] = {};
    char port[32] = {};
    ::getnameinfo(address, static_cast<socklen_t>(UdtAddress::Length(ipVersion_)), host, sizeof(host), port, sizeof(port),
        NI_NUMERICHOST | NI_NUMERICSERV);
    // The secret makes the cookie unguessable; the peer only echoes it.
    char secret[sizeof(cookieSecret_) * 2 + 1];
    for (std::size_t i = 0; i < sizeof(cookieSecret_); ++i)
        std::snprintf(secret + i * 2, 3, "%02x", cookieSecret_[i]);
    const std::string text = std::string(secret) + ":" + host + ":" + port + ":" + std::to_string(minute);
    const std::vector<std::uint8_t> digest = Pal::Cryptography::MD5::Compute(text);
    std::memcpy(cookie, digest.data(), sizeof(*cookie));
}

int UdtConnection::ListenHandshake(const sockaddr* address, UdtPacket& packet)
{
    if (closing_)
        return CodeNumber(UdtErrorCode::ConnectionRejected);
    if (packet.GetLength() != UdtHandshake::Size)
        return CodeNumber(UdtErrorCode::SecurityAbort);
    UdtHandshake handshake;
    handshake.Deserialize(packet.GetPayload(), packet.GetLength());
    const std::int64_t minute = (Ticker::GetTime() - static_cast<std::int64_t>(startTime_)) / 60'000'000;
    std::uint32_t cookie = 0;
    MakeCookie(address, minute, &cookie);

    if (handshake.requestType == UdtHandshakeRequestType::Regular) {
        handshake.cookie = static_cast<std::int32_t>(cookie);
        packet.SetDestinationId(handshake.socketId);
        std::int32_t length = packet.GetLength();
        handshake.Serialize(packet.GetPayload(), length);
        sendQueue_->SendTo(address, packet);
        return 0;
    }
    if (static_cast<std::uint32_t>(handshake.cookie) != cookie) {
        MakeCookie(address, minute - 1, &cookie);
        if (static_cast<std::uint32_t>(handshake.cookie) != cookie)
            return -1;
    }

    if (packet.IsControl() && packet.GetType() == UdtPacketType::Handshake) {
        const std::int32_t requester = handshake.socketId;
        if (handshake.version == 4 && handshake.socketType == socketType_ && IsHandshakeAcceptable(handshake)) {
            const int result = UdtSocketManager::Instance().NewConnection(socketId_, address, &handshake);
            if (result == 1) {
                ReportEvents(UdtEpollWrite, true);
                return static_cast<int>(handshake.requestType);
            }
            if (result < 0)
                handshake.requestType = UdtHandshakeRequestType::Rejected;
        } else {
            handshake.requestType = UdtHandshakeRequestType::Rejected;
        }
        std::int32_t length = UdtHandshake::Size;
        handshake.Serialize(packet.GetPayload(), length);
        packet.SetLength(length);
        packet.SetDestinationId(requester);
        sendQueue_->SendTo(address, packet);
    }
    return static_cast<int>(handshake.requestType);
}

// ---- Teardown ----

void UdtConnection::ReleaseWaiters()
{
    {
        std::lock_guard<std::mutex> guard(sendBlockLock_);
        sendBlockCondition_.notify_all();
    }
    {
        std::lock_guard<std::mutex> guard(receiveDataLock_);
        receiveDataCondition_.notify_all();
    }
}

void UdtConnection::Close()
{
    if (!opened_)
        return;

    if (linger_.on != 0 && !broken_ && !lingered_.exchange(true)) {
        const std::int64_t enter = Ticker::GetTime();
        const std::int64_t limit = std::int64_t{linger_.seconds} * 1'000'000;
        if (!syncSending_) {
            if (connected_ && HasUnsentData() && lingerExpiration_ == 0) {
                // The collector finishes the close once the data is out.
                lingerExpiration_ = static_cast<std::uint64_t>(enter + limit);
                return;
            }
        } else {
            std::unique_lock<std::mutex> guard(sendBlockLock_);
            while (connected_ && HasUnsentData() && !broken_ && Ticker::GetTime() - enter < limit) {
                // ACK processing and breaking wake this wait; the slice bounds it
                // against a clock that tests move.
                sendBlockCondition_.wait_for(guard, std::chrono::milliseconds(10));
            }
        }
    }

    if (connected_ && sendQueue_ != nullptr)
        sendQueue_->Unschedule(this);

    ReportEvents(UdtEpollError, true);
    std::set<std::int32_t> epolls;
    {
        std::lock_guard<std::mutex> guard(UdtSocketManager::Instance().GetEpollLock());
        epolls = epollIds_;
    }
    for (std::int32_t epollId : epolls) {
        try {
            UdtSocketManager::Instance().RemoveFromEpoll(epollId, socketId_);
        } catch (const std::exception&) {
            break;
        }
    }

    if (!opened_)
        return;
    closing_ = true;
    std::unique_lock<std::mutex> connectionGuard(connectionLock_);
    ReleaseWaiters();
    if (listening_) {
        listening_ = false;
        receiveQueue_->RemoveListener(this);
    } else if (receiveQueue_ != nullptr) {
        receiveQueue_->RemoveConnector(this);
        connecting_ = false;
    }
    if (connected_) {
        if (!peerShutdown_)
            SendShutdown();
        {
            std::lock_guard<std::mutex> guard(ccLock_);
            if (cc_)
                cc_->Close();
        }
        if (peerInfoCache_ != nullptr) {
            UdtPeerInfo info;
            info.family = ipVersion_;
            UdtPeerInfo::ConvertAddress(GetPeerAddress(), ipVersion_, info.address);
            info.rtt = rtt_;
            info.bandwidth = bandwidth_;
            peerInfoCache_->Update(info);
        }
        connected_ = false;
    }
    // Waits for running sends and receives, which the release above ended.
    std::lock_guard<std::mutex> sendGuard(sendLock_);
    std::lock_guard<std::mutex> receiveGuard(receiveLock_);
    opened_ = false;
}

} // namespace Udt
