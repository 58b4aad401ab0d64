#include "udt/coalesced_receive.h"

#include "pal/diagnostics/trace.h"
#include "udt/kernel_stamps.h"
#include "udt/packet.h"

#include <netinet/udp.h>
#include <sys/uio.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace Udt {

namespace {

// The socket option and control message of the coalescing (UDP_GRO).
constexpr int coalescingOption = 104;
// The most messages one call reads.
constexpr int coalescedMessages = 32;
// A coalesced message holds at most 64 KiB: what lies beyond its packets
// lands in an overflow area of that size, so nothing of it is cut off.
constexpr std::size_t overflowBytes = 65536;
// The kernel coalesces at most 64 datagrams into one message.
constexpr int coalescedSegments = 64;
// The messages of coalesced runs one call is laid out for.
constexpr int plannedMessages = 4;
constexpr std::size_t controlBytes = CMSG_SPACE(sizeof(timespec)) + CMSG_SPACE(sizeof(int));

// The size of the message's datagrams when the kernel coalesced several, 0
// for a message of one datagram.
std::int32_t CoalescedSegmentSize(msghdr& message)
{
    for (cmsghdr* control = CMSG_FIRSTHDR(&message); control != nullptr; control = CMSG_NXTHDR(&message, control)) {
        if (control->cmsg_level == IPPROTO_UDP && control->cmsg_type == coalescingOption) {
            int size = 0;
            std::memcpy(&size, CMSG_DATA(control), sizeof(size));
            return size;
        }
    }
    return 0;
}

// A datagram read in a call that had no packet left for it.
struct KeptDatagram {
    std::size_t offset = 0;  // in the kept bytes
    std::int32_t length = 0; // header included
    sockaddr_in6 source{};
    std::int64_t arrival = 0;
};

} // namespace

struct UdtCoalescedReceive::Impl {
    explicit Impl(socklen_t length) : addressLength(length) {}

    const socklen_t addressLength;
    // The datagram size of the last coalesced run: each message's packets
    // are cut at it. 0: one packet a message.
    std::int32_t segment = 0;
    std::unique_ptr<char[]> overflow; // coalescedMessages areas of overflowBytes, made at the first read
    std::vector<iovec> vectors;
    std::vector<std::int32_t> capacities; // payload bytes of each packet of the call
    std::vector<char> linear;             // one message's bytes in a row, for a split by copying
    std::vector<char> keptBytes;
    std::deque<KeptDatagram> kept;
    mmsghdr messages[coalescedMessages];
    alignas(cmsghdr) char controls[coalescedMessages][controlBytes];

    // Packets a message gets: one, or as many as a coalesced message of
    // the last run's datagrams can fill.
    int PacketsPerMessage(std::int32_t capacity) const
    {
        if (segment <= UdtPacket::HeaderSize || segment - UdtPacket::HeaderSize > capacity)
            return 1;
        return std::min<int>(coalescedSegments, static_cast<int>((overflowBytes + segment - 1) / segment));
    }

    // The datagram's bytes into the packet, in host order; length -1 when it
    // is no packet of ours.
    static void Place(UdtPacket& packet, const char* datagram, std::int32_t length, std::int32_t capacity)
    {
        if (!Fits(length, capacity)) {
            packet.SetLength(-1);
            return;
        }
        std::memcpy(packet.GetHeader(), datagram, UdtPacket::HeaderSize);
        std::memcpy(packet.GetPayload(), datagram + UdtPacket::HeaderSize,
            static_cast<std::size_t>(length - UdtPacket::HeaderSize));
        packet.SetLength(length - UdtPacket::HeaderSize);
        packet.ToHostOrder();
    }

