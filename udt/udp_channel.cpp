/*
 * Owns one UDP socket and moves transport packets through it, singly or in batches. Open and
 * Attach store the descriptor, set its options and probe for segmentation offload; what they find
 * decides how later calls work. On the way out SendBatch converts packets and SendConverted groups
 * them into kernel messages. On the way in AwaitDatagram waits and Receive reads, either through
 * the coalescing reader or by passing each datagram to FinishReceive. The receive wait settings
 * are plain fields for the receive worker alone, while WakeReceive reaches that worker through an
 * event descriptor.
 */
#include "udt/udp_channel.h"

#include "pal/diagnostics/trace.h"
#include "udt/address.h"
#include "udt/coalesced_receive.h"
#include "udt/exception.h"
#include "udt/kernel_stamps.h"
#include "udt/packet.h"

#include <netdb.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace Udt {

namespace {

// The smallest size asked for again when the system refuses the first request.
constexpr int FallbackBufferSize = 64000;

// The most packets one SendBatch or ReceiveBatch call handles; larger
// batches are sent in parts.
constexpr int MaxBatch = 64;
// Datagrams a receive without coalescing reads at most.
constexpr int PlainReceiveBatch = 32;
// One offloaded message stays well inside the 64 KiB of an IP datagram
// and the kernel's segment limit.
constexpr int MaxOffloadBytes = 60000;
// Works together with MaxOffloadBytes, whichever is reached first: datagrams of 1400 bytes stop at
// 40 (56000 bytes), datagrams of 2000 bytes at 30 (60000 bytes).
constexpr int MaxOffloadSegments = 40;
// Bounds every receive, so the receive worker runs its timers even when
// nothing arrives.
constexpr std::int64_t socketReceiveWaitUs = 10000;

#ifndef UDP_SEGMENT
// Lets the code build with system headers that lack the name; whether the running kernel knows the
// option is found out by DetectSegmentationOffload.
constexpr int UDP_SEGMENT = 103;
#endif

} // namespace

// The event descriptor lives as long as the channel, across every Open and Close. If it cannot be
// made, wake_ stays -1 and the channel works without wakeable waits.
UdpChannel::UdpChannel(int ipVersion)
    : ipVersion_(ipVersion), addressLength_(static_cast<socklen_t>(UdtAddress::Length(ipVersion))),
      wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

UdpChannel::~UdpChannel()
{
    Close();
    if (wake_ >= 0)
        ::close(wake_);
}

void UdpChannel::Open(const sockaddr* address)
{
    Close();
    const int descriptor = ::socket(ipVersion_, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        throw UdtException(UdtErrorCode::ConnectionSetup, errno);
    // Stored before the steps that can throw, so that after a failed Bind the channel still owns
    // the descriptor and the next Close or the destructor releases it.
    socket_ = descriptor;
    Bind(address);
    SetSocketOptions();
    DetectSegmentationOffload();
}

void UdpChannel::Bind(const sockaddr* address)
{
    if (address != nullptr) {
        if (::bind(socket_, address, addressLength_) != 0)
            throw UdtException(UdtErrorCode::UdpSocketSetup, errno);
        return;
    }
    // With AI_PASSIVE, no host and port "0", the lookup yields the wildcard address of the family,
    // and the bind lets the system pick the port.
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = ipVersion_;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(nullptr, "0", &hints, &result) != 0 || result == nullptr)
        throw UdtException(UdtErrorCode::UdpSocketSetup);
    const int bound = ::bind(socket_, result->ai_addr, result->ai_addrlen);
    // Kept at once, because freeaddrinfo may change errno before the exception is built.
    const int bindError = errno;
    ::freeaddrinfo(result);
    if (bound != 0)
        throw UdtException(UdtErrorCode::UdpSocketSetup, bindError);
}

