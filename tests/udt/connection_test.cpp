// A connection's timers and estimates against a scripted peer, on a
// transport clock that moves only when the test moves it: what the
// receiver reports again when losses stay missing, and how the sender
// starts from the peer's first measurements.

#include "tests/udt/scripted_peer.h"
#include "udt/udt.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <vector>

namespace {

using UdtTest::AckType;
using UdtTest::Handshake;
using UdtTest::Loopback;
using UdtTest::LossType;
using UdtTest::RangeBit;
using UdtTest::ScriptedPeer;
using UdtTest::StoppedClock;
using UdtTest::WirePacket;

// An address of the loopback net that no connection of this process has
// used, so that no estimate cached for a peer applies to the next one.
std::string FreshPeerAddress()
{
    static int used = 0;
    ++used;
    return "127.77." + std::to_string(used / 250) + "." + std::to_string(used % 250 + 1);
}

// How long the transport's workers get, in real time, to act on a packet or
// on a move of the clock.
constexpr int answerMs = 2000;
constexpr int quietMs = 150;

std::vector<std::uint32_t> Words(std::initializer_list<std::uint32_t> words)
{
    return words;
}

// ---- The receiver's side: a listener's accepted socket, fed by the peer ----

struct AcceptedConnection {
    int listener = -1;
    int accepted = -1;
    std::int32_t id = 0;       // the accepted socket's id, as the peer addresses it
    std::uint32_t first = 0;   // the peer's initial sequence number
};

AcceptedConnection AcceptFrom(ScriptedPeer& peer, int listener)
{
    AcceptedConnection c;
    c.listener = listener;
    const Handshake request;
    const auto response = peer.Connect(request, answerMs);
    EXPECT_TRUE(response.has_value());
    c.id = response ? (*response)[6] : 0;
    c.accepted = UDT::accept(listener, nullptr, nullptr);
    EXPECT_EQ(c.id, c.accepted);
    c.first = static_cast<std::uint32_t>(request.initialSequence);
    return c;
}

int ListenerPort(int listener)
{
    sockaddr_in local{};
    int length = sizeof(local);
    UDT::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

int NewListener()
{
    const int id = UDT::socket(AF_INET, 1, 0);
    const sockaddr_in address = Loopback(0);
    EXPECT_EQ(0, UDT::bind(id, reinterpret_cast<const sockaddr*>(&address), sizeof(address)));
    EXPECT_EQ(0, UDT::listen(id, 4));
    return id;
}

// Waits for the receiver's ACK that names the sequence number as the next
// it expects: it has then taken in every packet the peer sent before. The
// ACK is due once the clock has moved past the arrival, so the clock moves
// on a millisecond at a time meanwhile.
void ExpectAcknowledgedUpTo(ScriptedPeer& peer, StoppedClock& clock, std::uint32_t next)
{
    const auto acknowledges = [next](const WirePacket& p) {
        return p.IsControlOfType(AckType) && !p.words.empty() && p.words[0] == next;
    };
    for (int round = 0; round < answerMs / 10; ++round) {
        clock.AdvanceMilliseconds(1);
        if (peer.Receive(10, acknowledges))
            return;
    }
    ADD_FAILURE() << "no acknowledgement up to " << next;
}

TEST(ConnectionTimers, LossesStillMissingAreReportedAgainOnceTheirAnswerIsOverdue)
{
    StoppedClock clock;
    const int listener = NewListener();
    ScriptedPeer peer(ListenerPort(listener), FreshPeerAddress().c_str());
    const AcceptedConnection c = AcceptFrom(peer, listener);
    const std::uint32_t s = c.first;

    // Two gaps: s + 1 alone, and s + 3 to s + 5. Each is reported at once.
    peer.SendData(static_cast<std::int32_t>(s), c.id);
    peer.SendData(static_cast<std::int32_t>(s + 2), c.id);
    auto report = peer.ReceiveControl(LossType, answerMs);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->words, Words({s + 1}));
    peer.SendData(static_cast<std::int32_t>(s + 6), c.id);
    report = peer.ReceiveControl(LossType, answerMs);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->words, Words({(s + 3) | RangeBit, s + 5}));

