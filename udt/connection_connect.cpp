// The connecting side of the handshake, regular and rendezvous: the
// request, the wait for the answers, and what an answer establishes.

#include "pal/threading/annotated_mutex.h"
#include "udt/connection.h"

#include "udt/address.h"
#include "udt/connection_sizes.h"
#include "udt/exception.h"
#include "udt/packet.h"
#include "udt/receive_queue.h"
#include "udt/send_queue.h"
#include "udt/sequence.h"
#include "udt/socket_manager.h"
#include "udt/ticker.h"
#include "udt/transport_random.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Udt {

namespace {

// Takes an opened socket to connected by exchanging handshake records with a peer. Connect
// prepares the request, registers for answers and sends; a blocking caller then loops in
// AwaitConnect, while a non-blocking one returns at once. ProcessConnectResponse judges an answer:
// it may advance the request to its next stage, record a failure or establish the connection.
// connectionLock_ guards the attempt's state and requestLock_ the request record; where both are
// held, connectionLock_ is taken first.
constexpr std::int64_t connectTimeoutUs = 3'000'000;
constexpr std::int64_t rendezvousTimeoutUs = 30'000'000;
constexpr std::int64_t requestIntervalUs = 250'000;

} // namespace

// There is no upper bound on mss because both handshake sides lower it to their own: with mss_ at
// 1500, an offered 9000 becomes 1500.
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
        // Held only while the record is copied out, so sending never blocks a thread that is
        // changing request_.
        Pal::Threading::LockGuard guard(requestLock_);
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
    const std::uint64_t deadline = StartConnect(peer);
    // Registered after StartConnect has set connecting_, without which answers are ignored, and
    // before the request goes out, so that a quick answer finds its connector.
    receiveQueue_->RegisterConnector(shared_from_this(), ipVersion_, peer, deadline);
    SendRequest(peer, UdtPacket::NoDestination);
    if (syncReceiving_)
        AwaitConnect(peer, deadline);
}

// Returns the deadline as an absolute Ticker time in microseconds. The state checks throw before
// anything is changed, so a wrong call leaves an attempt or connection in progress untouched.
std::uint64_t UdtConnection::StartConnect(const sockaddr* peer)
{
    Pal::Threading::LockGuard guard(connectionLock_);
    if (!opened_)
        throw UdtException(UdtErrorCode::NotSupported);
    if (listening_ || connecting_ || connected_)
        throw UdtException(UdtErrorCode::ConnectedSocket);
    std::memset(&peerAddress_, 0, sizeof(peerAddress_));
    std::memcpy(&peerAddress_, peer, UdtAddress::Length(ipVersion_));
    const auto deadline =
        static_cast<std::uint64_t>(Ticker::GetTime() + (rendezvous_ ? rendezvousTimeoutUs : connectTimeoutUs));

    // The same number goes into the request and into the sending state. An accepting socket
    // returns it unchanged, which TakeRegularAnswer checks.
    const std::int32_t initialSequence = TransportRandom::NextSequence();
    {
        Pal::Threading::LockGuard requestGuard(requestLock_);
        request_ = UdtHandshake();
        request_.version = UdtHandshake::ProtocolVersion;
        request_.socketType = socketType_;
        request_.mss = mss_;
        request_.flowWindow = std::min(flightFlagSize_, receiveBufferPackets_);
        request_.requestType = rendezvous_ ? UdtHandshakeRequestType::Rendezvous : UdtHandshakeRequestType::Regular;
        request_.socketId = socketId_;
        request_.cookie = 0;
        request_.initialSequence = initialSequence;
        UdtAddress::ToWords(peer, request_.peerIp, ipVersion_);
    }
    // ProcessConnectResponse tells from the socket type in response_ whether an answer has been
    // kept, so one from an earlier attempt must be gone before connecting_ is set.
    response_ = UdtHandshake();
    StartSending(initialSequence);
    connectFailure_ = UdtErrorCode::Success;
    connecting_ = true;
    return deadline;
}

