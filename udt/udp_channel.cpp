#include "udt/udp_channel.h"

#include "pal/diagnostics/trace.h"
#include "udt/address.h"
#include "udt/exception.h"
#include "udt/packet.h"

#include <netdb.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace Udt {

namespace {

// The smallest size asked for again when the system refuses the first request.
constexpr int FallbackBufferSize = 64000;

} // namespace

UdpChannel::UdpChannel(int ipVersion)
    : ipVersion_(ipVersion), addressLength_(static_cast<socklen_t>(UdtAddress::Length(ipVersion)))
{
}

UdpChannel::~UdpChannel()
{
    Close();
}

void UdpChannel::Open(const sockaddr* address)
{
    Close();
    const int descriptor = ::socket(ipVersion_, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        throw UdtException(1, 0, errno);
    socket_ = descriptor;
    Bind(address);
    SetSocketOptions();
}

void UdpChannel::Bind(const sockaddr* address)
{
    if (address != nullptr) {
        if (::bind(socket_, address, addressLength_) != 0)
            throw UdtException(1, 3, errno);
        return;
    }
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = ipVersion_;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(nullptr, "0", &hints, &result) != 0 || result == nullptr)
        throw UdtException(1, 3, 0);
    const int bound = ::bind(socket_, result->ai_addr, result->ai_addrlen);
    const int bindError = errno;
    ::freeaddrinfo(result);
    if (bound != 0)
        throw UdtException(1, 3, bindError);
}

void UdpChannel::Attach(int descriptor)
{
    Close();
    socket_ = descriptor;
    SetSocketOptions();
}

void UdpChannel::Close()
{
    const int descriptor = socket_.exchange(-1);
    if (descriptor >= 0)
        ::close(descriptor);
}

void UdpChannel::SetSocketOptions()
{
    ApplyBufferSizes();
    // Bounds every receive, so the receive worker runs its timers even when
    // nothing arrives.
    timeval timeout{};
    timeout.tv_sec = 0;
    timeout.tv_usec = 10000;
    if (::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0)
        throw UdtException(1, 3, errno);
}

void UdpChannel::ApplyBufferSizes()
{
    ApplyBufferSize(SO_RCVBUF, receiveBufferSize_, "receive");
    ApplyBufferSize(SO_SNDBUF, sendBufferSize_, "send");
}

void UdpChannel::ApplyBufferSize(int option, std::int32_t bytes, const char* name)
{
    int value = bytes;
    if (::setsockopt(socket_, SOL_SOCKET, option, &value, sizeof(value)) != 0) {
        value = FallbackBufferSize;
        ::setsockopt(socket_, SOL_SOCKET, option, &value, sizeof(value));
    }
    const std::int32_t granted = GrantedBufferSize(option);
    if (granted < bytes && Pal::Diagnostics::IsTraceEnabled(2)) {
        Pal::Diagnostics::Trace(2, std::string("UDP ") + name + " buffer of socket " + std::to_string(socket_) + ": " +
            std::to_string(bytes) + " bytes requested, " + std::to_string(granted) + " granted");
    }
}

std::int32_t UdpChannel::GrantedBufferSize(int option) const
{
    int value = 0;
    socklen_t length = sizeof(value);
    if (::getsockopt(socket_, SOL_SOCKET, option, &value, &length) != 0)
        return 0;
    return value / 2; // Linux reports twice what it grants, the other half being its bookkeeping
}

std::int32_t UdpChannel::GetGrantedSendBufferSize() const
{
    return GrantedBufferSize(SO_SNDBUF);
}

std::int32_t UdpChannel::GetGrantedReceiveBufferSize() const
{
    return GrantedBufferSize(SO_RCVBUF);
}

void UdpChannel::GetSocketName(sockaddr* address) const
{
    socklen_t length = addressLength_;
    ::getsockname(socket_, address, &length);
}

int UdpChannel::SendTo(const sockaddr* destination, UdtPacket& packet)
{
    packet.ToNetworkOrder();
    msghdr message{};
    message.msg_name = const_cast<sockaddr*>(destination);
    message.msg_namelen = addressLength_;
    message.msg_iov = packet.GetVector();
    message.msg_iovlen = 2;
    const int result = static_cast<int>(::sendmsg(socket_, &message, 0));
    packet.ToHostOrder();
    return result;
}

int UdpChannel::ReceiveFrom(sockaddr* source, UdtPacket& packet)
{
    msghdr message{};
    message.msg_name = source;
    message.msg_namelen = addressLength_;
    message.msg_iov = packet.GetVector();
    message.msg_iovlen = 2;
    const int result = static_cast<int>(::recvmsg(socket_, &message, 0));
    // A datagram larger than the buffer is cut short by the kernel; its
    // tail is lost, so it is no packet of ours.
    if (result < UdtPacket::HeaderSize || (message.msg_flags & MSG_TRUNC) != 0) {
        if (result > 0 && Pal::Diagnostics::IsTraceEnabled(4))
            Pal::Diagnostics::Trace(4, "UDP datagram of " + std::to_string(result) + " bytes dropped on socket " +
                std::to_string(socket_) + ((message.msg_flags & MSG_TRUNC) != 0 ? ": larger than the buffer" : ": shorter than a header"));
        packet.SetLength(-1);
        return -1;
    }
    packet.SetLength(result - UdtPacket::HeaderSize);
    packet.ToHostOrder();
    return packet.GetLength();
}

} // namespace Udt
