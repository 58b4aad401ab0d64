// A connection's timers and estimates against a scripted peer, on a
// transport clock that moves only when the test moves it: what the
// receiver reports again when losses stay missing, the round trip it
// measures from the peer's answers to its ACKs, how the sender starts from
// the peer's first measurements and what it makes of absurd ones, how long
// a broken socket stays for its owner, and what the writer may fill again
// while the send worker's batch is not out.

#include "tests/udt/scripted_peer.h"
#include "udt/ccc.h"
#include "udt/ccc_factory.h"
#include "udt/packet.h"
#include "udt/sequence.h"
#include "udt/socket_manager.h"
#include "udt/udt.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using UdtTest::AckType;
using UdtTest::Handshake;
using UdtTest::LocalAddress;
using UdtTest::LocalPort;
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
    ScriptedPeer peer(LocalPort(listener), FreshPeerAddress().c_str());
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

// An accepted connection with the smallest receive buffer, 32 packets, and
// a peer that sends it full-sized data packets.
class SmallReceiveBuffer : public ::testing::Test {
protected:
    static constexpr std::size_t fullPayload = 1500 - 28 - 16;

    void SetUp() override
    {
        const int bytes = 32 * (1500 - 28);
        ASSERT_EQ(0, UDT::setsockopt(listener_, static_cast<int>(UDT::UdtOption::ReceiveBuffer), &bytes,
                                     sizeof(bytes)));
        c_ = AcceptFrom(peer_, listener_);
        s_ = c_.first;
    }
    void TearDown() override
    {
        UDT::close(c_.accepted);
        UDT::close(listener_);
    }

    void SendData(std::uint32_t from, std::uint32_t to)
    {
        for (std::uint32_t i = from; i < to; ++i)
            peer_.SendData(static_cast<std::int32_t>(s_ + i), c_.id, fullPayload);
    }
    static bool IsFullAck(const WirePacket& p) { return p.IsControlOfType(AckType) && p.words.size() >= 4; }
    // The last full ACK of what has come, the timer's included: none when
    // there was none, or when a packet that fails came among them.
    boost::optional<WirePacket> LastFullAckOverTheTimer(
        const std::function<bool(const WirePacket&)>& fails = [](const WirePacket&) { return false; })
    {
        boost::optional<WirePacket> last;
        for (int wait = 0; wait < 2; ++wait) {
            while (auto next = peer_.Receive(quietMs, [&](const WirePacket& p) { return IsFullAck(p) || fails(p); })) {
                if (fails(*next))
                    return boost::none;
                last = next;
            }
            if (wait == 0)
                clock_.AdvanceMilliseconds(11);
        }
        return last;
    }
    // The 15th of 16 packets is half of the 31 free slots: acknowledged at
    // once, leaving 15 unread.
    void AcknowledgeFirstFifteen()
    {
        SendData(0, 16);
        const auto ack = peer_.Receive(answerMs, IsFullAck);
        ASSERT_TRUE(ack.has_value());
        ASSERT_EQ((ack->words[0] - s_) & 0x7FFFFFFFu, 15u);
        ASSERT_EQ(ack->words[3], 16u) << "15 of 32 slots unread, one always free";
    }
    // Reads count full packets' worth of data from the accepted socket.
    void ReadPackets(std::uint32_t count)
    {
        std::vector<char> buffer(fullPayload * count);
        for (std::size_t read = 0; read < buffer.size();) {
            int received = 0;
            ASSERT_TRUE(
                UDT::recv(c_.accepted, buffer.data() + read, static_cast<int>(buffer.size() - read), &received));
            read += static_cast<std::size_t>(received);
        }
    }

    StoppedClock clock_;
    const int listener_ = NewListener();
    ScriptedPeer peer_{LocalPort(listener_), FreshPeerAddress().c_str()};
    AcceptedConnection c_;
    std::uint32_t s_ = 0;
};

// Data is readable, and the window open again, only once acknowledged: a
// burst filling half the free buffer is acknowledged without waiting for
// the timer, as a message's short last packet is.
TEST_F(SmallReceiveBuffer, ABurstFillingHalfTheBufferIsAcknowledgedAtOnce)
{
    SendData(0, 8);
    EXPECT_FALSE(peer_.Receive(quietMs, IsFullAck).has_value()) << "a quarter of the buffer waits for the timer";

    SendData(8, 16);
    const auto ack = peer_.Receive(answerMs, IsFullAck);
    ASSERT_TRUE(ack.has_value()) << "half the buffer is acknowledged on the stopped clock";
    EXPECT_GE((ack->words[0] - s_) & 0x7FFFFFFFu, 15u);
    EXPECT_LT(ack->words[3], 32u) << "the window left is what is still unread";

    char buffer[fullPayload * 16];
    int received = 0;
    EXPECT_TRUE(UDT::recv(c_.accepted, buffer, sizeof(buffer), &received));
    EXPECT_GE(received, static_cast<int>(fullPayload) * 15);
}

