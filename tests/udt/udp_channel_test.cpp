#include "udt/udp_channel.h"

#include "pal/diagnostics/trace.h"
#include "tests/udt/error_code_of.h"
#include "udt/packet.h"
#include "udt/ticker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using Udt::UdpChannel;
using Udt::UdtPacket;
using Udt::UdtPacketType;

using UdtTest::ErrorCodeOf;

namespace {

sockaddr_in Loopback(std::uint16_t port = 0)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

const sockaddr* AsSockaddr(const sockaddr_in& address)
{
    return reinterpret_cast<const sockaddr*>(&address);
}

sockaddr_in LocalAddress(const UdpChannel& channel)
{
    sockaddr_in address{};
    channel.GetSocketName(reinterpret_cast<sockaddr*>(&address));
    return address;
}

// A plain UDP socket on loopback that sees the bytes exactly as they travel.
class RawSocket {
public:
    RawSocket()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = Loopback();
        EXPECT_EQ(::bind(fd_, AsSockaddr(address), sizeof(address)), 0);
        socklen_t length = sizeof(address_);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address_), &length);
        timeval timeout{2, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    }
    ~RawSocket() { ::close(fd_); }

    const sockaddr_in& Address() const { return address_; }
    int Descriptor() const { return fd_; }

    std::vector<unsigned char> Receive()
    {
        std::vector<unsigned char> bytes(4096);
        const auto n = ::recv(fd_, bytes.data(), bytes.size(), 0);
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return bytes;
    }

    void SendTo(const sockaddr_in& to, const std::vector<unsigned char>& bytes)
    {
        ASSERT_EQ(::sendto(fd_, bytes.data(), bytes.size(), 0, AsSockaddr(to), sizeof(to)), static_cast<ssize_t>(bytes.size()));
    }

private:
    int fd_ = -1;
    sockaddr_in address_{};
};

// The receive side as the receive worker sets it up: a header and a payload
// buffer of a fixed capacity.
struct ReceiveUnit {
    explicit ReceiveUnit(std::int32_t capacity) : buffer(static_cast<std::size_t>(capacity))
    {
        packet.SetPayload(buffer.data(), false);
        packet.SetLength(capacity);
    }
    std::vector<char> buffer;
    UdtPacket packet;
};

// Receive units (1400 bytes unless told), with their packets and sources as
// ReceiveBatch takes them.
struct ReceiveSlots {
    explicit ReceiveSlots(int count, std::int32_t capacity = 1400)
        : sources(static_cast<std::size_t>(count)), arrivals(static_cast<std::size_t>(count))
    {
        for (int i = 0; i < count; ++i) {
            units.push_back(std::make_unique<ReceiveUnit>(capacity));
            packets.push_back(&units.back()->packet);
        }
    }
    // Each packet back at the unit's size, as the receive worker hands them out.
    void Reset()
    {
        for (auto& unit : units)
            unit->packet.SetLength(static_cast<std::int32_t>(unit->buffer.size()));
    }
    std::vector<std::unique_ptr<ReceiveUnit>> units;
    std::vector<UdtPacket*> packets;
    std::vector<sockaddr_in6> sources;
    std::vector<std::int64_t> arrivals;
};

std::vector<unsigned char> Bytes(std::initializer_list<unsigned> values)
{
    std::vector<unsigned char> bytes;
    for (unsigned v : values)
        bytes.push_back(static_cast<unsigned char>(v));
    return bytes;
}

} // namespace

TEST(UdpChannelTest, OpeningWithoutAnAddressBindsAPortTheSystemPicks)
{
    UdpChannel channel;
    channel.Open(nullptr);
    EXPECT_GE(channel.GetDescriptor(), 0);
    EXPECT_NE(LocalAddress(channel).sin_port, 0);
}

