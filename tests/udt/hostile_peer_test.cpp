// A scripted peer on a plain UDP socket sends hand-built handshakes and
// control packets to a listener; the transport must refuse what is wrong
// and go on serving everyone else.

#include "tests/udt/udt_test_support.h"
#include "udt/udt.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using UdtTest::Loopback;

constexpr std::uint32_t handshakeType = 0;
constexpr std::uint32_t ackType = 2;
constexpr std::uint32_t lossType = 3;
constexpr std::uint32_t dropType = 7;

struct Handshake {
    std::int32_t version = 4;
    std::int32_t socketType = 1;
    std::int32_t initialSequence = 1000;
    std::int32_t mss = 1500;
    std::int32_t flowWindow = 8192;
    std::int32_t requestType = 1;
    std::int32_t socketId = 4242;
    std::int32_t cookie = 0;

    std::vector<std::uint32_t> Words() const
    {
        return {static_cast<std::uint32_t>(version), static_cast<std::uint32_t>(socketType),
            static_cast<std::uint32_t>(initialSequence), static_cast<std::uint32_t>(mss),
            static_cast<std::uint32_t>(flowWindow), static_cast<std::uint32_t>(requestType),
            static_cast<std::uint32_t>(socketId), static_cast<std::uint32_t>(cookie), 0, 0, 0, 0};
    }
};

// A raw UDP endpoint that speaks the wire format by hand.
class ScriptedPeer {
public:
    explicit ScriptedPeer(int targetPort) : target_(Loopback(targetPort))
    {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in local = Loopback(0);
        ::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof(local));
    }
    ~ScriptedPeer() { ::close(socket_); }

    void SendBytes(const std::vector<char>& bytes)
    {
        ::sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&target_),
            sizeof(target_));
    }

    void SendControl(std::uint32_t type, std::uint32_t info, std::int32_t destination,
        const std::vector<std::uint32_t>& words)
    {
        std::vector<std::uint32_t> packet = {0x80000000u | (type << 16), info, 0,
            static_cast<std::uint32_t>(destination)};
        packet.insert(packet.end(), words.begin(), words.end());
        std::vector<char> bytes(packet.size() * 4);
        for (std::size_t i = 0; i < packet.size(); ++i) {
            const std::uint32_t network = htonl(packet[i]);
            std::memcpy(&bytes[i * 4], &network, 4);
        }
        SendBytes(bytes);
    }

    void SendHandshake(const Handshake& handshake) { SendControl(handshakeType, 0, 0, handshake.Words()); }

    // The next handshake answer within the time, as host-order words of its
    // control information.
    std::optional<std::vector<std::int32_t>> ReceiveHandshake(int timeoutMs)
    {
        for (;;) {
            pollfd descriptor{socket_, POLLIN, 0};
            if (::poll(&descriptor, 1, timeoutMs) <= 0)
                return std::nullopt;
            char buffer[2048];
            const ssize_t got = ::recv(socket_, buffer, sizeof(buffer), 0);
            if (got < 16 + 48)
                continue;
            std::uint32_t first = 0;
            std::memcpy(&first, buffer, 4);
            if (ntohl(first) != 0x80000000u)
                continue; // not a handshake
            std::vector<std::int32_t> words(12);
            for (int i = 0; i < 12; ++i) {
                std::uint32_t word = 0;
                std::memcpy(&word, buffer + 16 + i * 4, 4);
                words[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(ntohl(word));
            }
            return words;
        }
    }

private:
    int socket_ = -1;
    sockaddr_in target_;
};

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
    peer.SendControl(ackType, 1, target, {isn, 0});
    peer.SendControl(ackType, 2, target, {isn, 0, 0});
    // Loss reports: a huge range before anything was sent, a range start
    // without its end, and nothing at all.
    peer.SendControl(lossType, 0, target, {0x80000000u | (isn - 1000000), isn - 1});
    peer.SendControl(lossType, 0, target, {0x80000000u | isn});
    peer.SendControl(lossType, 0, target, {});
    // Drop requests over the whole sequence space, reversed, and too short.
    peer.SendControl(dropType, 5, target, {0, 0x7FFFFFFFu});
    peer.SendControl(dropType, 5, target, {0x7FFFFFFFu, 0});
    peer.SendControl(dropType, 5, target, {});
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

} // namespace