// Half the window the last full ACK named is acknowledged at once once the
// reader has taken all before it: that is where the sender stops, however
// much more the buffer has free by then.
TEST_F(SmallReceiveBuffer, HalfTheWindowLastNamedIsAcknowledgedAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(AcknowledgeFirstFifteen());
    ReadPackets(15);
    SendData(16, 22); // 7 since that ACK, with the 16th
    EXPECT_FALSE(peer_.Receive(quietMs, IsFullAck).has_value()) << "less than half of the window of 16";
    SendData(22, 23);
    const auto ack = peer_.Receive(answerMs, IsFullAck);
    ASSERT_TRUE(ack.has_value()) << "half the window, though 31 slots are free";
    EXPECT_EQ((ack->words[0] - s_) & 0x7FFFFFFFu, 23u);
}

// While the reader has not taken what was acknowledged before, a burst is
// left to the timer: acknowledging it early would make nothing readable
// that the reader takes now, and would only name a smaller window. A sender
// that has sent all the window allows then sends nothing more to be
// acknowledged: once the reader has caught up, the receiver acknowledges
// the burst it held back without waiting for another packet or its timer.
TEST_F(SmallReceiveBuffer, ABurstHeldBackIsAcknowledgedOnceTheReaderCatchesUp)
{
    const std::uint32_t held = 15;
    ASSERT_NO_FATAL_FAILURE(AcknowledgeFirstFifteen());

    SendData(16, 31); // the whole window
    EXPECT_FALSE(peer_.Receive(quietMs, IsFullAck).has_value()) << "the first 15 are still unread";

    ReadPackets(held);
    auto ack = peer_.Receive(answerMs, IsFullAck);
    ASSERT_TRUE(ack.has_value()) << "acknowledged on the stopped clock, with nothing more arriving";
    EXPECT_EQ((ack->words[0] - s_) & 0x7FFFFFFFu, 31u);
    EXPECT_EQ(ack->words[3], 15u) << "16 unread again";
}

// A full buffer is advertised as a window of 2, and the sender stops there.
// Once the application has read the buffer empty the receiver says so, though
// the peer has confirmed that acknowledgement already: nothing else would
// tell the sender before its time-out.
TEST_F(SmallReceiveBuffer, AFullBufferReadEmptyIsAdvertisedAgainAtOnce)
{
    // More than the buffer holds; the last acknowledgement closes the window.
    // The reader takes nothing, so after the first half the rest waits for
    // the timer.
    SendData(0, 40);
    boost::optional<WirePacket> ack = LastFullAckOverTheTimer();
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(ack->words[3], 2u) << "the full buffer's window";
    const std::uint32_t next = ack->words[0];
    const std::uint32_t held = (next - s_) & 0x7FFFFFFFu;
    EXPECT_GE(held, 30u);
    clock_.AdvanceMilliseconds(1);
    peer_.SendControl(UdtTest::AckOfAckType, ack->header[1], c_.id, {});

    ReadPackets(held);
    const auto fullAckOfNext = [next](const WirePacket& p) { return IsFullAck(p) && p.words[0] == next; };
    clock_.AdvanceMilliseconds(11); // the next acknowledgement is due
    ack = peer_.Receive(answerMs, fullAckOfNext);
    ASSERT_TRUE(ack.has_value()) << "the window the read opened is advertised";
    EXPECT_GE(ack->words[3], 30u);

    // Once told, it is not told again.
    clock_.AdvanceMilliseconds(1);
    peer_.SendControl(UdtTest::AckOfAckType, ack->header[1], c_.id, {});
    clock_.AdvanceMilliseconds(11);
    EXPECT_FALSE(peer_.Receive(quietMs, fullAckOfNext).has_value());
}

// A full buffer still names a window of 2, and each ACK of what that let in
// names 2 more while the reader stays away. Those packets are kept: dropped,
// each round would come back as a loss report, a resend and a cut in the
// sender's rate, though nothing was lost on the way. The window named stays
// what the buffer's own slots leave free.
TEST_F(SmallReceiveBuffer, WhatTheFullBuffersWindowLetsInIsKept)
{
    SendData(0, 31); // every slot but the one kept free
    const auto ack = LastFullAckOverTheTimer();
    ASSERT_TRUE(ack.has_value());
    ASSERT_EQ((ack->words[0] - s_) & 0x7FFFFFFFu, 31u);
    ASSERT_EQ(ack->words[3], 2u);

    const auto isLossReport = [](const WirePacket& p) { return p.IsControlOfType(LossType); };
    std::uint32_t sent = 31;
    for (int round = 0; round < 8; ++round) {
        SendData(sent, sent + 2);
        sent += 2;
        const auto last = LastFullAckOverTheTimer(isLossReport);
        ASSERT_TRUE(last.has_value()) << "no ACK, or a loss reported, in round " << round;
        EXPECT_EQ((last->words[0] - s_) & 0x7FFFFFFFu, sent) << "round " << round;
        EXPECT_EQ(last->words[3], 2u) << "round " << round;
        clock_.AdvanceMilliseconds(1);
        peer_.SendControl(UdtTest::AckOfAckType, last->header[1], c_.id, {});
    }
    ReadPackets(sent);
}

// The receiver's round-trip estimate as its full ACKs carry it (RTT and
// variance, microseconds), and the smoothing that each sample goes through.
struct RoundTrip {
    std::int64_t rtt = 100000; // the start values, before any sample
    std::int64_t variance = 50000;

