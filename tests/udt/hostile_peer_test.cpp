// A scripted peer on a plain UDP socket sends hand-built handshakes and
// control packets to a listener; the transport must refuse what is wrong
// and go on serving everyone else.

#include "tests/udt/scripted_peer.h"
#include "udt/sequence.h"
#include "udt/udt.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using UdtTest::AckType;
using UdtTest::DropType;
using UdtTest::Handshake;
using UdtTest::KeepAliveType;
using UdtTest::Loopback;
using UdtTest::LossType;
using UdtTest::ScriptedPeer;

// Asks for a cookie; the cookie of the listener's answer.
std::int32_t GetCookie(ScriptedPeer& peer, const Handshake& request)
{
    peer.SendHandshake(request);
    const auto reply = peer.ReceiveHandshake(2000);
    EXPECT_TRUE(reply.has_value());
    return reply ? (*reply)[7] : 0;
}

int ListeningSocket(int* port)
{
    const int id = UDT::socket(AF_INET, 1, 0);
    const sockaddr_in address = Loopback(0);
    EXPECT_EQ(0, UDT::bind(id, reinterpret_cast<const sockaddr*>(&address), sizeof(address)));
    EXPECT_EQ(0, UDT::listen(id, 8));
    sockaddr_in local{};
    int length = sizeof(local);
    UDT::getsockname(id, reinterpret_cast<sockaddr*>(&local), &length);
    *port = ntohs(local.sin_port);
    return id;
}

// The memory the process holds, from /proc.
std::int64_t ResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    }
    return 0;
}

UDT::UdtSocketStatus WaitForState(int id, UDT::UdtSocketStatus wanted, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (UDT::socket_state(id) != wanted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return UDT::socket_state(id);
}

// A well-behaved client still gets through and moves data.
void ExpectListenerServes(int listener, int port)
{
    auto accepted = std::async(std::launch::async, [&] { return UDT::accept(listener, nullptr, nullptr); });
    const int client = UDT::socket(AF_INET, 1, 0);
    const sockaddr_in address = Loopback(port);
    ASSERT_EQ(0, UDT::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address)))
        << UDT::last_error_text();
    const int server = accepted.get();
    ASSERT_GE(server, 0);
    std::string data(256 << 10, 'x');
    int sent = 0;
    ASSERT_TRUE(UDT::send(client, data.data(), static_cast<int>(data.size()), &sent));
    std::string got;
    char buffer[65536];
    while (got.size() < static_cast<std::size_t>(sent)) {
        int received = 0;
        ASSERT_TRUE(UDT::recv(server, buffer, sizeof(buffer), &received));
        got.append(buffer, static_cast<std::size_t>(received));
    }
    EXPECT_EQ(data.substr(0, got.size()), got);
    UDT::close(client);
    UDT::close(server);
}

TEST(HostilePeer, HandshakesWithWrongValuesAreRefused)
{
    int port = 0;
    const int listener = ListeningSocket(&port);
    ScriptedPeer peer(port);

    Handshake request;
    const std::int32_t cookie = GetCookie(peer, request);

    Handshake wrongCookie = request;
    wrongCookie.requestType = -1;
    wrongCookie.cookie = cookie + 1;
    peer.SendHandshake(wrongCookie);
    EXPECT_FALSE(peer.ReceiveHandshake(300).has_value()) << "a wrong cookie gets no answer";

    struct Case {
        const char* what;
        std::int32_t mss;
        std::int32_t flowWindow;
        std::int32_t version;
    };
    const Case refused[] = {
        {"MSS below 76", 50, 8192, 4},
        {"zero flow window", 1500, 0, 4},
        {"flow window above 2^24", 1500, (1 << 24) + 1, 4},
        {"wrong version", 1500, 8192, 3},
    };
    for (const Case& test : refused) {
        Handshake bad = request;
        bad.requestType = -1;
        bad.cookie = cookie;
        bad.mss = test.mss;
        bad.flowWindow = test.flowWindow;
        bad.version = test.version;
        bad.socketId = request.socketId + 1;
        peer.SendHandshake(bad);
        const auto answer = peer.ReceiveHandshake(2000);
        ASSERT_TRUE(answer.has_value()) << test.what;
        EXPECT_EQ(1002, (*answer)[5]) << test.what;
    }
    ExpectListenerServes(listener, port);
    UDT::close(listener);
}