    // Until a round trip and four of its deviations have passed (100 ms and
    // 4 x 50 ms before any is measured), nothing is asked for again.
    clock.AdvanceMilliseconds(290);
    EXPECT_FALSE(peer.ReceiveControl(LossType, quietMs).has_value());
    clock.AdvanceMilliseconds(20);
    report = peer.ReceiveControl(LossType, answerMs);
    ASSERT_TRUE(report.has_value()) << "the overdue losses are reported again";
    EXPECT_EQ(report->words, Words({s + 1, (s + 3) | RangeBit, s + 5}));

    // What arrives is no longer asked for; the rest is, one interval on.
    peer.SendData(static_cast<std::int32_t>(s + 1), c.id);
    peer.SendData(static_cast<std::int32_t>(s + 4), c.id);
    ExpectAcknowledgedUpTo(peer, clock, s + 3);
    clock.AdvanceMilliseconds(200);
    EXPECT_FALSE(peer.ReceiveControl(LossType, quietMs).has_value());
    clock.AdvanceMilliseconds(120);
    report = peer.ReceiveControl(LossType, answerMs);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->words, Words({s + 3, s + 5}));

    peer.SendData(static_cast<std::int32_t>(s + 3), c.id);
    peer.SendData(static_cast<std::int32_t>(s + 5), c.id);
    ExpectAcknowledgedUpTo(peer, clock, s + 7);
    clock.AdvanceMilliseconds(400);
    EXPECT_FALSE(peer.ReceiveControl(LossType, quietMs).has_value()) << "nothing is missing any more";

    UDT::close(c.accepted);
    UDT::close(listener);
}

// Data is readable, and the window open again, only once acknowledged: a
// burst filling half the free buffer is acknowledged without waiting for
// the timer, as a message's short last packet is.
TEST(ConnectionTimers, ABurstFillingHalfTheBufferIsAcknowledgedAtOnce)
{
    StoppedClock clock;
    const int listener = NewListener();
    const int bytes = 32 * (1500 - 28); // the smallest buffer: 32 packets
    ASSERT_EQ(0, UDT::setsockopt(listener, static_cast<int>(UDT::UdtOption::ReceiveBuffer), &bytes, sizeof(bytes)));
    ScriptedPeer peer(ListenerPort(listener), FreshPeerAddress().c_str());
    const AcceptedConnection c = AcceptFrom(peer, listener);
    const std::uint32_t s = c.first;
    constexpr std::size_t fullPayload = 1500 - 28 - 16;
    const auto fullAck = [](const WirePacket& p) { return p.IsControlOfType(AckType) && p.words.size() >= 4; };

    for (std::uint32_t i = 0; i < 8; ++i)
        peer.SendData(static_cast<std::int32_t>(s + i), c.id, fullPayload);
    EXPECT_FALSE(peer.Receive(quietMs, fullAck).has_value()) << "a quarter of the buffer waits for the timer";

    for (std::uint32_t i = 8; i < 16; ++i)
        peer.SendData(static_cast<std::int32_t>(s + i), c.id, fullPayload);
    const auto ack = peer.Receive(answerMs, fullAck);
    ASSERT_TRUE(ack.has_value()) << "half the buffer is acknowledged on the stopped clock";
    EXPECT_GE((ack->words[0] - s) & 0x7FFFFFFFu, 15u);
    EXPECT_LT(ack->words[3], 32u) << "the window left is what is still unread";

    char buffer[fullPayload * 16];
    int received = 0;
    EXPECT_TRUE(UDT::recv(c.accepted, buffer, sizeof(buffer), &received));
    EXPECT_GE(received, static_cast<int>(fullPayload) * 15);
    UDT::close(c.accepted);
    UDT::close(listener);
}

// ---- The sender's side: a client connected to the peer as its listener ----

struct ConnectedClient {
    int id = -1;
    std::int32_t peerId = 555;  // the id the peer gave itself
    std::uint32_t first = 0;    // the client's initial sequence number
};