    void Apply(std::int64_t sample)
    {
        variance = (variance * 3 + std::abs(sample - rtt)) / 4;
        rtt = (rtt * 7 + sample) / 8;
    }
};

// A peer that sends short data packets, each acknowledged at once, and
// answers each full ACK with an ACK-of-ACK. Every answer that names an ACK
// the receiver still holds is one round-trip sample, from the moment the
// ACK left to the moment its answer arrived, never less than 1 us.
TEST(ConnectionRoundTrip, EveryAckOfAckIsOneSample)
{
    StoppedClock clock;
    const int listener = NewListener();
    ScriptedPeer peer(LocalPort(listener), FreshPeerAddress().c_str());
    const AcceptedConnection c = AcceptFrom(peer, listener);
    std::uint32_t next = c.first;
    // The next data packet, and the receiver's full ACK of it.
    const auto acknowledged = [&]() -> boost::optional<WirePacket> {
        peer.SendData(static_cast<std::int32_t>(next), c.id);
        next = (next + 1) & 0x7FFFFFFFu;
        return peer.Receive(answerMs, [next](const WirePacket& p) {
            return p.IsControlOfType(AckType) && p.words.size() >= 4 && p.words[0] == next;
        });
    };
    RoundTrip expected;

    // On the stopped clock an answer arrives at the moment its ACK left, as
    // one from a peer on the same host arrives within the microsecond: by
    // the arrival stamp even a little before the receiver is done sending.
    // Each is a sample of 1 us.
    constexpr int immediate = 24;
    auto ack = acknowledged();
    for (int i = 0; i < immediate && ack; ++i) {
        EXPECT_EQ(ack->words[1], static_cast<std::uint32_t>(expected.rtt)) << "after " << i << " samples";
        EXPECT_EQ(ack->words[2], static_cast<std::uint32_t>(expected.variance)) << "after " << i << " samples";
        peer.SendControl(UdtTest::AckOfAckType, ack->header[1], c.id, {});
        expected.Apply(1);
        ack = acknowledged();
    }
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(ack->words[1], static_cast<std::uint32_t>(expected.rtt)) << "after " << immediate << " samples";
    EXPECT_EQ(ack->words[2], static_cast<std::uint32_t>(expected.variance)) << "after " << immediate << " samples";

    // Answers 20 ms of the clock after their ACKs: each sample is those
    // 20 ms, less at most the real time the receiver took to read the
    // answer, which passed on the stopped clock's mapping of the arrival
    // stamps. The estimate stays between the formula's results for the
    // smallest and the largest samples.
    constexpr std::int64_t delayUs = 20000;
    RoundTrip low = expected;
    RoundTrip high = expected;
    for (int i = 0; i < 8; ++i) {
        clock.AdvanceMicroseconds(delayUs);
        const auto sent = std::chrono::steady_clock::now();
        peer.SendControl(UdtTest::AckOfAckType, ack->header[1], c.id, {});
        ack = acknowledged();
        ASSERT_TRUE(ack.has_value());
        const auto readUs = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - sent).count();
        low.Apply(std::max<std::int64_t>(delayUs - readUs - 1, 1));
        high.Apply(delayUs);
        EXPECT_GE(ack->words[1], static_cast<std::uint32_t>(low.rtt)) << "after " << i + 1 << " later answers";
        EXPECT_LE(ack->words[1], static_cast<std::uint32_t>(high.rtt)) << "after " << i + 1 << " later answers";
    }

    // An answer to an ACK the receiver no longer holds is no sample.
    const std::uint32_t measured = ack->words[1];
    peer.SendControl(UdtTest::AckOfAckType, ack->header[1] - 1, c.id, {});
    ack = acknowledged();
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(ack->words[1], measured);

    UDT::close(c.accepted);
    UDT::close(listener);
}

// ---- The sender's side: a client connected to the peer as its listener ----

struct ConnectedClient {
    int id = -1;
    std::int32_t peerId = 555;  // the id the peer gave itself
    std::uint32_t first = 0;    // the client's initial sequence number
};

