#pragma once

// A peer on a plain UDP socket that speaks the transport's wire format by
// hand: it sends hand-built handshakes, data and control packets, and reads
// what the transport sends back, so tests can play either end of a
// connection exactly as they need.

#include "tests/udt/udt_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/optional.hpp>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace UdtTest {

constexpr std::uint32_t HandshakeType = 0;
constexpr std::uint32_t KeepAliveType = 1;
constexpr std::uint32_t AckType = 2;
constexpr std::uint32_t LossType = 3;
constexpr std::uint32_t AckOfAckType = 6;
constexpr std::uint32_t DropType = 7;
constexpr std::uint32_t RangeBit = 0x80000000u;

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

    static Handshake FromWords(const std::vector<std::uint32_t>& words)
    {
        Handshake h;
        if (words.size() < 8)
            throw std::runtime_error("handshake of " + std::to_string(words.size()) + " words");
        h.version = static_cast<std::int32_t>(words[0]);
        h.socketType = static_cast<std::int32_t>(words[1]);
        h.initialSequence = static_cast<std::int32_t>(words[2]);
        h.mss = static_cast<std::int32_t>(words[3]);
        h.flowWindow = static_cast<std::int32_t>(words[4]);
        h.requestType = static_cast<std::int32_t>(words[5]);
        h.socketId = static_cast<std::int32_t>(words[6]);
        h.cookie = static_cast<std::int32_t>(words[7]);
        return h;
    }
};

// One datagram as received: the header in host order and, for a control
// packet, its words in host order; for a data packet, its payload bytes.
struct WirePacket {
    std::uint32_t header[4] = {};
    std::vector<std::uint32_t> words;
    std::string data;
    std::size_t payloadBytes = 0;

    bool IsControl() const { return (header[0] & 0x80000000u) != 0; }
    std::uint32_t Type() const { return (header[0] >> 16) & 0x7FFFu; }
    bool IsControlOfType(std::uint32_t type) const { return IsControl() && Type() == type; }
    std::int32_t Sequence() const { return static_cast<std::int32_t>(header[0]); }
};

class ScriptedPeer {
public:
    // Bound to an address of the loopback net (any 127.x.y.z); it talks to
    // the target until an answer to another sender is asked for.
    explicit ScriptedPeer(int targetPort, const char* ownAddress = "127.0.0.1") : target_(Loopback(targetPort))
    {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local = Loopback(0);
        ::inet_pton(AF_INET, ownAddress, &local.sin_addr);
        if (::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0)
            throw std::runtime_error(std::string("cannot bind the scripted peer to ") + ownAddress);
        socklen_t length = sizeof(local);
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
        port_ = ntohs(local.sin_port);
        address_ = local;
    }
    ~ScriptedPeer() { ::close(socket_); }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    int Port() const { return port_; }
    const sockaddr_in& Address() const { return address_; }
    // From now on the packets go to whoever sent the last one received.
    void AnswerLastSender() { target_ = lastSender_; }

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

    void SendHandshake(const Handshake& handshake, std::int32_t destination = 0)
    {
        SendControl(HandshakeType, 0, destination, handshake.Words());
    }

    // A data packet of the sequence number with payload bytes of 'd'.
    void SendData(std::int32_t sequence, std::int32_t destination, std::size_t payloadBytes = 100)
    {
        std::vector<char> bytes(16 + payloadBytes, 'd');
        const std::uint32_t header[4] = {htonl(static_cast<std::uint32_t>(sequence) & 0x7FFFFFFFu),
            htonl(0xC0000000u), 0, htonl(static_cast<std::uint32_t>(destination))};
        std::memcpy(bytes.data(), header, sizeof(header));
        SendBytes(bytes);
    }

    // Connects to the listener it targets as a client does: asks for a
    // cookie, then sends the request again with it. The listener's answer
    // (its sixth word the accepted socket's id), or none.
    boost::optional<std::vector<std::int32_t>> Connect(Handshake request, int timeoutMs)
    {
        SendHandshake(request);
        const auto cookie = ReceiveHandshake(timeoutMs);
        if (!cookie)
            return boost::none;
        request.cookie = (*cookie)[7];
        request.requestType = -1;
        SendHandshake(request);
        return ReceiveHandshake(timeoutMs);
    }

    // The first packet within the time that the filter accepts; the others
    // are dropped.
    boost::optional<WirePacket> Receive(int timeoutMs, const std::function<bool(const WirePacket&)>& accept)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() < 0)
                return boost::none;
            pollfd descriptor{socket_, POLLIN, 0};
            const int ready = ::poll(&descriptor, 1, static_cast<int>(left.count()));
            // A signal (a harness's time-out alarm) is no answer: wait on
            // for the time that is left.
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return boost::none;
            char buffer[2048];
            sockaddr_in from{};
            socklen_t length = sizeof(from);
            const ssize_t got =
                ::recvfrom(socket_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (got < 16)
                continue;
            lastSender_ = from;
            WirePacket packet;
            for (int i = 0; i < 4; ++i) {
                std::uint32_t word = 0;
                std::memcpy(&word, buffer + i * 4, 4);
                packet.header[i] = ntohl(word);
            }
            packet.payloadBytes = static_cast<std::size_t>(got) - 16;
            if (packet.IsControl()) {
                for (std::size_t at = 16; at + 4 <= static_cast<std::size_t>(got); at += 4) {
                    std::uint32_t word = 0;
                    std::memcpy(&word, buffer + at, 4);
                    packet.words.push_back(ntohl(word));
                }
            } else {
                packet.data.assign(buffer + 16, packet.payloadBytes);
            }
            if (accept(packet))
                return packet;
        }
    }

    boost::optional<WirePacket> ReceiveControl(std::uint32_t type, int timeoutMs)
    {
        return Receive(timeoutMs, [type](const WirePacket& p) { return p.IsControlOfType(type); });
    }

    // The next handshake answer within the time, as host-order words of its
    // control information.
    boost::optional<std::vector<std::int32_t>> ReceiveHandshake(int timeoutMs)
    {
        const auto packet = Receive(timeoutMs, [](const WirePacket& p) {
            return p.IsControlOfType(HandshakeType) && p.words.size() >= 12;
        });
        if (!packet)
            return boost::none;
        return std::vector<std::int32_t>(packet->words.begin(), packet->words.begin() + 12);
    }

private:
    int socket_ = -1;
    int port_ = 0;
    sockaddr_in address_{};
    sockaddr_in target_;
    sockaddr_in lastSender_{};
};

} // namespace UdtTest