TEST(HostilePeer, HostileControlPacketsHarmNobodyElse)
{
    int port = 0;
    const int listener = ListeningSocket(&port);
    ScriptedPeer peer(port);

    Handshake request;
    request.cookie = GetCookie(peer, request);
    request.requestType = -1;
    peer.SendHandshake(request);
    const auto response = peer.ReceiveHandshake(2000);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(-1, (*response)[5]);
    const std::int32_t target = (*response)[6];
    const int accepted = UDT::accept(listener, nullptr, nullptr);
    EXPECT_EQ(target, accepted);

    const std::uint32_t isn = static_cast<std::uint32_t>(request.initialSequence);
    // Short ACKs, of neither form.
    peer.SendControl(AckType, 1, target, {isn, 0});
    peer.SendControl(AckType, 2, target, {isn, 0, 0});
    // Loss reports: a huge range before anything was sent, a range start
    // without its end, and nothing at all.
    peer.SendControl(LossType, 0, target, {0x80000000u | (isn - 1000000), isn - 1});
    peer.SendControl(LossType, 0, target, {0x80000000u | isn});
    peer.SendControl(LossType, 0, target, {});
    // Drop requests over the whole sequence space, reversed, and too short.
    peer.SendControl(DropType, 5, target, {0, 0x7FFFFFFFu});
    peer.SendControl(DropType, 5, target, {0x7FFFFFFFu, 0});
    peer.SendControl(DropType, 5, target, {});
    // Garbage: short datagrams, unknown types, random bytes, data far ahead.
    peer.SendBytes({1, 2, 3});
    peer.SendBytes(std::vector<char>(15, '\x80'));
    peer.SendControl(0x1234, 0, target, {1, 2, 3});
    std::mt19937 random(3);
    for (int i = 0; i < 200; ++i) {
        std::vector<char> bytes(16 + random() % 200);
        for (auto& byte : bytes)
            byte = static_cast<char>(random());
        peer.SendBytes(bytes);
    }
    std::vector<char> farData(16 + 100, 'd');
    const std::uint32_t far = htonl(isn + 100000);
    const std::uint32_t destination = htonl(static_cast<std::uint32_t>(target));
    std::memcpy(farData.data(), &far, 4);
    std::memcpy(farData.data() + 12, &destination, 4);
    peer.SendBytes(farData);

    ExpectListenerServes(listener, port);
    UDT::close(accepted);
    UDT::close(listener);
}

TEST(HostilePeer, AHugeFlowWindowCostsTheListenerNoMoreThanItsOwnWindow)
{
    int port = 0;
    const int listener = ListeningSocket(&port);
    ScriptedPeer peer(port);
    const std::int64_t before = ResidentBytes();

    Handshake request;
    request.flowWindow = 1 << 24; // the largest a handshake may carry
    request.cookie = GetCookie(peer, request);
    request.requestType = -1;
    peer.SendHandshake(request);
    ASSERT_TRUE(peer.ReceiveHandshake(2000).has_value());
    const int accepted = UDT::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);

    // Believed in full, the window would have the send loss list commit
    // hundreds of megabytes for one datagram.
    EXPECT_LT(ResidentBytes() - before, std::int64_t{64} << 20);
    UDT::UdtPerformance performance;
    ASSERT_EQ(1, UDT::performance_counters(accepted, &performance, false));
    EXPECT_EQ(25600, performance.flowWindow) << "the listener's own flight limit";
    UDT::close(accepted);
    UDT::close(listener);
}