// The peer answers the client's handshake as a listener would, as its
// socket of the id. A client given a local address binds to it first: one
// bound to another client's address shares that client's port, and so its
// send worker. prepare, when given, sets the client's options first.
ConnectedClient ConnectTo(ScriptedPeer& peer, std::int32_t peerId = 555, const sockaddr_in* local = nullptr,
    const std::function<void(int)>& prepare = nullptr)
{
    ConnectedClient c;
    c.peerId = peerId;
    c.id = UDT::socket(AF_INET, 1, 0);
    const UDT::UdtLinger noLinger{0, 0};
    UDT::setsockopt(c.id, static_cast<int>(UDT::UdtOption::Linger), &noLinger, sizeof(noLinger));
    if (prepare)
        prepare(c.id);
    if (local != nullptr) {
        EXPECT_EQ(0, UDT::bind(c.id, reinterpret_cast<const sockaddr*>(local), sizeof(*local)))
            << UDT::last_error_text();
    }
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

// The sender's period, once it has become the expected one or after a
// while; the control packets before take the receive worker a moment.
double PeriodOnceAt(const ConnectedClient& c, double expected)
{
    for (int i = 0; i < answerMs / 10 && Counters(c).sendingPeriod != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Counters(c).sendingPeriod;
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
    EXPECT_EQ(PeriodOnceAt(client_, 125.0), 125.0);
    EXPECT_DOUBLE_EQ(Counters(client_).bandwidth, 1456 * 50000 * 8 / 1e6);
}

// The first window, in slow start: 16 packets, or 15 when the 16th is a
// probe, which waits for room for its partner.
std::uint32_t FirstWindow(std::uint32_t first)
{
    return ((first + 15) & 15) == 0 ? 15 : 16;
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

// Waits until the client's counter has reached the count, or a while.
void WaitForCount(const ConnectedClient& c, std::int32_t UDT::UdtPerformance::*counter, std::int32_t count)
{
    for (int i = 0; i < answerMs / 10 && Counters(c).*counter < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(Counters(c).*counter, count);
}

// Whether a data packet numbered from 'from' on comes while the clock
// moves on a millisecond at a time.
bool NewDataComes(ScriptedPeer& peer, StoppedClock& clock, std::uint32_t from)
{
    const auto isNew = [from](const WirePacket& p) {
        return !p.IsControl() && Udt::UdtSequence::Compare(p.Sequence(), static_cast<std::int32_t>(from)) >= 0;
    };
    for (int round = 0; round < answerMs / 10; ++round) {
        clock.AdvanceMilliseconds(1);
        if (peer.Receive(10, isNew))
            return true;
    }
    return false;
}

// A peer's full ACKs whose fields that feed the rate control (the peer's
// round trip and its variance, its free buffer, its arrival speed and the
// link's bandwidth) carry the largest or the most negative value a word
// holds, one field at a time and all at once, in slow start and after it.
// The rate control takes each within the range its arithmetic holds: the
// largest speed and round trip together made a window of some 10^11
// packets, which as a 32-bit count was undefined, and in practice negative,
// so the sender never sent again. Then an honest ACK of everything sent:
// the sender goes on with new data.
TEST(HostileAcknowledgements, TheLargestAndMostNegativeFieldsLeaveTheSenderGoingOn)
{
    const char* const names[] = {"round trip", "round-trip variance", "free buffer", "arrival speed", "bandwidth"};
    struct Case {
        std::string what;
        std::vector<std::size_t> fields; // control words 1 to 5
        std::uint32_t value;
    };
    std::vector<Case> cases;
    for (const std::uint32_t value : {0x7FFFFFFFu, 0x80000000u}) {
        const std::string extreme = value == 0x7FFFFFFFu ? "largest " : "most negative ";
        for (std::size_t field = 1; field <= 5; ++field)
            cases.push_back({extreme + names[field - 1], {field}, value});
        cases.push_back({extreme + "everything", {1, 2, 3, 4, 5}, value});
    }
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        StoppedClock clock;
        ScriptedPeer peer{0, FreshPeerAddress().c_str()};
        const ConnectedClient c = ConnectTo(peer);
        ASSERT_GE(c.id, 0);
        const std::uint32_t firstWindow = FirstWindow(c.first);
        ReceiveData(peer, clock, c, static_cast<int>(firstWindow));
        const auto sequence = [&](std::uint32_t offset) { return (c.first + offset) & 0x7FFFFFFFu; };

        // Each ACK acknowledges one packet more, a rate-control step later.
        std::int32_t acks = 0;
        const auto hostileAck = [&](std::uint32_t acked) {
            std::vector<std::uint32_t> words = {sequence(acked), 50000, 1000, 8192, 8000, 50000};
            for (const std::size_t field : test.fields)
                words[field] = test.value;
            clock.AdvanceMilliseconds(10);
            peer.SendControl(AckType, static_cast<std::uint32_t>(++acks), c.id, words);
            WaitForCount(c, &UDT::UdtPerformance::acksReceivedTotal, acks);
        };
        hostileAck(1);
        // A loss report of a number already acknowledged lists nothing, but
        // ends slow start.
        peer.SendControl(LossType, 0, c.id, {c.first});
        WaitForCount(c, &UDT::UdtPerformance::lossReportsReceivedTotal, 1);
        hostileAck(2);
        hostileAck(3);
        EXPECT_GE(Counters(c).congestionWindow, 16);

        // What the sender sent meanwhile, acknowledged in full by an honest
        // ACK; then more data from the application, which must go out.
        std::uint32_t sent = sequence(firstWindow - 1);
        for (const std::uint32_t number : DataArriving(peer, quietMs)) {
            if (Udt::UdtSequence::Compare(static_cast<std::int32_t>(number), static_cast<std::int32_t>(sent)) > 0)
                sent = number;
        }
        const std::string more(64 << 10, 'y');
        int taken = 0;
        ASSERT_TRUE(UDT::send(c.id, more.data(), static_cast<int>(more.size()), &taken));
        const std::uint32_t next = (sent + 1) & 0x7FFFFFFFu;
        clock.AdvanceMilliseconds(10);
        peer.SendControl(AckType, static_cast<std::uint32_t>(++acks), c.id, {next, 50000, 1000, 8192, 8000, 50000});
        EXPECT_TRUE(NewDataComes(peer, clock, next)) << "the sender stopped";
        UDT::close(c.id);
    }
}

// A client that has sent the peer its first window, in slow start, with
// more data waiting; next is the first number it has not sent.
class AfterTheFirstWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        c = ConnectTo(peer);
        ASSERT_GE(c.id, 0);
        const std::uint32_t firstWindow = FirstWindow(c.first);
        ReceiveData(peer, clock, c, static_cast<int>(firstWindow));
        next = (c.first + firstWindow) & 0x7FFFFFFFu;
    }
    void TearDown() override
    {
        if (c.id >= 0)
            UDT::close(c.id);
    }

    StoppedClock clock;
    ScriptedPeer peer{0, FreshPeerAddress().c_str()};
    ConnectedClient c;
    std::uint32_t next = 0;
};

TEST_F(AfterTheFirstWindow, AProbePairLeavesTogetherWhenTheWindowHasRoomForItsFirstPacketOnly)
{
    // The next probe (a number that is a multiple of 16) past the first
    // window, and a flow window that ends just at it.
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
}

// A receiver whose buffer was full advertises the room its reader made with
// an acknowledgement of nothing new: the sender, stopped at the closed
// window, goes on at once rather than at its time-out.
TEST_F(AfterTheFirstWindow, ARepeatedAcknowledgementThatOpensTheWindowLetsTheSenderGoOn)
{
    clock.AdvanceMilliseconds(10);
    peer.SendControl(AckType, 1, c.id, {next, 50000, 1000, 2});
    EXPECT_LE(DataArriving(peer, 300).size(), 2u) << "the closed window's 2 packets";

    peer.SendControl(AckType, 2, c.id, {next, 50000, 1000, 1000});
    clock.AdvanceMilliseconds(1);
    EXPECT_GE(DataArriving(peer, 300).size(), 8u) << "the sender waits for its time-out";
}

// ---- Pacing, step by step of the stopped clock ----

bool IsData(const WirePacket& p)
{
    return !p.IsControl();
}

// After the packets a step is expected to bring, nothing more may come
// within this: shorter than quietMs, as it follows every step. A packet it
// misses shows up in a later step, where it is not due.
constexpr int stepQuietMs = 30;

// Clients on one port, so that one send worker paces them all, at the
// period that the peer's first reports set. The reports come before the
// clock has moved, and the rate control steps at most once every 10 ms of
// it; after them only light ACKs come, which it never sees. So the period
// stays exactly as set, and the packets are due at whole periods from the
// first paced one.
class ConnectionPacing : public ::testing::Test {
protected:
    struct Sender {
        ConnectedClient client;
        std::uint32_t next = 0;       // the next new number it sends
        std::uint32_t firstStamp = 0; // the timestamp of its first paced packet
    };

    void TearDown() override
    {
        for (const Sender& s : senders_)
            UDT::close(s.client.id);
    }

    // Connects the clients, lets each send its first window in slow start
    // and ends slow start at the arrival speed (packets a second), then
    // acknowledges everything: each sends its next packet at once, and the
    // ones after it a period apart.
    void Start(int clients, std::uint32_t speed)
    {
        periodUs_ = 1000000 / speed;
        for (int i = 0; i < clients; ++i) {
            const sockaddr_in shared = i > 0 ? LocalAddress(senders_[0].client.id) : sockaddr_in{};
            Sender s;
            s.client = ConnectTo(peer_, 555 + i, i > 0 ? &shared : nullptr);
            ASSERT_GE(s.client.id, 0);
            if (i > 0) {
                ASSERT_EQ(LocalPort(s.client.id), LocalPort(senders_[0].client.id));
            }
            senders_.push_back(s);
        }
        static const std::string data(128 << 10, 'x');
        std::uint32_t firstWindows = 0;
        for (Sender& s : senders_) {
            int sent = 0;
            ASSERT_TRUE(UDT::send(s.client.id, data.data(), static_cast<int>(data.size()), &sent));
            firstWindows += FirstWindow(s.client.first);
            s.next = (s.client.first + FirstWindow(s.client.first)) & 0x7FFFFFFFu;
        }
        // The first windows are unpaced: they leave on the clock as it stands.
        for (std::uint32_t seen = 0; seen < firstWindows; ++seen)
            ASSERT_TRUE(peer_.Receive(answerMs, IsData)) << "only " << seen << " packets of the first windows came";

        // An ACK of the first packet with the arrival speed and a flow
        // window of 2, which leaves no room, and a loss report of a number
        // already acknowledged, which lists nothing: slow start ends at the
        // period, with nothing to send.
        for (const Sender& s : senders_) {
            const std::uint32_t first = s.client.first;
            peer_.SendControl(AckType, 1, s.client.id, {(first + 1) & 0x7FFFFFFFu, 50000, 1000, 2, speed, speed});
            peer_.SendControl(LossType, 0, s.client.id, {first});
        }
        for (const Sender& s : senders_)
            ASSERT_EQ(PeriodOnceAt(s.client, static_cast<double>(periodUs_)), static_cast<double>(periodUs_));
        for (const Sender& s : senders_)
            peer_.SendControl(AckType, 2, s.client.id, {s.next, 50000, 1000, 8192});
    }

    // Moves the clock on and expects from each sender the packets of its
    // next slots of one period each: one packet a slot, or a probe (a
    // number that is a multiple of 16) with its partner next to it on the
    // wire. Each carries the time its slot was due as its timestamp.
    void ExpectStep(std::int64_t advanceUs, int slots)
    {
        clock_.AdvanceMicroseconds(advanceUs);
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::int64_t> due; // (peer id, number): slot
        for (Sender& s : senders_) {
            for (std::int64_t slot = slot_; slot < slot_ + slots; ++slot) {
                const bool probe = (s.next & 15) == 0;
                for (int packet = 0; packet < (probe ? 2 : 1); ++packet) {
                    due[{static_cast<std::uint32_t>(s.client.peerId), s.next}] = slot;
                    s.next = (s.next + 1) & 0x7FFFFFFFu;
                }
            }
        }
        slot_ += slots;

        std::vector<WirePacket> got;
        while (got.size() < due.size()) {
            const auto p = peer_.Receive(answerMs, IsData);
            ASSERT_TRUE(p) << "only " << got.size() << " of " << due.size() << " packets due by slot " << slot_ - 1;
            got.push_back(*p);
        }
        for (std::size_t i = 0; i < got.size(); ++i) {
            const WirePacket& p = got[i];
            const auto number = static_cast<std::uint32_t>(p.Sequence());
            const auto slot = due.find({p.header[3], number});
            ASSERT_NE(slot, due.end()) << "packet " << number << " to peer " << p.header[3] << " is not due by slot "
                                       << slot_ - 1;
            if ((number & 15) == 0) {
                EXPECT_TRUE(i + 1 < got.size() && got[i + 1].header[3] == p.header[3]
                    && static_cast<std::uint32_t>(got[i + 1].Sequence()) == ((number + 1) & 0x7FFFFFFFu))
                    << "probe " << number << " is not followed by its partner";
            }
            Sender& s = SenderTo(p.header[3]);
            if (slot->second == 0)
                s.firstStamp = p.header[2];
            EXPECT_EQ(p.header[2] - s.firstStamp, static_cast<std::uint32_t>(slot->second * periodUs_))
                << "the timestamp of packet " << number << ", due in slot " << slot->second;
            due.erase(slot);
        }
        EXPECT_TRUE(DataArriving(peer_, stepQuietMs).empty()) << "more packets by slot " << slot_ - 1;
        // A light ACK of all: the window stays open.
        for (const Sender& s : senders_)
            peer_.SendControl(AckType, 0, s.client.id, {s.next});
    }

    Sender& SenderTo(std::uint32_t peerId)
    {
        return *std::find_if(senders_.begin(), senders_.end(),
            [peerId](const Sender& s) { return static_cast<std::uint32_t>(s.client.peerId) == peerId; });
    }

    StoppedClock clock_;
    ScriptedPeer peer_{0, FreshPeerAddress().c_str()};
    std::vector<Sender> senders_;
    std::int64_t periodUs_ = 0;
    std::int64_t slot_ = 0; // the slots that steps have brought so far
};

// At a period of 4 ms, each step of the clock by a period brings one packet
// of each connection, and a probe with its partner: packed into one batch,
// the two leave with nothing between them. The two connections are due at
// the same instants, so a partner left for the worker's next look at the
// schedule would follow the other connection's packet instead; on one
// connection alone it would still leave in the same step.
TEST_F(ConnectionPacing, AProbeLeavesWithItsPartnerAtALongPeriodBeforeAnotherConnectionDueWithIt)
{
    ASSERT_NO_FATAL_FAILURE(Start(2, 250));
    // 18 periods: each connection passes a probe and goes on after it.
    for (int step = 0; step < 18 && !HasFailure(); ++step)
        ExpectStep(step == 0 ? 0 : periodUs_, 1);
}

// At a period of 50 us, the packets due within the send worker's 200 us
// window leave together, five periods' worth to a step of the clock; each
// carries the time it was due as its timestamp, not the time it left.
TEST_F(ConnectionPacing, PacketsReleasedTogetherCarryTheTimesTheyWereDue)
{
    ASSERT_NO_FATAL_FAILURE(Start(1, 20000));
    for (int step = 0; step < 5 && !HasFailure(); ++step)
        ExpectStep(step == 0 ? 0 : 5 * periodUs_, 5);
}

// ---- A broken socket and its owner's close ----

// Who holds a broken socket's id when the collector makes its pass.
enum class Holder { Application, Accept, Nobody };

// A broken socket whose owner still holds its id, the one the application
// connected or the one accept handed it, stays in the table through the
// collector's pass, broken, and the owner's close finds it and succeeds
// (retired by the pass, it left the close nothing to find: -1 and no error
// code). One that still waits in its listener's queue is nobody's: the pass
// retires it, and accept never hands it out. An ACK of data never sent
// breaks each, with nothing left readable for the collector to wait for,
// as in the handshake harness's input of a rendezvous connect answered by a
// handshake, a data packet and an ACK.
TEST(BrokenSocket, StaysForItsOwnersCloseThroughTheCollectorsPass)
{
    const std::pair<const char*, Holder> cases[] = {
        {"connected by the application", Holder::Application},
        {"handed out by accept", Holder::Accept},
        {"waiting in the listener's queue", Holder::Nobody},
    };
    for (const auto& [what, holder] : cases) {
        SCOPED_TRACE(what);
        int listener = -1;
        std::unique_ptr<ScriptedPeer> peer;
        std::int32_t id = -1;
        std::uint32_t first = 0; // the socket's first data sequence number
        if (holder == Holder::Application) {
            peer = std::make_unique<ScriptedPeer>(0, FreshPeerAddress().c_str());
            const ConnectedClient c = ConnectTo(*peer);
            id = c.id;
            first = c.first;
        } else {
            listener = NewListener();
            peer = std::make_unique<ScriptedPeer>(LocalPort(listener), FreshPeerAddress().c_str());
            if (holder == Holder::Accept) {
                const AcceptedConnection c = AcceptFrom(*peer, listener);
                id = c.accepted;
                first = c.first;
            } else {
                const Handshake request;
                const auto response = peer->Connect(request, answerMs);
                ASSERT_TRUE(response.has_value());
                id = (*response)[6];
                first = static_cast<std::uint32_t>(request.initialSequence);
            }
        }
        ASSERT_GT(id, 0);

        peer->SendControl(AckType, 1, id, {(first + 1000) & 0x7FFFFFFFu, 50000, 1000, 8192});
        for (int i = 0; i < answerMs / 10 && UDT::socket_state(id) != UDT::UdtSocketStatus::Broken; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(UDT::UdtSocketStatus::Broken, UDT::socket_state(id));
        // One pass of the collector's, now.
        Udt::UdtSocketManager::Instance().WaitForCollector(std::chrono::milliseconds(0));

        if (holder == Holder::Nobody) {
            EXPECT_EQ(UDT::UdtSocketStatus::Closed, UDT::socket_state(id)) << "retired by the pass";
            const bool waits = false;
            ASSERT_EQ(0, UDT::setsockopt(listener, static_cast<int>(UDT::UdtOption::ReceiveSynchronous), &waits,
                             sizeof(waits)));
            EXPECT_EQ(-1, UDT::accept(listener, nullptr, nullptr));
            EXPECT_EQ(6002, UDT::last_error_code()) << "nothing to accept";
        } else {
            EXPECT_EQ(UDT::UdtSocketStatus::Broken, UDT::socket_state(id)) << "kept for its owner";
            EXPECT_EQ(0, UDT::close(id)) << UDT::last_error_text();
            EXPECT_EQ(UDT::UdtSocketStatus::Closed, UDT::socket_state(id));
        }
        if (listener >= 0)
            UDT::close(listener);
    }
}

// ---- Blocks an ACK frees while the batch naming them is not out ----

// Holds the send worker inside its packing of one packet, once the packet
// has its payload: it and the packets packed before it in the batch wait,
// not sent, until the test lets go. The rate control is called under its
// own lock, which the receive worker does not take before an ACK has
// released the blocks it names.
class SendWorkerGate {
public:
    void HoldAt(std::int32_t sequence)
    {
        std::lock_guard<std::mutex> guard(lock_);
        sequence_ = sequence;
        held_ = false;
        released_ = false;
    }
    void Packing(std::int32_t sequence)
    {
        std::unique_lock<std::mutex> guard(lock_);
        if (sequence != sequence_)
            return;
        sequence_ = -1;
        held_ = true;
        changed_.notify_all();
        changed_.wait(guard, [this] { return released_; });
    }
    bool AwaitHeld()
    {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(answerMs), [this] { return held_; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(lock_);
        sequence_ = -1;
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::int32_t sequence_ = -1;
    bool held_ = false;
    bool released_ = false;
};

SendWorkerGate& TheSendWorkerGate()
{
    static SendWorkerGate gate;
    return gate;
}

// Everything due goes at once (a period of 1 us). The window closes to 4
// packets at an ACK and opens wide at a loss report, so that the packets a
// report has resent and new ones leave in one batch; the gate may hold it.
class GatedControl : public Udt::CCC {
public:
    void Init() override
    {
        packetSendPeriod_ = 1;
        congestionWindow_ = 1000;
    }
    void OnAck(std::int32_t) override { congestionWindow_ = 4; }
    void OnLoss(const std::int32_t*, std::int32_t) override { congestionWindow_ = 1000; }
    void OnPacketSent(const Udt::UdtPacket& packet) override { TheSendWorkerGate().Packing(packet.GetSequenceNumber()); }
};

constexpr std::size_t blockBytes = 1456; // the payload of the default segment

// count blocks, each its tag and its index over and over.
std::string TaggedBlocks(char tag, int count)
{
    std::string bytes;
    for (int i = 0; i < count; ++i)
        for (std::size_t at = 0; at < blockBytes; at += 2)
            bytes.append({tag, static_cast<char>(i)});
    return bytes;
}

std::int32_t Unacknowledged(const ConnectedClient& c)
{
    std::int32_t blocks = -1;
    int length = sizeof(blocks);
    UDT::getsockopt(c.id, static_cast<int>(UDT::UdtOption::SendData), &blocks, &length);
    return blocks;
}

bool UnacknowledgedBecomes(const ConnectedClient& c, std::int32_t blocks)
{
    for (int i = 0; i < answerMs / 10 && Unacknowledged(c) != blocks; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Unacknowledged(c) == blocks;
}

// The send worker has packed a batch: a retransmission of packet 22 that
// the peer's loss report asked for, and new packets 24 to 26, and is held
// before it sends it. Meanwhile an ACK through packet 26 arrives (the
// original of 22 came after all; 24 to 26 the peer acknowledges ahead of
// the wire), and the application at once writes a message into the blocks
// the ACK freed, the blocks of 22, 24 and 25 among them. Each packet of the
// batch must still leave with the bytes it was packed with. New data leaves
// straight from its block: had the writer filled the blocks before the
// batch was out, 24 and 25 would carry the new message's bytes under their
// old numbers (and ThreadSanitizer would see the writer's copy race the
// send's read); a retransmission carries its own copy.
//
// The receive worker takes the rate control's lock after the loss report;
// should the held worker have it first, the ACK waits, the batch goes
// before its blocks are freed, and the test tries again.
TEST(HeldBatch, BlocksAnAckFreesAreFilledAgainOnlyOnceTheBatchNamingThemIsOut)
{
    const std::string first = TaggedBlocks('A', 24);
    const std::string second = TaggedBlocks('B', 8);
    const std::string refill = TaggedBlocks('C', 26);
    // What each packet, counted from the client's first, was packed with.
    const auto packed = [&](std::uint32_t offset) {
        return offset < 24 ? first.substr(offset * blockBytes, blockBytes)
                           : second.substr((offset - 24) * blockBytes, blockBytes);
    };
    bool reached = false;
    for (int attempt = 0; attempt < 3 && !reached && !HasFailure(); ++attempt) {
        StoppedClock clock;
        ScriptedPeer peer{0, FreshPeerAddress().c_str()};
        Udt::CCCFactory<GatedControl> factory;
        const ConnectedClient c = ConnectTo(peer, 555, nullptr, [&factory](int id) {
            ASSERT_EQ(0, UDT::setsockopt(id, static_cast<int>(UDT::UdtOption::CongestionControl), &factory,
                             sizeof(factory)));
        });
        ASSERT_GE(c.id, 0);
        SendWorkerGate& gate = TheSendWorkerGate();
        struct LetGo {
            SendWorkerGate& gate;
            ~LetGo() { gate.Release(); }
        } letGo{gate};
        const auto sequence = [&](std::uint32_t offset) { return (c.first + offset) & 0x7FFFFFFFu; };
        int sent = 0;

        // 24 packets out; the peer acknowledges 20 of them, which closes the
        // window on the next message.
        ASSERT_TRUE(UDT::send(c.id, first.data(), static_cast<int>(first.size()), &sent));
        for (int seen = 0; seen < 24; ++seen)
            ASSERT_TRUE(peer.Receive(answerMs, IsData)) << "only " << seen << " packets came";
        peer.SendControl(AckType, 1, c.id, {sequence(20), 50000, 1000, 8192});
        ASSERT_TRUE(UnacknowledgedBecomes(c, 4));
        WaitForCount(c, &UDT::UdtPerformance::acksReceivedTotal, 1); // and the window closed
        ASSERT_EQ(4, Counters(c).congestionWindow);
        ASSERT_TRUE(UDT::send(c.id, second.data(), static_cast<int>(second.size()), &sent));

        gate.HoldAt(static_cast<std::int32_t>(sequence(26)));
        peer.SendControl(LossType, 0, c.id, {sequence(22)});
        ASSERT_TRUE(gate.AwaitHeld()) << "the batch after the loss report was not packed";
        peer.SendControl(AckType, 2, c.id, {sequence(27), 50000, 1000, 8192});
        if (!UnacknowledgedBecomes(c, 5)) {
            gate.Release();
            UDT::close(c.id);
            continue;
        }
        reached = true;
        auto writing = std::async(std::launch::async,
            [&] { return UDT::send(c.id, refill.data(), static_cast<int>(refill.size()), &sent); });
        // Time for a writer that does not wait for the batch to fill the blocks.
        writing.wait_for(std::chrono::milliseconds(300));
        gate.Release();

        std::map<std::uint32_t, std::uint32_t> checked = {
            {sequence(22), 22}, {sequence(24), 24}, {sequence(25), 25}, {sequence(26), 26}};
        while (!checked.empty()) {
            const auto p = peer.Receive(answerMs, [&](const WirePacket& w) {
                return IsData(w) && checked.count(static_cast<std::uint32_t>(w.Sequence())) != 0;
            });
            ASSERT_TRUE(p) << checked.size() << " packets of the batch never came";
            const auto number = static_cast<std::uint32_t>(p->Sequence());
            const std::uint32_t offset = checked[number];
            EXPECT_TRUE(p->data == packed(offset))
                << "packet " << offset << " left with the bytes of block " << static_cast<int>(p->data[1])
                << " of message " << p->data[0];
            checked.erase(number);
        }
        EXPECT_TRUE(writing.get()) << UDT::last_error_text();
        UDT::close(c.id);
    }
    EXPECT_TRUE(reached) << "the receive worker never took the ACK in while the batch was held";
}

} // namespace