    static bool Fits(std::int32_t length, std::int32_t capacity)
    {
        if (length >= UdtPacket::HeaderSize && length - UdtPacket::HeaderSize <= capacity)
            return true;
        if (length > 0 && Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Detail))
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Detail,
                "UDP datagram of " + std::to_string(length) + " bytes dropped: "
                    + (length < UdtPacket::HeaderSize ? "shorter than a header" : "larger than the buffer"));
        return false;
    }

    void Keep(const char* datagram, std::int32_t length, const sockaddr_in6& source, std::int64_t arrival)
    {
        KeptDatagram record;
        record.offset = keptBytes.size();
        record.length = length;
        record.source = source;
        record.arrival = arrival;
        keptBytes.insert(keptBytes.end(), datagram, datagram + length);
        kept.push_back(record);
    }

    int DeliverKept(UdtPacket* const* packets, sockaddr_in6* sources, int count, std::int64_t* arrivals)
    {
        int delivered = 0;
        for (; delivered < count && !kept.empty(); ++delivered) {
            const KeptDatagram& record = kept.front();
            UdtPacket& packet = *packets[delivered];
            Place(packet, keptBytes.data() + record.offset, record.length, packet.GetLength());
            sources[delivered] = record.source;
            if (arrivals != nullptr)
                arrivals[delivered] = record.arrival;
            kept.pop_front();
        }
        if (kept.empty())
            keptBytes.clear();
        return delivered;
    }

    // The message's bytes, as the kernel spread them over its vectors, in a row.
    const char* Linearize(const msghdr& message, std::size_t length)
    {
        linear.resize(length);
        std::size_t done = 0;
        for (std::size_t i = 0; i < message.msg_iovlen && done < length; ++i) {
            const std::size_t part = std::min(message.msg_iov[i].iov_len, length - done);
            std::memcpy(linear.data() + done, message.msg_iov[i].iov_base, part);
            done += part;
        }
        return linear.data();
    }

    // Every datagram of the message into the kept ones.
    void KeepMessage(mmsghdr& message, const sockaddr_in6& source, std::int64_t arrival)
    {
        const std::int32_t length = static_cast<std::int32_t>(message.msg_len);
        const std::int32_t size = CoalescedSegmentSize(message.msg_hdr);
        const std::int32_t step = size > 0 ? size : std::max(length, 1);
        const char* bytes = Linearize(message.msg_hdr, static_cast<std::size_t>(length));
        for (std::int32_t at = 0; at < length; at += step)
            Keep(bytes + at, std::min(step, length - at), source, arrival);
    }

    int Read(int socket, UdtPacket* const* packets, sockaddr_in6* sources, int count, std::int64_t* arrivals,
        int flags);
};

UdtCoalescedReceive::UdtCoalescedReceive(socklen_t addressLength)
    : impl_(std::make_unique<Impl>(addressLength))
{
}

UdtCoalescedReceive::~UdtCoalescedReceive() = default;

int UdtCoalescedReceive::PacketsPerMessage() const
{
    const Impl& r = *impl_;
    if (r.segment <= UdtPacket::HeaderSize)
        return 1;
    return std::min<int>(coalescedSegments, static_cast<int>((overflowBytes + r.segment - 1) / r.segment));
}

int UdtCoalescedReceive::PacketsWanted() const
{
    if (impl_->segment <= UdtPacket::HeaderSize)
        return coalescedMessages;
    return plannedMessages * PacketsPerMessage();
}

int UdtCoalescedReceive::Receive(int socket, UdtPacket* const* packets, sockaddr_in6* sources, int count,
    std::int64_t* arrivals, int flags)
{
    if (count < 1)
        return 0;
    if (!impl_->kept.empty())
        return impl_->DeliverKept(packets, sources, count, arrivals);
    return impl_->Read(socket, packets, sources, count, arrivals, flags);
}