// Ownership passes before the options are set: if SetSocketOptions throws, the channel still holds
// the descriptor and closes it later. The socket is not bound here.
void UdpChannel::Attach(int descriptor)
{
    Close();
    socket_ = descriptor;
    SetSocketOptions();
    DetectSegmentationOffload();
}

void UdpChannel::Close()
{
    // Swapping in -1 makes a repeated Close harmless: a descriptor number is closed once, even if
    // the system has since given it to something else.
    const int descriptor = socket_.exchange(-1);
    if (descriptor >= 0)
        ::close(descriptor);
}

void UdpChannel::DetectSegmentationOffload()
{
    // A kernel without the offload refuses the option.
    int size = 0;
    socklen_t length = sizeof(size);
    segmentationOffload_ = ::getsockopt(socket_, IPPROTO_UDP, UDP_SEGMENT, &size, &length) == 0;
}

void UdpChannel::SetSocketOptions()
{
    ApplyBufferSizes();
    timeval timeout{};
    timeout.tv_sec = 0;
    timeout.tv_usec = socketReceiveWaitUs;
    // This failure throws while a refused timestamp or coalescing option does not: without the
    // time-out a blocking receive could wait forever, whereas the others have a substitute.
    if (::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0)
        throw UdtException(UdtErrorCode::UdpSocketSetup, errno);
    // Each datagram's arrival time: a batch is read at once, but its packets
    // arrived apart, and the receiver measures their spacing. Without it the
    // time of reading stands in.
    const int on = 1;
    ::setsockopt(socket_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
    // Runs of datagrams that one offloaded send made stay together up to
    // this socket where the path allows it (loopback, virtual links): one
    // buffer and one wake-up for the run instead of one per datagram.
    if (UdtCoalescedReceive::Enable(socket_))
        coalesced_ = std::make_unique<UdtCoalescedReceive>(addressLength_);
    else
        coalesced_.reset();
}

void UdpChannel::ApplyBufferSizes()
{
    Pal::Threading::LockGuard guard(bufferLock_);
    // The larger value wins: with the default size of 65536 and a floor of 1000000, 1000000 bytes
    // are requested.
    ApplyBufferSize(SO_RCVBUF, std::max(receiveBufferSize_.load(), receiveBufferFloor_.load()), "receive");
    ApplyBufferSize(SO_SNDBUF, sendBufferSize_, "send");
}

void UdpChannel::RaiseReceiveBufferSize(std::int32_t bytes)
{
    Pal::Threading::LockGuard guard(bufferLock_);
    // The floor only rises. The check and the store happen under the lock, so a smaller raise
    // running at the same time cannot overwrite a larger one.
    if (bytes <= receiveBufferFloor_.load())
        return;
    receiveBufferFloor_ = bytes;
    // Without a socket the floor is merely remembered, and SetSocketOptions applies it on the next
    // open. A configured size at least as large already covers the request.
    if (socket_ >= 0 && bytes > receiveBufferSize_.load())
        ApplyBufferSize(SO_RCVBUF, bytes, "receive");
}

void UdpChannel::ApplyBufferSize(int option, std::int32_t bytes, const char* name)
{
    int value = bytes;
    if (::setsockopt(socket_, SOL_SOCKET, option, &value, sizeof(value)) != 0) {
        value = FallbackBufferSize;
        ::setsockopt(socket_, SOL_SOCKET, option, &value, sizeof(value));
    }
    // Read back because Linux can accept a request and still cap it at the system limit, so a
    // successful setsockopt does not prove the size.
    const std::int32_t granted = GrantedBufferSize(option);
    if (granted < bytes && Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning)) {
        Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning,
            std::string("UDP ") + name + " buffer of socket " + std::to_string(socket_) + ": " + std::to_string(bytes)
                + " bytes requested, " + std::to_string(granted) + " granted");
    }
}