TEST(UdpChannelTest, ADataPacketTravelsAsABigEndianHeaderAndItsPayloadUnchanged)
{
    UdpChannel channel;
    sockaddr_in local = Loopback();
    channel.Open(AsSockaddr(local));
    RawSocket peer;

    char payload[] = {'a', 'b', 'c', 'd'};
    UdtPacket packet;
    packet.SetSequenceNumber(0x01020304);
    packet.SetMessageWord(0xC0000005u);
    packet.SetTimestamp(0x0A0B0C0Du);
    packet.SetDestinationId(0x11223344);
    packet.SetPayload(payload, false);
    packet.SetLength(4);

    EXPECT_EQ(channel.SendTo(AsSockaddr(peer.Address()), packet), 20);
    EXPECT_EQ(peer.Receive(), Bytes({1, 2, 3, 4, 0xC0, 0, 0, 5, 0x0A, 0x0B, 0x0C, 0x0D, 0x11, 0x22, 0x33, 0x44, 0x61, 0x62, 0x63, 0x64}));
    // The caller's packet is as it was.
    EXPECT_EQ(packet.GetSequenceNumber(), 0x01020304);
    EXPECT_EQ(packet.GetDestinationId(), 0x11223344);
    EXPECT_EQ(std::string(payload, 4), "abcd");
}

TEST(UdpChannelTest, AControlPacketsWordsGoOutInNetworkOrderAndStayInHostOrder)
{
    UdpChannel channel;
    channel.Open(nullptr);
    RawSocket peer;

    std::uint32_t words[] = {1, 2};
    UdtPacket packet;
    const std::int32_t ackNumber = 9;
    packet.Pack(UdtPacketType::Ack, &ackNumber, words, sizeof(words));
    packet.SetDestinationId(5);

    EXPECT_EQ(channel.SendTo(AsSockaddr(peer.Address()), packet), 24);
    EXPECT_EQ(peer.Receive(), Bytes({0x80, 0x02, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 2}));
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 2u);
    EXPECT_TRUE(packet.IsControl());
    EXPECT_EQ(packet.GetAckSequenceNumber(), 9);
}

TEST(UdpChannelTest, AReceivedControlDatagramIsInHostOrderWithItsSource)
{
    UdpChannel channel;
    channel.Open(nullptr);
    RawSocket peer;
    peer.SendTo(LocalAddress(channel), Bytes({0x80, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0x12, 0x34, 0x56, 0x78}));

    ReceiveUnit unit(1456);
    sockaddr_in source{};
    EXPECT_EQ(channel.ReceiveFrom(reinterpret_cast<sockaddr*>(&source), unit.packet), 4);
    EXPECT_EQ(unit.packet.GetLength(), 4);
    EXPECT_TRUE(unit.packet.IsControl());
    EXPECT_EQ(unit.packet.GetType(), UdtPacketType::KeepAlive);
    EXPECT_EQ(unit.packet.GetDestinationId(), 7);
    EXPECT_EQ(unit.packet.GetControlWord(0), 0x12345678u);
    EXPECT_EQ(source.sin_port, peer.Address().sin_port);
    EXPECT_EQ(source.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
}

TEST(UdpChannelTest, PacketsArriveByteExactBetweenTwoChannels)
{
    UdpChannel sender;
    UdpChannel receiver;
    sender.Open(nullptr);
    receiver.Open(nullptr);
    const sockaddr_in to = Loopback(ntohs(LocalAddress(receiver).sin_port));

    std::vector<char> payload(1456);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i * 7 + 3);
    UdtPacket data;
    data.SetSequenceNumber(0x7FFFFFFF);
    data.SetMessageWord(0x20000001u);
    data.SetTimestamp(123456);
    data.SetDestinationId(42);
    data.SetPayload(payload.data(), false);
    data.SetLength(static_cast<std::int32_t>(payload.size()));
    ASSERT_EQ(sender.SendTo(AsSockaddr(to), data), 16 + 1456);

    ReceiveUnit unit(1456);
    sockaddr_in source{};
    ASSERT_EQ(receiver.ReceiveFrom(reinterpret_cast<sockaddr*>(&source), unit.packet), 1456);
    EXPECT_FALSE(unit.packet.IsControl());
    EXPECT_EQ(unit.packet.GetSequenceNumber(), 0x7FFFFFFF);
    EXPECT_EQ(unit.packet.GetMessageWord(), 0x20000001u);
    EXPECT_EQ(unit.packet.GetTimestamp(), 123456u);
    EXPECT_EQ(unit.packet.GetDestinationId(), 42);
    EXPECT_EQ(unit.buffer, payload);
}