void UdtConnection::AwaitConnect(const sockaddr* peer, std::uint64_t deadline)
{
    // This thread waits for the answers without holding connectionLock_,
    // which completing the handshake takes.
    std::vector<char> buffer(static_cast<std::size_t>(payloadSize_));
    UdtPacket response;
    response.SetPayload(buffer.data(), false);
    UdtErrorCode failure = UdtErrorCode::Success;
    while (!closing_) {
        // A step that returns Continuing zeroes lastRequestTime_, so the changed request goes out
        // on the next pass instead of after the interval.
        if (Ticker::GetTime() - lastRequestTime_ > requestIntervalUs)
            SendRequest(peer, rendezvous_ ? PeerIdOfResponse() : UdtPacket::NoDestination);
        response.SetLength(payloadSize_);
        if (receiveQueue_->RecvFrom(socketId_, response) > 0) {
            const UdtConnectStep step = ProcessConnectResponse(response);
            // Ignored covers both a packet of no use and a fatal answer; only the latter sets
            // connectFailure_ and ends the wait.
            if (step == UdtConnectStep::Continuing)
                lastRequestTime_ = 0;
            else if (step == UdtConnectStep::Ignored && connectFailure_ != UdtErrorCode::Success)
                break;
        }
        if (connected_)
            break;
        // Tested after connected_, so an answer handled just past the deadline still counts.
        if (static_cast<std::uint64_t>(Ticker::GetTime()) > deadline) {
            failure = UdtErrorCode::ConnectionTimeout;
            break;
        }
    }
    if (connected_)
        return;
    // Closing outranks a recorded refusal, which in turn outranks the timeout.
    if (closing_)
        failure = UdtErrorCode::ConnectionSetup;
    else if (connectFailure_ != UdtErrorCode::Success)
        failure = connectFailure_;
    FinishFailedConnect();
    throw UdtException(failure);
}

std::int32_t UdtConnection::PeerIdOfResponse()
{
    Pal::Threading::LockGuard guard(connectionLock_);
    return response_.socketId;
}

// With connecting_ cleared, later answers are ignored and StartConnect no longer refuses a new
// attempt on that ground.
void UdtConnection::FinishFailedConnect()
{
    connecting_ = false;
    receiveQueue_->RemoveConnector(this);
}

void UdtConnection::ExpireConnect()
{
    // The exchange lets one caller report the failure; a repeated call, or one after the attempt
    // has ended, does nothing.
    if (!connecting_.exchange(false))
        return;
    ReportEvents(UdtEpollError, true);
    Ticker::TriggerEvent();
}

UdtConnectStep UdtConnection::ProcessConnectResponse(UdtPacket& packet)
{
    if (!connecting_)
        return UdtConnectStep::Ignored;
    Pal::Threading::UniqueLock guard(connectionLock_);
    // Tested again because another thread may have established or ended the attempt while this one
    // waited for the lock.
    if (!connecting_)
        return UdtConnectStep::Ignored;
    // Only a rendezvous leaves a kept answer while still connecting: a regular answer is kept just
    // as it establishes. Data or a keep-alive then stands in for the peer's last handshake.
    const bool responded = response_.socketType != UdtSocketType::None;
    bool useStoredResponse = false;
    if (rendezvous_ && !packet.IsControl() && responded)
        useStoredResponse = true; // the peer is connected already and sends data
    else if (packet.IsControl() && packet.GetType() == UdtPacketType::KeepAlive && responded)
        useStoredResponse = true;
    if (!useStoredResponse) {
        if (!packet.IsControl() || packet.GetType() != UdtPacketType::Handshake)
            return UdtConnectStep::Ignored;
        UdtHandshake answer;
        if (!answer.Deserialize(packet.GetPayload(), packet.GetLength()))
            return UdtConnectStep::Ignored;
        // Only a sound answer is kept: a later keep-alive or data packet
        // establishes the connection with the kept one.
        const UdtConnectStep taken = rendezvous_ ? TakeRendezvousAnswer(answer) : TakeRegularAnswer(answer);
        if (taken != UdtConnectStep::Established)
            return taken;
    }
    EstablishFromResponse();
    return UdtConnectStep::Established;
}