std::int32_t UdpChannel::GrantedBufferSize(int option) const
{
    int value = 0;
    socklen_t length = sizeof(value);
    // A failed query, as on a closed channel, counts as 0 bytes granted.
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
    // Runs whether or not the send succeeded, so the caller gets the packet back in host order and
    // can use it or send it again.
    packet.ToHostOrder();
    return result;
}

// Works in parts that fit the fixed arrays of SendConverted: 150 packets go out as 64, 64 and 22.
// The conversion stays out here because SendConverted may call itself for the remainder, and
// converting there would swap those packets twice.
int UdpChannel::SendBatch(UdtPacket* const* packets, const sockaddr_in6* destinations, int count)
{
    int sent = 0;
    for (int start = 0; start < count; start += MaxBatch) {
        const int part = std::min(MaxBatch, count - start);
        for (int i = 0; i < part; ++i)
            packets[start + i]->ToNetworkOrder();
        sent += SendConverted(packets + start, destinations + start, part);
        for (int i = 0; i < part; ++i)
            packets[start + i]->ToHostOrder();
    }
    return sent;
}

int UdpChannel::SendConverted(UdtPacket* const* packets, const sockaddr_in6* destinations, int count)
{
    mmsghdr messages[MaxBatch];
    iovec vectors[2 * MaxBatch];
    // The index of each message's first packet, with one more entry for the end. Datagrams of
    // 1000, 1000, 600 and 1000 bytes to one peer make two messages when offload is on: the 600
    // closes the first run, and the entries are 0, 3, 4.
    int firstPacket[MaxBatch + 1];
    alignas(cmsghdr) char controls[MaxBatch][CMSG_SPACE(sizeof(std::uint16_t))];
    const bool offload = segmentationOffload_.load();
    // Size on the wire after the UDP header; a negative payload length counts as an empty payload.
    const auto datagramSize = [&](int i) { return UdtPacket::HeaderSize + std::max(packets[i]->GetLength(), 0); };

    int messageCount = 0;
    for (int i = 0; i < count;) {
        const int start = i;
        const int segment = datagramSize(start);
        int bytes = 0;
        // One message per run of equal segments to one peer; a shorter one
        // may end a run.
        do {
            // Header and payload entries of packet i sit at 2i and 2i + 1, so a run's entries are
            // adjacent and one message can point at them all.
            std::memcpy(&vectors[2 * i], packets[i]->GetVector(), 2 * sizeof(iovec));
            bytes += datagramSize(i);
            ++i;
        } while (offload && i < count && i - start < MaxOffloadSegments && datagramSize(i - 1) == segment
            && datagramSize(i) <= segment && bytes + datagramSize(i) <= MaxOffloadBytes
            && UdtAddress::Equal(reinterpret_cast<const sockaddr*>(&destinations[i]),
                reinterpret_cast<const sockaddr*>(&destinations[start]), ipVersion_));
        mmsghdr& message = messages[messageCount];
        message = mmsghdr{};
        message.msg_hdr.msg_name = const_cast<sockaddr_in6*>(&destinations[start]);
        message.msg_hdr.msg_namelen = addressLength_;
        message.msg_hdr.msg_iov = &vectors[2 * start];
        message.msg_hdr.msg_iovlen = static_cast<std::size_t>(2 * (i - start));
        // A lone packet needs no segment size and goes out as an ordinary datagram, which also
        // makes this the path for every packet when offload is off.
        if (i - start > 1) {
            message.msg_hdr.msg_control = controls[messageCount];
            message.msg_hdr.msg_controllen = sizeof(controls[messageCount]);
            cmsghdr* header = CMSG_FIRSTHDR(&message.msg_hdr);
            header->cmsg_level = IPPROTO_UDP;
            header->cmsg_type = UDP_SEGMENT;
            header->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
            // Fits in 16 bits, since a run of several packets never exceeds MaxOffloadBytes in
            // total.
            const auto size = static_cast<std::uint16_t>(segment);
            std::memcpy(CMSG_DATA(header), &size, sizeof(size));
        }
        firstPacket[messageCount++] = start;
    }
    firstPacket[messageCount] = count;

    int sent = 0;
    for (int done = 0; done < messageCount;) {
        const int result = ::sendmmsg(socket_, messages + done, static_cast<unsigned>(messageCount - done), 0);
        if (result > 0) {
            // sendmmsg counts messages and may stop early, while callers count packets. With
            // entries 0, 3, 4, a result of 1 on the first pass adds 3 packets and the loop resumes
            // at the second message.
            sent += firstPacket[done + result] - firstPacket[done];
            done += result;
            continue;
        }
        const int error = errno;
        if (result < 0 && error == EINTR)
            continue;
        const int packetsInMessage = firstPacket[done + 1] - firstPacket[done];
        const bool offloadRefused = error == EIO || error == EINVAL || error == EMSGSIZE || error == ENOPROTOOPT
            || error == EOPNOTSUPP;
        if (packetsInMessage > 1 && offloadRefused) {
            // The offload is refused on this path (no checksum offload, a
            // segment above the path's MTU, ...): the rest goes out plainly.
            if (segmentationOffload_.exchange(false)
                && Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
                Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning,
                    "UDP segmentation offload off for socket " + std::to_string(socket_) + ": error "
                        + std::to_string(error));
            // Starts again at the first packet of the refused message. The flag is now off, so
            // each message holds one packet and this branch cannot be taken a second time. The
            // packets are still in network order, as SendConverted expects.
            return sent + SendConverted(packets + firstPacket[done], destinations + firstPacket[done],
                count - firstPacket[done]);
        }
        ++done; // refused, as a full buffer or an unreachable peer refuses a datagram
    }
    return sent;
}