TEST(UdpChannelTest, UnusableDatagramsAreNotReceived)
{
    struct Case {
        const char* name;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"empty", 0},
        {"shorter than a header", 8},
        {"larger than the payload buffer", 16 + 101},
    };
    UdpChannel channel;
    channel.Open(nullptr);
    RawSocket peer;
    for (const auto& c : cases) {
        peer.SendTo(LocalAddress(channel), std::vector<unsigned char>(c.bytes, 0x41));
        ReceiveUnit unit(100);
        sockaddr_in source{};
        EXPECT_EQ(channel.ReceiveFrom(reinterpret_cast<sockaddr*>(&source), unit.packet), -1) << c.name;
        EXPECT_EQ(unit.packet.GetLength(), -1) << c.name;
    }
    // A datagram that fits the buffer exactly still arrives whole.
    peer.SendTo(LocalAddress(channel), std::vector<unsigned char>(16 + 100, 0x41));
    ReceiveUnit unit(100);
    sockaddr_in source{};
    EXPECT_EQ(channel.ReceiveFrom(reinterpret_cast<sockaddr*>(&source), unit.packet), 100);
}

TEST(UdpChannelTest, AReceiveWithNoTrafficEndsAfterAboutTenMilliseconds)
{
    UdpChannel channel;
    channel.Open(nullptr);
    ReceiveUnit unit(100);
    sockaddr_in source{};
    // The kernel counts the wait in its ticks, which may be as long as the
    // wait: one receive can end at once, five in a row cannot.
    constexpr int Receives = 5;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Receives; ++i) {
        EXPECT_EQ(channel.ReceiveFrom(reinterpret_cast<sockaddr*>(&source), unit.packet), -1);
        EXPECT_EQ(unit.packet.GetLength(), -1);
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 20);
    EXPECT_LT(waited, 5000);
}

TEST(UdpChannelTest, BufferSizesAreReadBackAsTheKernelGrantsThem)
{
    UdpChannel channel;
    channel.SetSendBufferSize(128 * 1024);
    channel.SetReceiveBufferSize(96 * 1024);
    channel.Open(nullptr);
    // The default limits of a Linux host allow these sizes.
    EXPECT_EQ(channel.GetGrantedSendBufferSize(), 128 * 1024);
    EXPECT_EQ(channel.GetGrantedReceiveBufferSize(), 96 * 1024);

    channel.SetReceiveBufferSize(80 * 1024);
    channel.ApplyBufferSizes();
    EXPECT_EQ(channel.GetGrantedReceiveBufferSize(), 80 * 1024);
}

TEST(UdpChannelTest, AShortfallInBufferSizeIsTracedAndTheChannelStillOpens)
{
    std::vector<std::string> lines;
    Pal::Diagnostics::SetTraceCallback(
        [](int level, void* context, const char* text) {
            static_cast<std::vector<std::string>*>(context)->push_back(std::to_string(level) + ":" + text);
        },
        &lines);
    const std::int32_t huge = 1 << 30;
    UdpChannel channel;
    channel.SetReceiveBufferSize(huge);
    channel.Open(nullptr);
    Pal::Diagnostics::SetTraceCallback(nullptr, nullptr);

    const std::int32_t granted = channel.GetGrantedReceiveBufferSize();
    ASSERT_GT(granted, 0);
    if (granted >= huge)
        GTEST_SKIP() << "this host grants 1 GiB socket buffers";
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("2:UDP receive buffer of socket ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(std::to_string(huge) + " bytes requested, " + std::to_string(granted) + " granted"), std::string::npos) << lines[0];
}

TEST(UdpChannelTest, AnAttachedSocketIsConfiguredAndOwned)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = Loopback();
    ASSERT_EQ(::bind(fd, AsSockaddr(address), sizeof(address)), 0);
    {
        UdpChannel channel;
        channel.Attach(fd);
        EXPECT_EQ(channel.GetDescriptor(), fd);
        timeval timeout{};
        socklen_t length = sizeof(timeout);
        ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, &length), 0);
        // The kernel rounds up to its timer tick.
        EXPECT_EQ(timeout.tv_sec, 0);
        EXPECT_GE(timeout.tv_usec, 10000);
        EXPECT_LE(timeout.tv_usec, 20000);
    }
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(UdpChannelTest, OpenFailuresCarryTheirCodes)
{
    UdpChannel first;
    first.Open(nullptr);
    const sockaddr_in taken = Loopback(ntohs(LocalAddress(first).sin_port));
    UdpChannel second;
    EXPECT_EQ(ErrorCodeOf([&] { second.Open(AsSockaddr(taken)); }), 1003);

    UdpChannel badFamily(12345);
    EXPECT_EQ(ErrorCodeOf([&] { badFamily.Open(nullptr); }), 1000);
}