// Both sides start with Rendezvous. The first sound answer turns this side's request into Response
// and asks for another round; a later answer that is itself past Rendezvous establishes. A peer
// still sending Rendezvous gets the Response again.
UdtConnectStep UdtConnection::TakeRendezvousAnswer(const UdtHandshake& answer)
{
    if (answer.requestType == UdtHandshakeRequestType::Regular)
        return UdtConnectStep::Ignored;
    if (!IsHandshakeAcceptable(answer)) {
        connectFailure_ = UdtErrorCode::SecurityAbort;
        return UdtConnectStep::Ignored;
    }
    response_ = answer;
    Pal::Threading::LockGuard requestGuard(requestLock_);
    if (request_.requestType == UdtHandshakeRequestType::Rendezvous
        || answer.requestType == UdtHandshakeRequestType::Rendezvous) {
        request_.requestType = UdtHandshakeRequestType::Response;
        lastRequestTime_ = 0;
        return UdtConnectStep::Continuing;
    }
    return UdtConnectStep::Established;
}

// Takes two rounds: a Regular request brings back a cookie, and the Response request carrying it
// brings the final answer. The listener accepts cookies of the current and the previous minute, so
// resends across a minute's turn still pass.
UdtConnectStep UdtConnection::TakeRegularAnswer(const UdtHandshake& answer)
{
    if (answer.requestType == UdtHandshakeRequestType::Regular) {
        // The listener's cookie: the request goes again with it.
        Pal::Threading::LockGuard requestGuard(requestLock_);
        request_.requestType = UdtHandshakeRequestType::Response;
        request_.cookie = answer.cookie;
        lastRequestTime_ = 0;
        return UdtConnectStep::Continuing;
    }
    if (answer.requestType == UdtHandshakeRequestType::Rejected) {
        connectFailure_ = UdtErrorCode::ConnectionRejected;
        return UdtConnectStep::Ignored;
    }
    // Other types record no failure, so the attempt goes on until its deadline.
    if (answer.requestType != UdtHandshakeRequestType::Response)
        return UdtConnectStep::Ignored;
    if (answer.initialSequence != initialSeq_ || !IsHandshakeAcceptable(answer)) {
        connectFailure_ = UdtErrorCode::SecurityAbort;
        return UdtConnectStep::Ignored;
    }
    response_ = answer;
    return UdtConnectStep::Established;
}

// Runs under connectionLock_, held by ProcessConnectResponse. The payload size follows from the
// lowered mss_: 1500 here against 1400 answered gives 1400. connected_ is set only after the
// peer's values are in place, since AwaitConnect reads it without the lock.
void UdtConnection::EstablishFromResponse()
{
    receiveQueue_->RemoveConnector(this);
    mss_ = std::min(mss_, response_.mss);
    flowWindow_ = response_.flowWindow;
    payloadSize_ = PayloadSizeOf(mss_);
    StartReceiving(response_.initialSequence);
    peerSocketId_ = response_.socketId;
    // The accepting side fills peerIp with the address it saw the request come from, so this is
    // the socket's own address as its peer sees it.
    std::memcpy(selfAddress_, response_.peerIp, sizeof(selfAddress_));
    SetupEstablished(GetPeerAddress());
    connecting_ = false;
    connected_ = true;
    SetOnReceiveList(true);
    receiveQueue_->SetNewEntry(shared_from_this());
}

// The manager is told before the socket is reported writable, so a thread woken by the event finds
// that step done.
void UdtConnection::CompleteConnect()
{
    owner_.ConnectComplete(socketId_);
    ReportEvents(UdtEpollWrite, true);
}

} // namespace Udt