// Takes the byte count and flags of one receive. A failed call's -1 falls under the header size
// too, so time-outs, errors and unusable datagrams end alike with length -1, but only real
// datagrams are traced.
int UdpChannel::FinishReceive(int result, int flags, UdtPacket& packet) const
{
    // A datagram larger than the buffer is cut short by the kernel; its
    // tail is lost, so it is no packet of ours.
    if (result < UdtPacket::HeaderSize || (flags & MSG_TRUNC) != 0) {
        if (result > 0 && Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Detail))
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Detail,
                "UDP datagram of " + std::to_string(result) + " bytes dropped on socket " + std::to_string(socket_)
                    + ((flags & MSG_TRUNC) != 0 ? ": larger than the buffer" : ": shorter than a header"));
        packet.SetLength(-1);
        return -1;
    }
    packet.SetLength(result - UdtPacket::HeaderSize);
    packet.ToHostOrder();
    return packet.GetLength();
}

int UdpChannel::ReceiveFrom(sockaddr* source, UdtPacket& packet)
{
    msghdr message{};
    message.msg_name = source;
    message.msg_namelen = addressLength_;
    message.msg_iov = packet.GetVector();
    message.msg_iovlen = 2;
    // Blocks for the socket's own time-out; SetReceiveWait has no effect on this path.
    const int result = static_cast<int>(::recvmsg(socket_, &message, 0));
    return FinishReceive(result, message.msg_flags, packet);
}

int UdpChannel::ReceiveBatch(UdtPacket* const* packets, sockaddr_in6* sources, int count, std::int64_t* arrivals)
{
    if (!AwaitDatagram())
        return 0;
    // MSG_WAITFORONE blocks for the first datagram only. When AwaitDatagram has skipped polling,
    // the 10 ms wait happens in this call, bounded by SO_RCVTIMEO.
    return Receive(packets, sources, count, arrivals, MSG_WAITFORONE);
}

int UdpChannel::ReceiveQueued(UdtPacket* const* packets, sockaddr_in6* sources, int count, std::int64_t* arrivals)
{
    return Receive(packets, sources, count, arrivals, MSG_DONTWAIT);
}