int UdtCoalescedReceive::Impl::Read(int socket, UdtPacket* const* packets, sockaddr_in6* sources, int count,
    std::int64_t* arrivals, int flags)
{
    if (!overflow)
        overflow.reset(new char[coalescedMessages * overflowBytes]);
    const int perMessage = std::min(PacketsPerMessage(packets[0]->GetLength()), count);
    const int messageCount = std::min(coalescedMessages, count / perMessage);
    const int vectorsPerMessage = 2 * perMessage + 1;
    vectors.resize(static_cast<std::size_t>(messageCount * vectorsPerMessage));
    capacities.resize(static_cast<std::size_t>(messageCount * perMessage));
    for (int m = 0; m < messageCount; ++m) {
        iovec* vector = &vectors[static_cast<std::size_t>(m * vectorsPerMessage)];
        for (int i = 0; i < perMessage; ++i) {
            UdtPacket& packet = *packets[m * perMessage + i];
            const std::int32_t capacity = std::max(packet.GetLength(), 0);
            capacities[static_cast<std::size_t>(m * perMessage + i)] = capacity;
            // Cut at the run's datagrams, the last one whole: a run of them
            // then lands one a packet.
            const std::int32_t payload =
                i + 1 < perMessage ? std::min(segment - UdtPacket::HeaderSize, capacity) : capacity;
            vector[2 * i] = iovec{packet.GetHeader(), UdtPacket::HeaderSize};
            vector[2 * i + 1] = iovec{packet.GetPayload(), static_cast<std::size_t>(payload)};
        }
        vector[2 * perMessage] = iovec{overflow.get() + static_cast<std::size_t>(m) * overflowBytes, overflowBytes};
        mmsghdr& message = messages[m];
        message = mmsghdr{};
        message.msg_hdr.msg_name = &sources[m * perMessage];
        message.msg_hdr.msg_namelen = addressLength;
        message.msg_hdr.msg_iov = vector;
        message.msg_hdr.msg_iovlen = static_cast<std::size_t>(vectorsPerMessage);
        message.msg_hdr.msg_control = controls[m];
        message.msg_hdr.msg_controllen = sizeof(controls[m]);
    }
    const int received = ::recvmmsg(socket, messages, static_cast<unsigned>(messageCount), flags, nullptr);
    if (received <= 0)
        return 0;

    const UdtKernelStamps stamps;
    int filled = 0;       // the packets up to the last message handed out
    bool keeping = false; // a message had more datagrams than its packets: the rest of the call waits behind them
    bool sawRun = false;
    for (int m = 0; m < received; ++m) {
        mmsghdr& message = messages[m];
        const int first = m * perMessage;
        const std::int64_t arrival = stamps.ArrivalOf(message.msg_hdr);
        const sockaddr_in6 source = sources[first];
        if (keeping) {
            KeepMessage(message, source, arrival);
            continue;
        }
        auto length = static_cast<std::int32_t>(message.msg_len);
        const std::int32_t coalesced = CoalescedSegmentSize(message.msg_hdr);
        if (coalesced > 0) {
            sawRun = true;
            if (coalesced > UdtPacket::HeaderSize && coalesced - UdtPacket::HeaderSize <= capacities[first])
                segment = coalesced;
        }
        const std::int32_t step = coalesced > 0 ? coalesced : std::max(length, 1);
        const bool cut = (message.msg_hdr.msg_flags & MSG_TRUNC) != 0;
        if (cut) // only the whole datagrams before the cut count
            length = coalesced > 0 ? length / step * step : 0;
        const int datagrams = length > 0 ? (length + step - 1) / step : (cut ? 0 : 1);
        const auto sizeOf = [&](int j) { return std::max(std::min(step, length - j * step), 0); };

        // In place when every datagram begins where a packet's header does
        // and fits into that packet's vectors.
        bool inPlace = datagrams <= perMessage;
        std::int32_t offset = 0;
        for (int j = 0; inPlace && j < datagrams; ++j) {
            const auto payload = static_cast<std::int32_t>(message.msg_hdr.msg_iov[2 * j + 1].iov_len);
            inPlace = offset == j * step && sizeOf(j) <= UdtPacket::HeaderSize + payload;
            offset += UdtPacket::HeaderSize + payload;
        }
        const char* bytes = inPlace ? nullptr : Linearize(message.msg_hdr, static_cast<std::size_t>(length));
        for (int j = 0; j < datagrams; ++j) {
            const std::int32_t size = sizeOf(j);
            const char* datagram = inPlace ? nullptr : bytes + static_cast<std::size_t>(j) * static_cast<std::size_t>(step);
            if (j >= perMessage) {
                Keep(datagram, size, source, arrival);
                continue;
            }
            UdtPacket& packet = *packets[first + j];
            const std::int32_t capacity = capacities[static_cast<std::size_t>(first + j)];
            if (!inPlace) {
                Place(packet, datagram, size, capacity);
            } else if (Fits(size, capacity)) {
                packet.SetLength(size - UdtPacket::HeaderSize);
                packet.ToHostOrder();
            } else {
                packet.SetLength(-1);
            }
            sources[first + j] = source;
            if (arrivals != nullptr)
                arrivals[first + j] = arrival;
        }
        keeping = datagrams > perMessage;
        const int used = std::min(std::max(datagrams, 1), perMessage);
        if (datagrams == 0)
            packets[first]->SetLength(-1);
        // A slot this message did not need comes before the next message's.
        for (int j = used; j < perMessage && m + 1 < received; ++j)
            packets[first + j]->SetLength(-1);
        filled = first + used;
    }
    // A call of single datagrams that filled every message reads more of
    // them at one packet a message.
    if (!sawRun && received == messageCount && messageCount > 1)
        segment = 0;
    return filled;
}

bool UdtCoalescedReceive::Enable(int socket)
{
    const int on = 1;
    return ::setsockopt(socket, IPPROTO_UDP, coalescingOption, &on, sizeof(on)) == 0;
}

} // namespace Udt