TEST(UdpChannelTest, OpeningAgainReplacesTheSocket)
{
    UdpChannel channel;
    channel.Open(nullptr);
    const int firstFd = channel.GetDescriptor();
    channel.Open(nullptr);
    // The first socket was closed before the second was made (which may reuse its number).
    EXPECT_TRUE(channel.GetDescriptor() == firstFd || ::fcntl(firstFd, F_GETFD) == -1);
    channel.Close();
    EXPECT_EQ(channel.GetDescriptor(), -1);
    EXPECT_EQ(::fcntl(firstFd, F_GETFD), -1);
}

namespace {

sockaddr_in6 AsDestination(const sockaddr_in& address)
{
    sockaddr_in6 destination{};
    std::memcpy(&destination, &address, sizeof(address));
    return destination;
}

// A data packet with its own payload: the sequence number repeated in
// every payload byte, so that a datagram shows which packet it carries.
std::unique_ptr<UdtPacket> DataPacket(std::int32_t sequence, std::int32_t length)
{
    auto packet = std::make_unique<UdtPacket>();
    packet->SetSequenceNumber(sequence);
    packet->SetMessageWord(0xC0000000u | static_cast<std::uint32_t>(sequence));
    packet->SetTimestamp(1000u + static_cast<std::uint32_t>(sequence));
    packet->SetDestinationId(77);
    const std::string payload(static_cast<std::size_t>(length), static_cast<char>('a' + sequence % 26));
    packet->CopyPayload(payload.data(), length);
    return packet;
}

// What SendTo puts on the wire for the packet: the reference the batched
// datagrams are held against.
std::vector<unsigned char> SentAlone(UdtPacket& packet)
{
    UdpChannel channel;
    channel.Open(nullptr);
    RawSocket capture;
    channel.SendTo(AsSockaddr(capture.Address()), packet);
    return capture.Receive();
}

// Full data packets numbered from 0, all to one peer.
struct FullBatch {
    FullBatch(int count, const sockaddr_in& to)
        : destinations(static_cast<std::size_t>(count), AsDestination(to))
    {
        for (int i = 0; i < count; ++i) {
            owned.push_back(DataPacket(i, 1400));
            packets.push_back(owned.back().get());
        }
    }
    int SendThrough(UdpChannel& channel)
    {
        return channel.SendBatch(packets.data(), destinations.data(), static_cast<int>(packets.size()));
    }

    std::vector<std::unique_ptr<UdtPacket>> owned;
    std::vector<UdtPacket*> packets;
    std::vector<sockaddr_in6> destinations;
};

// The next datagrams are the batch's packets, whole and in order, `times` over.
void ExpectBatchArrived(RawSocket& capture, const FullBatch& batch, int times = 1)
{
    const int count = static_cast<int>(batch.packets.size());
    for (int i = 0; i < times * count; ++i) {
        const std::vector<unsigned char> datagram = capture.Receive();
        ASSERT_EQ(datagram.size(), 16u + 1400u) << "datagram " << i;
        std::uint32_t sequence = 0;
        std::memcpy(&sequence, datagram.data(), 4);
        EXPECT_EQ(ntohl(sequence), static_cast<std::uint32_t>(i % count));
    }
}

} // namespace