// The accepted socket of a scripted peer that completed the handshake with
// the initial sequence number.
int AcceptScripted(ScriptedPeer& peer, int listener, std::int32_t initialSequence)
{
    Handshake request;
    request.initialSequence = initialSequence;
    request.cookie = GetCookie(peer, request);
    request.requestType = -1;
    peer.SendHandshake(request);
    const auto response = peer.ReceiveHandshake(2000);
    EXPECT_TRUE(response.has_value());
    const int accepted = UDT::accept(listener, nullptr, nullptr);
    EXPECT_EQ(response ? (*response)[6] : -2, accepted);
    return accepted;
}

// The largest sequence number among the data packets that arrive within the time.
std::int32_t LastDataSequence(ScriptedPeer& peer, int timeoutMs)
{
    std::int32_t last = -1;
    while (const auto packet = peer.Receive(timeoutMs, [](const UdtTest::WirePacket& p) { return !p.IsControl(); })) {
        if (last < 0 || Udt::UdtSequence::Compare(packet->Sequence(), last) > 0)
            last = packet->Sequence();
        timeoutMs = 50;
    }
    return last;
}

// A peer that has completed the handshake reports losses whose ranges start
// or end about 2^30 numbers from what it was sent, where the wrapping
// comparison of sequence numbers gives answers that disagree with each
// other. Believed, such a range lists a billion numbers, and the port's send
// worker spins through them holding the schedule: every other connection on
// the port stalls. Each range is clipped to what was sent and not yet
// acknowledged, so these list nothing.
TEST(HostilePeer, FarLossRangesStallNoOtherConnectionOnThePort)
{
    namespace Seq = Udt::UdtSequence;
    constexpr std::int32_t quarter = 0x40000000; // 2^30
    const struct {
        const char* what;
        std::int32_t initialSequence;
        // The hostile range, from the first unacknowledged and the last sent number.
        std::function<std::pair<std::int32_t, std::int32_t>(std::int32_t, std::int32_t)> range;
    } cases[] = {
        {"ending 2^30 after the last sent", 1000,
            [](std::int32_t, std::int32_t last) { return std::make_pair(Seq::Increment(last, 5), last + quarter); }},
        {"starting 2^30 before the first unacknowledged", 0x60000000,
            [](std::int32_t first, std::int32_t) { return std::make_pair(first - quarter - 1, first - 10); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int port = 0;
        const int listener = ListeningSocket(&port);
        ScriptedPeer peer(port);
        const int hostile = AcceptScripted(peer, listener, c.initialSequence);
        ASSERT_GE(hostile, 0);

        // An honest connection on the same port, moving data from the port.
        auto accepted = std::async(std::launch::async, [&] { return UDT::accept(listener, nullptr, nullptr); });
        const int client = UDT::socket(AF_INET, 1, 0);
        const int timeoutMs = 5000;
        ASSERT_EQ(0, UDT::setsockopt(client, static_cast<int>(UDT::UdtOption::ReceiveTimeout), &timeoutMs,
                         sizeof(timeoutMs)));
        const sockaddr_in address = Loopback(port);
        ASSERT_EQ(0, UDT::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address)))
            << UDT::last_error_text();
        const int server = accepted.get();
        ASSERT_GE(server, 0);
        // Moves the bytes from the port to the client; false when a read
        // waited its whole time-out for nothing.
        const auto transfer = [&](std::size_t bytes) {
            auto sending = std::async(std::launch::async, [&] {
                const std::string data(bytes, 'h');
                for (std::size_t done = 0; done < bytes;) {
                    int sent = 0;
                    if (!UDT::send(server, data.data() + done, static_cast<int>(bytes - done), &sent) || sent <= 0)
                        return;
                    done += static_cast<std::size_t>(sent);
                }
            });
            std::size_t received = 0;
            char buffer[65536];
            int got = 0;
            while (received < bytes && UDT::recv(client, buffer, sizeof(buffer), &got) && got > 0)
                received += static_cast<std::size_t>(got);
            EXPECT_EQ(received, bytes) << "the honest connection stalled";
            return received == bytes;
        };
        ASSERT_TRUE(transfer(std::size_t{1} << 20));

        // The hostile connection sends a little (no ACK ever comes back), then
        // its peer reports an honest loss and the hostile range. Once the
        // honest loss is sent again, the list holds only what the hostile
        // range added.
        const std::string little(64 << 10, 'x');
        int sent = 0;
        ASSERT_TRUE(UDT::send(hostile, little.data(), static_cast<int>(little.size()), &sent));
        const std::int32_t lastSent = LastDataSequence(peer, 2000);
        ASSERT_GE(lastSent, 0);
        const auto [first, last] = c.range(c.initialSequence, lastSent);
        peer.SendControl(LossType, 0, hostile,
            {static_cast<std::uint32_t>(lastSent), UdtTest::RangeBit | static_cast<std::uint32_t>(first),
                static_cast<std::uint32_t>(last)});
        ASSERT_TRUE(peer.Receive(2000, [&](const UdtTest::WirePacket& p) {
            return !p.IsControl() && p.Sequence() == lastSent;
        }).has_value()) << "the honest loss is sent again";

        // The honest connection goes on moving data.
        EXPECT_TRUE(transfer(std::size_t{2} << 20));
        UDT::UdtPerformance performance;
        if (UDT::performance_counters(hostile, &performance, false) == 1) {
            EXPECT_LT(performance.sendLossesTotal, 1000) << "a believed range lists a billion numbers";
        }
        UDT::close(client);
        UDT::close(server);
        const UDT::UdtLinger noLinger{0, 0}; // what was sent is never acknowledged
        UDT::setsockopt(hostile, static_cast<int>(UDT::UdtOption::Linger), &noLinger, sizeof(noLinger));
        UDT::close(hostile);
        UDT::close(listener);
    }
}