// The peer answers the client's handshake as a listener would.
ConnectedClient ConnectTo(ScriptedPeer& peer)
{
    ConnectedClient c;
    c.id = UDT::socket(AF_INET, 1, 0);
    const UDT::UdtLinger noLinger{0, 0};
    UDT::setsockopt(c.id, static_cast<int>(UDT::UdtOption::Linger), &noLinger, sizeof(noLinger));
    const int id = c.id;
    auto connected = std::async(std::launch::async, [id, &peer] {
        const sockaddr_in& target = peer.Address();
        return UDT::connect(id, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
    });
    // A failed exchange closes the socket, which ends the connect: its
    // deadline never comes on the stopped clock.
    const auto fail = [&] {
        ADD_FAILURE() << "the handshake did not complete";
        UDT::close(c.id);
        connected.wait();
        c.id = -1;
        return c;
    };
    auto request = peer.ReceiveHandshake(answerMs);
    if (!request)
        return fail();
    peer.AnswerLastSender();
    const std::vector<std::uint32_t> words(request->begin(), request->end());
    Handshake answer = Handshake::FromWords(words);
    answer.cookie = 777;
    peer.SendHandshake(answer, answer.socketId);
    request = peer.ReceiveHandshake(answerMs);
    if (!request)
        return fail();
    Handshake response = Handshake::FromWords(std::vector<std::uint32_t>(request->begin(), request->end()));
    const std::int32_t clientId = response.socketId;
    c.first = static_cast<std::uint32_t>(response.initialSequence);
    response.requestType = -1;
    response.socketId = c.peerId;
    peer.SendHandshake(response, clientId);
    EXPECT_EQ(0, connected.get()) << UDT::last_error_text();
    return c;
}

// Lets the client send and waits until the peer has seen the given count
// of its data packets. The sender paces by the clock, so the clock moves on
// a millisecond at a time meanwhile.
void ReceiveData(ScriptedPeer& peer, StoppedClock& clock, const ConnectedClient& c, int packets)
{
    static const std::string data(64 << 10, 'x');
    int sent = 0;
    ASSERT_TRUE(UDT::send(c.id, data.data(), static_cast<int>(data.size()), &sent));
    for (int seen = 0, round = 0; seen < packets; ++round) {
        ASSERT_LT(round, answerMs / 10) << "only " << seen << " data packets came";
        clock.AdvanceMilliseconds(1);
        while (peer.Receive(10, [](const WirePacket& p) { return !p.IsControl(); }))
            ++seen;
    }
}

UDT::UdtPerformance Counters(const ConnectedClient& c)
{
    UDT::UdtPerformance performance;
    EXPECT_EQ(1, UDT::performance_counters(c.id, &performance, false));
    return performance;
}

// A client connected to the peer that has sent the peer its first packets.
class ConnectionEstimates : public ::testing::Test {
protected:
    void SetUp() override
    {
        client_ = ConnectTo(peer_);
        ASSERT_GE(client_.id, 0);
        ReceiveData(peer_, clock_, client_, 4);
    }
    void TearDown() override
    {
        if (client_.id >= 0)
            UDT::close(client_.id);
    }

    // The sender's period, once it has become the expected one or after a
    // while; the control packets before take the receive worker a moment.
    double PeriodOnceAt(double expected)
    {
        for (int i = 0; i < answerMs / 10 && Counters(client_).sendingPeriod != expected; ++i)
            peer_.Receive(10, [](const WirePacket&) { return false; });
        return Counters(client_).sendingPeriod;
    }

    // The sender's period once it has taken the peer's loss report in.
    double PeriodAfterTheLossReport()
    {
        for (int i = 0; i < answerMs / 10 && Counters(client_).lossReportsReceivedTotal < 1; ++i)
            peer_.Receive(10, [](const WirePacket&) { return false; });
        EXPECT_EQ(Counters(client_).lossReportsReceivedTotal, 1);
        return Counters(client_).sendingPeriod;
    }

    StoppedClock clock_;
    ScriptedPeer peer_{0, FreshPeerAddress().c_str()};
    ConnectedClient client_;
};

TEST_F(ConnectionEstimates, ALossBeforeAnyRateReportIsNotPacedFromAStartValue)
{
    peer_.SendControl(LossType, 0, client_.id, {client_.first + 1});
    // No arrival rate is known yet: slow start ends unpaced, at the window
    // over (100 ms + 10 ms), the round trip assumed before any is measured,
    // rounded up to 1 us by the decrease. The start value of the arrival
    // rate (16 packets a second) would have set 62500 us.
    EXPECT_EQ(PeriodAfterTheLossReport(), 1.0);
}

TEST_F(ConnectionEstimates, ThePeersFirstReportsAreTakenAsTheyAre)
{
    // A full ACK of two packets with an arrival speed of 8000 and a
    // bandwidth of 50000 packets per second, then a loss.
    peer_.SendControl(AckType, 1, client_.id, {client_.first + 2, 50000, 1000, 8000, 8000, 50000});
    peer_.SendControl(LossType, 0, client_.id, {client_.first + 3});
    // Slow start ends at the reported speed: 1000000 / 8000 us. Averaged
    // with the start value 16, the first report would count an eighth and
    // set 986 us.
    EXPECT_EQ(PeriodOnceAt(125.0), 125.0);
    EXPECT_DOUBLE_EQ(Counters(client_).bandwidth, 1456 * 50000 * 8 / 1e6);
}

// The data packets that come within the time, by sequence number.
std::set<std::uint32_t> DataArriving(ScriptedPeer& peer, int withinMs)
{
    std::set<std::uint32_t> seen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(withinMs);
    while (std::chrono::steady_clock::now() < until) {
        if (auto p = peer.Receive(10, [](const WirePacket& w) { return !w.IsControl(); }))
            seen.insert(static_cast<std::uint32_t>(p->Sequence()));
    }
    return seen;
}

TEST(ConnectionProbes, AProbePairLeavesTogetherWhenTheWindowHasRoomForItsFirstPacketOnly)
{
    StoppedClock clock;
    ScriptedPeer peer{0, FreshPeerAddress().c_str()};
    ConnectedClient c = ConnectTo(peer);
    ASSERT_GE(c.id, 0);
    // The first window, in slow start: 16 packets, or 15 when the 16th is a
    // probe, which waits for room for its partner.
    const std::uint32_t firstWindow = ((c.first + 15) & 15) == 0 ? 15 : 16;
    ReceiveData(peer, clock, c, static_cast<int>(firstWindow));
    // The next probe (a number that is a multiple of 16) past the first
    // window, and a flow window that ends just at it.
    const std::uint32_t next = (c.first + firstWindow) & 0x7FFFFFFFu;
    std::uint32_t probe = (next + 15) & ~15u & 0x7FFFFFFFu;
    if (probe - next + 1 < 2)
        probe = (probe + 16) & 0x7FFFFFFFu; // the peer's window is at least 2
    const std::uint32_t window = probe - next + 1;
    const auto probesComeWithTheirPartners = [&](const std::set<std::uint32_t>& seen) {
        for (std::uint32_t s : seen) {
            if ((s & 15) == 0) {
                EXPECT_TRUE(seen.count((s + 1) & 0x7FFFFFFFu)) << "probe " << s << " left without its partner";
            }
        }
    };

    clock.AdvanceMilliseconds(10); // a rate-control step: the window grows past the flow window
    peer.SendControl(AckType, 1, c.id, {next, 50000, 1000, window});
    const std::set<std::uint32_t> first = DataArriving(peer, 300);
    probesComeWithTheirPartners(first);
    EXPECT_TRUE(first.count(probe - 1)) << "the packets before the probe go";

    // One packet more of room: the pair goes, together.
    peer.SendControl(AckType, 2, c.id, {(next + 1) & 0x7FFFFFFFu, 50000, 1000, window});
    std::set<std::uint32_t> all = DataArriving(peer, 300);
    all.insert(first.begin(), first.end());
    probesComeWithTheirPartners(all);
    EXPECT_TRUE(all.count(probe) && all.count(probe + 1));
    UDT::close(c.id);
}

} // namespace