// Full segments, a shorter one that must close an offloaded run, a larger
// one after it, a control packet and a second peer in between: every
// datagram arrives on its own, byte for byte as SendTo sends it, in order.
TEST(UdpChannelBatchTest, ABatchPutsTheSameDatagramsOnTheWireAsSingleSends)
{
    RawSocket first;
    RawSocket second;
    struct Case {
        std::int32_t sequence;
        std::int32_t length;
        const RawSocket* to;
    };
    const std::vector<Case> cases = {
        {1, 1400, &first}, {2, 1400, &first}, {3, 1400, &first}, {4, 700, &first}, {5, 1400, &first},
        {6, 1400, &second}, {7, 1400, &first}, {8, 1400, &first}, {9, 1, &first},
    };
    std::vector<std::unique_ptr<UdtPacket>> owned;
    std::vector<UdtPacket*> packets;
    std::vector<sockaddr_in6> destinations;
    for (const Case& c : cases) {
        owned.push_back(DataPacket(c.sequence, c.length));
        destinations.push_back(AsDestination(c.to->Address()));
    }
    std::uint32_t words[] = {5, 6, 7};
    const std::int32_t ackNumber = 3;
    auto control = std::make_unique<UdtPacket>();
    control->Pack(UdtPacketType::Ack, &ackNumber, words, sizeof(words));
    control->SetDestinationId(77);
    owned.insert(owned.begin() + 3, std::move(control));
    destinations.insert(destinations.begin() + 3, AsDestination(first.Address()));
    for (auto& packet : owned)
        packets.push_back(packet.get());

    std::vector<std::vector<unsigned char>> expected;
    for (UdtPacket* packet : packets)
        expected.push_back(SentAlone(*packet));

    UdpChannel channel;
    channel.Open(nullptr);
    const bool offload = channel.UsesSegmentationOffload();
    ASSERT_EQ(channel.SendBatch(packets.data(), destinations.data(), static_cast<int>(packets.size())),
        static_cast<int>(packets.size()));
    EXPECT_EQ(channel.UsesSegmentationOffload(), offload); // loopback takes the offload where there is one

    for (std::size_t i = 0; i < packets.size(); ++i) {
        RawSocket& capture = reinterpret_cast<const sockaddr_in*>(&destinations[i])->sin_port == second.Address().sin_port
            ? second : first;
        EXPECT_EQ(capture.Receive(), expected[i]) << "packet " << i;
    }
    // The packets are handed back in host order, unchanged.
    EXPECT_EQ(packets[0]->GetSequenceNumber(), 1);
    EXPECT_EQ(packets[3]->GetType(), UdtPacketType::Ack);
    EXPECT_EQ(words[0], 5u);
    EXPECT_EQ(packets.back()->GetDestinationId(), 77);
}

