// The answering sides of the handshake: a listener's, which answers
// requests with its cookie and hands sound ones to the socket manager, and
// that of the socket made for an accepted request.

#include "pal/threading/annotated_mutex.h"
#include "udt/connection.h"

#include "udt/address.h"
#include "udt/connection_sizes.h"
#include "udt/handshake_cookie.h"
#include "udt/packet.h"
#include "udt/receive_queue.h"
#include "udt/send_queue.h"
#include "udt/socket_manager.h"
#include "udt/ticker.h"
#include "udt/unit_queue.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Udt {

void UdtConnection::ConnectPeer(const sockaddr* peer, UdtHandshake* handshake)
{
    {
        Pal::Threading::LockGuard guard(connectionLock_);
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
    // Before the response goes out: the peer's packets, as large as the
    // payload just agreed, may follow it at once. The receive worker runs
    // this, and takes the size up before its next batch.
    receiveQueue_->GetUnitQueue().RaiseUnitSize(payloadSize_);
    // The port's kernel buffer holds the window just offered, as large as
    // a socket's own is made by default: a listener's may have been set
    // smaller, and the peer may fill the window while the receive worker
    // waits for a processor.
    sendQueue_->RaiseUdpReceiveBufferSize(static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{handshake->flowWindow} * mss_, std::numeric_limits<std::int32_t>::max())));

    char buffer[UdtHandshake::Size];
    std::int32_t length = UdtHandshake::Size;
    handshake->Serialize(buffer, length);
    UdtPacket packet;
    packet.Pack(UdtPacketType::Handshake, nullptr, buffer, length);
    packet.SetDestinationId(peerSocketId_);
    sendQueue_->SendTo(peer, packet);
}

std::uint32_t UdtConnection::MakeCookie(const sockaddr* address, std::int64_t minute) const
{
    return MakeHandshakeCookie(cookieSecret_, sizeof(cookieSecret_), address, ipVersion_, minute);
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
    std::uint32_t cookie = MakeCookie(address, minute);

    if (handshake.requestType == UdtHandshakeRequestType::Regular) {
        handshake.cookie = static_cast<std::int32_t>(cookie);
        packet.SetDestinationId(handshake.socketId);
        std::int32_t length = packet.GetLength();
        handshake.Serialize(packet.GetPayload(), length);
        sendQueue_->SendTo(address, packet);
        return 0;
    }
    if (static_cast<std::uint32_t>(handshake.cookie) != cookie) {
        cookie = MakeCookie(address, minute - 1);
        if (static_cast<std::uint32_t>(handshake.cookie) != cookie)
            return -1;
    }

    if (packet.IsControl() && packet.GetType() == UdtPacketType::Handshake) {
        const std::int32_t requester = handshake.socketId;
        if (handshake.version == UdtHandshake::ProtocolVersion && handshake.socketType == socketType_
            && IsHandshakeAcceptable(handshake)) {
            const UdtAdmission admission = owner_.NewConnection(socketId_, address, &handshake);
            if (admission == UdtAdmission::Queued) {
                ReportEvents(UdtEpollWrite, true);
                return static_cast<int>(handshake.requestType);
            }
            if (admission == UdtAdmission::Refused)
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

} // namespace Udt