int UdpChannel::Receive(UdtPacket* const* packets, sockaddr_in6* sources, int count, std::int64_t* arrivals, int flags)
{
    if (coalesced_)
        return coalesced_->Receive(socket_, packets, sources, count, arrivals, flags);
    mmsghdr messages[MaxBatch];
    alignas(cmsghdr) char controls[MaxBatch][CMSG_SPACE(sizeof(timespec))];
    // The local arrays hold MaxBatch messages, so packets offered beyond 64 are left untouched.
    count = std::min(count, MaxBatch);
    for (int i = 0; i < count; ++i) {
        messages[i] = mmsghdr{};
        messages[i].msg_hdr.msg_name = &sources[i];
        messages[i].msg_hdr.msg_namelen = addressLength_;
        messages[i].msg_hdr.msg_iov = packets[i]->GetVector();
        messages[i].msg_hdr.msg_iovlen = 2;
        messages[i].msg_hdr.msg_control = controls[i];
        messages[i].msg_hdr.msg_controllen = sizeof(controls[i]);
    }
    const int received = ::recvmmsg(socket_, messages, static_cast<unsigned>(count), flags, nullptr);
    if (received <= 0)
        return 0;
    const UdtKernelStamps stamps;
    for (int i = 0; i < received; ++i) {
        // The result can be ignored because the packet's own length carries the -1. Such datagrams
        // still count in the returned number, so callers must check each length.
        FinishReceive(static_cast<int>(messages[i].msg_len), messages[i].msg_hdr.msg_flags, *packets[i]);
        if (arrivals != nullptr)
            arrivals[i] = stamps.ArrivalOf(messages[i].msg_hdr);
    }
    return received;
}

void UdpChannel::SetReceiveWait(std::int64_t microseconds, bool wakeable)
{
    // Held between 1 and 10000 microseconds: 0 becomes 1 and 50000 becomes 10000.
    receiveWaitUs_ = std::clamp<std::int64_t>(microseconds, 1, socketReceiveWaitUs);
    wakeable_ = wakeable && wake_ >= 0;
}

// Adds to the event counter, which stays readable until it is read, so a wake-up sent before the
// wait begins is not lost. Several wake-ups before one wait merge into one.
void UdpChannel::WakeReceive() const
{
    const std::uint64_t one = 1;
    if (wake_ >= 0)
        (void)!::write(wake_, &one, sizeof(one));
}

bool UdpChannel::AwaitDatagram() const
{
    // The socket's own time-out counts in scheduler ticks (4 ms here), far
    // too coarse for a wait shorter than its 10 ms.
    if (receiveWaitUs_ >= socketReceiveWaitUs && !wakeable_)
        return true;
    pollfd waits[2] = {{socket_.load(), POLLIN, 0}, {wake_, POLLIN, 0}};
    // At most 10000 * 1000 = 10000000 nanoseconds, well under a second, so the seconds field can
    // stay 0.
    const timespec wait{0, static_cast<long>(receiveWaitUs_ * 1000)};
    // When the wait is not wakeable the second entry is left out of the call, and its revents keep
    // their initial 0 for the check below.
    if (::ppoll(waits, wakeable_ ? 2 : 1, &wait, nullptr) <= 0)
        return false;
    // Reading resets the counter; otherwise every later wakeable wait would end at once.
    if ((waits[1].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        (void)!::read(wake_, &count, sizeof(count));
    }
    // A wake-up without a datagram gives false, so ReceiveBatch returns 0 and its caller gets
    // control back.
    return (waits[0].revents & POLLIN) != 0;
}

int UdpChannel::GetPacketsInARow() const
{
    // Without coalescing this and GetReceiveBatchWanted both give 32, within the 64 that Receive
    // can take.
    return coalesced_ ? coalesced_->PacketsPerMessage() : PlainReceiveBatch;
}

int UdpChannel::GetReceiveBatchWanted() const
{
    return coalesced_ ? coalesced_->PacketsWanted() : PlainReceiveBatch;
}

} // namespace Udt