// More packets than one system call takes, all full segments to one peer:
// the largest offloaded runs, and the parts beyond them.
TEST(UdpChannelBatchTest, ALongBatchArrivesWholeAndInOrder)
{
    RawSocket capture;
    int size = 8 << 20;
    ::setsockopt(capture.Descriptor(), SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    constexpr int count = 80; // two calls, and more than one offloaded run; within a default receive buffer
    FullBatch batch(count, capture.Address());
    UdpChannel channel;
    channel.Open(nullptr);
    ASSERT_EQ(batch.SendThrough(channel), count);
    ExpectBatchArrived(capture, batch);
}

namespace {

// Makes the calling thread's own network namespace, its loopback up with
// the MTU given; the reason when that cannot be done here (no privilege).
std::string IsolateLoopbackWithMtu(int mtu)
{
    if (::unshare(CLONE_NEWNET) != 0)
        return std::string("no network namespace of our own: ") + std::strerror(errno);
    const int control = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    request.ifr_mtu = mtu;
    std::string failure;
    if (::ioctl(control, SIOCSIFMTU, &request) != 0 || ::ioctl(control, SIOCGIFFLAGS, &request) != 0)
        failure = std::string("loopback not set: ") + std::strerror(errno);
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (failure.empty() && ::ioctl(control, SIOCSIFFLAGS, &request) != 0)
        failure = std::string("loopback not up: ") + std::strerror(errno);
    ::close(control);
    return failure;
}

} // namespace

// A path whose MTU is below one segment refuses the offload (the kernel
// will not cut a segment into fragments): the batch still arrives whole,
// each datagram once and in order, and the channel sends plainly from then
// on. Runs in a network namespace of its own thread, as root.
TEST(UdpChannelBatchTest, ARefusedOffloadFallsBackToPlainSendsAndLosesNothing)
{
    std::string skip;
    std::thread([&] {
        skip = IsolateLoopbackWithMtu(1280);
        if (!skip.empty())
            return;
        UdpChannel channel;
        channel.Open(nullptr);
        if (!channel.UsesSegmentationOffload()) {
            skip = "this kernel has no segmentation offload";
            return;
        }
        RawSocket capture;
        FullBatch batch(10, capture.Address());
        EXPECT_EQ(batch.SendThrough(channel), 10);
        EXPECT_FALSE(channel.UsesSegmentationOffload());
        // And once more, plainly from the start.
        EXPECT_EQ(batch.SendThrough(channel), 10);
        ExpectBatchArrived(capture, batch, 2);
        ::fcntl(capture.Descriptor(), F_SETFL, O_NONBLOCK);
        EXPECT_TRUE(capture.Receive().empty()); // nothing sent twice
    }).join();
    if (!skip.empty())
        GTEST_SKIP() << skip;
}

TEST(UdpChannelBatchTest, OneReceiveTakesWhatIsQueuedAndMarksDatagramsThatAreNoPackets)
{
    UdpChannel receiver;
    receiver.Open(nullptr);
    const sockaddr_in to = Loopback(ntohs(LocalAddress(receiver).sin_port));
    UdpChannel sender;
    sender.Open(nullptr);
    for (int i = 1; i <= 3; ++i) {
        auto packet = DataPacket(i, 100);
        sender.SendTo(AsSockaddr(to), *packet);
    }
    const int raw = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(::sendto(raw, "short", 5, 0, AsSockaddr(to), sizeof(to)), 5);
    auto last = DataPacket(4, 100);
    sender.SendTo(AsSockaddr(to), *last);

    ReceiveSlots slots(8);
    // Loopback delivers at once, but the last datagram may still be on its way.
    int received = 0;
    for (int attempt = 0; attempt < 100 && received < 5; ++attempt)
        received +=
            receiver.ReceiveBatch(slots.packets.data() + received, slots.sources.data() + received, 8 - received);
    ASSERT_EQ(received, 5);
    const std::vector<std::int32_t> sequences = {1, 2, 3, -1, 4};
    for (int i = 0; i < 5; ++i) {
        if (sequences[i] < 0) {
            EXPECT_EQ(slots.packets[i]->GetLength(), -1);
            continue;
        }
        EXPECT_EQ(slots.packets[i]->GetLength(), 100);
        EXPECT_EQ(slots.packets[i]->GetSequenceNumber(), sequences[i]);
        EXPECT_EQ(slots.packets[i]->GetDestinationId(), 77);
        EXPECT_EQ(reinterpret_cast<const sockaddr_in*>(&slots.sources[i])->sin_port,
            htons(ntohs(LocalAddress(sender).sin_port)));
    }
    ::close(raw);

    // Nothing queued: the receive ends after the socket's time-out, empty.
    EXPECT_EQ(receiver.ReceiveBatch(slots.packets.data(), slots.sources.data(), 8), 0);
}

// A reader that has caught up wakes the receive worker's wait for its
// ACK: the wake ends a wakeable wait, is used up by it, and never costs a
// datagram that came with it.
TEST(UdpChannelBatchTest, AWakeEndsAWakeableWaitAndLosesNoDatagram)
{
    UdpChannel receiver;
    receiver.Open(nullptr);
    ASSERT_TRUE(receiver.CanWakeReceive());
    const sockaddr_in to = Loopback(ntohs(LocalAddress(receiver).sin_port));
    UdpChannel sender;
    sender.Open(nullptr);
    ReceiveSlots slots(8);
    receiver.SetReceiveWait(10000, true);
    // Loopback delivers at once, but the datagram may still be on its way.
    const auto receiveSent = [&](std::int32_t sequence) {
        auto packet = DataPacket(sequence, 100);
        sender.SendTo(AsSockaddr(to), *packet);
        int received = 0;
        for (int attempt = 0; attempt < 100 && received == 0; ++attempt)
            received = receiver.ReceiveBatch(slots.packets.data(), slots.sources.data(), 8);
        return received;
    };

    // Woken with a datagram queued: the datagram is taken.
    receiver.WakeReceive();
    ASSERT_EQ(receiveSent(1), 1);
    EXPECT_EQ(slots.packets[0]->GetSequenceNumber(), 1);

    // Woken with nothing queued: the wait ends empty; the wake is used up,
    // and a datagram sent after it is taken by the next wait.
    slots.Reset();
    receiver.WakeReceive();
    EXPECT_EQ(receiver.ReceiveBatch(slots.packets.data(), slots.sources.data(), 8), 0);
    ASSERT_EQ(receiveSent(2), 1);
    EXPECT_EQ(slots.packets[0]->GetSequenceNumber(), 2);
}

// Read in one batch, datagrams still carry the times they arrived apart:
// the receiver measures the spacing of arrivals from them.
TEST(UdpChannelBatchTest, DatagramsReadTogetherKeepTheirArrivalTimes)
{
    UdpChannel receiver;
    receiver.Open(nullptr);
    const sockaddr_in to = Loopback(ntohs(LocalAddress(receiver).sin_port));
    UdpChannel sender;
    sender.Open(nullptr);
    ReceiveSlots slots(2);
    // The kernel turns its stamping on a moment after the first socket of
    // the system asks for it; until then a datagram is stamped as it is read.
    // So a few rounds, of which the last must show the spacing.
    std::int64_t spacing = 0;
    for (int round = 0; round < 5 && spacing < 4'000'000; ++round) {
        const std::int64_t before = Udt::Ticker::GetTicks();
        auto first = DataPacket(1, 100);
        sender.SendTo(AsSockaddr(to), *first);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto second = DataPacket(2, 100);
        sender.SendTo(AsSockaddr(to), *second);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::int64_t arrivals[2] = {};
        ASSERT_EQ(receiver.ReceiveBatch(slots.packets.data(), slots.sources.data(), 2, arrivals), 2);
        const std::int64_t after = Udt::Ticker::GetTicks();
        spacing = arrivals[1] - arrivals[0];
        // On the transport's clock (the mapping from the kernel's system
        // clock may be off by a few microseconds).
        EXPECT_GE(arrivals[0], before - 1'000'000);
        EXPECT_LE(arrivals[1], after);
    }
    EXPECT_GE(spacing, 4'000'000); // slept 5 ms between the two
}

namespace {

// What one received packet held.
struct Arrived {
    std::int32_t sequence = 0;
    std::string payload;
    bool operator==(const Arrived& other) const { return sequence == other.sequence && payload == other.payload; }
};

std::ostream& operator<<(std::ostream& out, const Arrived& packet)
{
    return out << "packet " << packet.sequence << " of " << packet.payload.size() << " bytes";
}

std::vector<Arrived> AsSent(const std::vector<UdtPacket*>& packets)
{
    std::vector<Arrived> sent;
    for (const UdtPacket* packet : packets)
        sent.push_back({packet->GetSequenceNumber(), std::string(packet->GetPayload(), static_cast<std::size_t>(packet->GetLength()))});
    return sent;
}

// Receives with the slots until `expected` packets have come or two seconds
// have passed, the slots set back to their size before every call as the
// receive worker hands them out. The packets in the order they came; every
// one carries its source and an arrival time on the transport's clock.
std::vector<Arrived> ReceivePackets(UdpChannel& receiver, ReceiveSlots& slots, std::size_t expected,
    const sockaddr_in& from)
{
    std::vector<Arrived> arrived;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (arrived.size() < expected && std::chrono::steady_clock::now() < deadline) {
        slots.Reset();
        const int used = receiver.ReceiveBatch(slots.packets.data(), slots.sources.data(),
            static_cast<int>(slots.packets.size()), slots.arrivals.data());
        const std::int64_t now = Udt::Ticker::GetTicks();
        for (int i = 0; i < used; ++i) {
            const UdtPacket& packet = *slots.packets[static_cast<std::size_t>(i)];
            if (packet.GetLength() < 0)
                continue;
            arrived.push_back({packet.GetSequenceNumber(),
                std::string(packet.GetPayload(), static_cast<std::size_t>(packet.GetLength()))});
            const auto* source = reinterpret_cast<const sockaddr_in*>(&slots.sources[static_cast<std::size_t>(i)]);
            EXPECT_EQ(source->sin_port, from.sin_port) << arrived.back();
            EXPECT_GT(slots.arrivals[static_cast<std::size_t>(i)], 0) << arrived.back();
            EXPECT_LE(slots.arrivals[static_cast<std::size_t>(i)], now) << arrived.back();
        }
    }
    return arrived;
}

// The kernel takes the coalescing option (UDP_GRO) on a plain socket.
bool KernelCoalesces()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    const bool taken = ::setsockopt(fd, IPPROTO_UDP, 104, &on, sizeof(on)) == 0;
    ::close(fd);
    return taken;
}

} // namespace