// A client that connects without waiting meets a scripted listener whose
// answer carries a segment size below the smallest: the answer is refused,
// and a keep-alive that follows cannot establish the connection with it.
TEST(HostilePeer, AnUnsoundAnswerIsNeverTakenUpLater)
{
    const int client = UDT::socket(AF_INET, 1, 0);
    const bool off = false;
    ASSERT_EQ(0, UDT::setsockopt(client, static_cast<int>(UDT::UdtOption::ReceiveSynchronous), &off, sizeof(off)));
    const sockaddr_in local = Loopback(0);
    ASSERT_EQ(0, UDT::bind(client, reinterpret_cast<const sockaddr*>(&local), sizeof(local)));
    sockaddr_in bound{};
    int length = sizeof(bound);
    ASSERT_EQ(0, UDT::getsockname(client, reinterpret_cast<sockaddr*>(&bound), &length));
    ScriptedPeer listener(ntohs(bound.sin_port));
    ASSERT_EQ(0, UDT::connect(client, reinterpret_cast<const sockaddr*>(&listener.Address()),
        sizeof(listener.Address())));

    const auto request = listener.ReceiveHandshake(2000);
    ASSERT_TRUE(request.has_value());
    Handshake answer;
    answer.initialSequence = (*request)[2];
    answer.socketId = 4242;
    answer.cookie = 77;
    listener.SendHandshake(answer, client); // the cookie
    const auto withCookie = listener.Receive(2000, [](const UdtTest::WirePacket& p) {
        return p.IsControlOfType(UdtTest::HandshakeType) && p.words.size() >= 12
            && static_cast<std::int32_t>(p.words[5]) == -1;
    });
    ASSERT_TRUE(withCookie.has_value());
    EXPECT_EQ(77u, withCookie->words[7]);

    answer.requestType = -1;
    answer.mss = 50;
    listener.SendHandshake(answer, client);
    listener.SendControl(KeepAliveType, 0, client, {0});
    EXPECT_EQ(UDT::UdtSocketStatus::Connecting, WaitForState(client, UDT::UdtSocketStatus::Connected, 300));

    // The receive worker goes on: a sound answer still connects.
    answer.mss = 1500;
    listener.SendHandshake(answer, client);
    EXPECT_EQ(UDT::UdtSocketStatus::Connected, WaitForState(client, UDT::UdtSocketStatus::Connected, 2000));
    UDT::close(client);
}

} // namespace