TEST(UdpChannelCoalescingTest, AChannelTakesCoalescedDatagramsWhereTheKernelHasThem)
{
    UdpChannel channel;
    channel.Open(nullptr);
    EXPECT_EQ(channel.UsesReceiveCoalescing(), KernelCoalesces());
}

// Offloaded sends on loopback reach a coalescing socket as runs of
// datagrams in one buffer. Whatever the receive units' size and however
// few packets a call offers, the receiver sees the datagrams that were
// sent, each whole, in their order: two runs of full segments, the shorter
// packet that closes the first, and the control packet and the foreign
// datagram between them.
TEST(UdpChannelCoalescingTest, RunsArriveAsTheirDatagramsWhole)
{
    if (!KernelCoalesces())
        GTEST_SKIP() << "this kernel does not coalesce received datagrams";
    struct Case {
        const char* name;
        std::int32_t capacity;
        int slots;
    };
    const Case cases[] = {
        {"units of the segments' size, as many as the worker offers", 1400, 256},
        {"units of the segments' size, fewer than a run", 1400, 7},
        {"units of a listener's size", 8972, 256},
        {"units of a listener's size, fewer than a run", 8972, 7},
        {"units larger than a segment by a little", 1401, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UdpChannel receiver;
        receiver.SetReceiveBufferSize(4 << 20);
        receiver.Open(nullptr);
        ASSERT_TRUE(receiver.UsesReceiveCoalescing());
        const sockaddr_in to = Loopback(ntohs(LocalAddress(receiver).sin_port));
        UdpChannel sender;
        sender.Open(nullptr);
        const sockaddr_in from = LocalAddress(sender);

        std::vector<std::unique_ptr<UdtPacket>> owned;
        std::vector<UdtPacket*> first;
        for (int i = 0; i < 80; ++i) {
            owned.push_back(DataPacket(i, 1400));
            first.push_back(owned.back().get());
        }
        owned.push_back(DataPacket(80, 700));
        first.push_back(owned.back().get());
        std::vector<UdtPacket*> second;
        for (int i = 81; i < 121; ++i) {
            owned.push_back(DataPacket(i, 1400));
            second.push_back(owned.back().get());
        }
        std::uint32_t words[] = {7, 8};
        const std::int32_t ackNumber = 4;
        UdtPacket control;
        control.Pack(UdtPacketType::Ack, &ackNumber, words, sizeof(words));
        control.SetDestinationId(77);

        ReceiveSlots slots(c.slots, c.capacity);
        // The first runs meet a receiver that has seen none; the later ones
        // one that has laid its packets out for them.
        const std::vector<sockaddr_in6> destinations(first.size(), AsDestination(to));
        ASSERT_EQ(sender.SendBatch(first.data(), destinations.data(), static_cast<int>(first.size())),
            static_cast<int>(first.size()));
        const std::vector<Arrived> expectedFirst = AsSent(first);
        const std::vector<Arrived> arrivedFirst = ReceivePackets(receiver, slots, expectedFirst.size(), from);
        ASSERT_EQ(arrivedFirst.size(), expectedFirst.size());
        for (std::size_t i = 0; i < expectedFirst.size(); ++i)
            EXPECT_EQ(arrivedFirst[i], expectedFirst[i]) << "first runs, position " << i;

        const int raw = ::socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_EQ(::sendto(raw, "short", 5, 0, AsSockaddr(to), sizeof(to)), 5);
        ::close(raw);
        ASSERT_EQ(sender.SendTo(AsSockaddr(to), control), 24);
        ASSERT_EQ(sender.SendBatch(second.data(), destinations.data(), static_cast<int>(second.size())),
            static_cast<int>(second.size()));
        // The control packet's words in host order, as they were sent.
        std::vector<Arrived> expected = {
            {control.GetSequenceNumber(), std::string(reinterpret_cast<const char*>(words), sizeof(words))}};
        for (const Arrived& packet : AsSent(second))
            expected.push_back(packet);
        const std::vector<Arrived> arrived = ReceivePackets(receiver, slots, expected.size(), from);
        ASSERT_EQ(arrived.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(arrived[i], expected[i]) << "later runs, position " << i;
    }
}

// A unit smaller than the segments of a run holds none of them; the short
// datagram behind them still arrives.
TEST(UdpChannelCoalescingTest, DatagramsLargerThanTheUnitsAreNotReceived)
{
    if (!KernelCoalesces())
        GTEST_SKIP() << "this kernel does not coalesce received datagrams";
    UdpChannel receiver;
    receiver.Open(nullptr);
    const sockaddr_in to = Loopback(ntohs(LocalAddress(receiver).sin_port));
    UdpChannel sender;
    sender.Open(nullptr);
    FullBatch batch(20, to);
    ASSERT_EQ(batch.SendThrough(sender), 20);
    auto last = DataPacket(20, 500);
    ASSERT_EQ(sender.SendTo(AsSockaddr(to), *last), 16 + 500);

    ReceiveSlots slots(64, 1000);
    const std::vector<Arrived> arrived = ReceivePackets(receiver, slots, 1, LocalAddress(sender));
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0], AsSent({last.get()})[0]);
}
