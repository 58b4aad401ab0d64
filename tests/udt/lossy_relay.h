#pragma once

// A UDP forwarder on loopback that stands between a transport client and
// its server and mistreats their datagrams: it drops, delays, duplicates and
// (through the random delays) reorders them, from a fixed seed, and can go
// silent altogether. The client connects to Port(); the relay forwards to
// the server's port and sends the answers back to whoever wrote last.

#include "tests/udt/udt_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <queue>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace TestSupport {

struct RelayFaults {
    double drop = 0;        // probability a datagram is lost
    double duplicate = 0;   // probability it is delivered twice
    double delay = 0;       // probability it is held back 0..maxDelayUs, which reorders it
    int maxDelayUs = 0;
};

class LossyRelay {
public:
    LossyRelay(int serverPort, RelayFaults faults, std::uint32_t seed)
        : faults_(faults), random_(seed)
    {
        clientSide_ = OpenSocket(0);
        serverSide_ = OpenSocket(0);
        // Stamped from the start: the kernel turns its stamping on a moment
        // after the first socket asks for it, and a datagram that came
        // before is stamped only when it is read.
        const int on = 1;
        ::setsockopt(clientSide_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
        server_ = UdtTest::Loopback(serverPort);
        sockaddr_in local{};
        socklen_t length = sizeof(local);
        ::getsockname(clientSide_, reinterpret_cast<sockaddr*>(&local), &length);
        port_ = ntohs(local.sin_port);
        thread_ = std::thread([this] { Run(); });
    }

    ~LossyRelay()
    {
        stop_ = true;
        thread_.join();
        ::close(clientSide_);
        ::close(serverSide_);
    }

    LossyRelay(const LossyRelay&) = delete;
    LossyRelay& operator=(const LossyRelay&) = delete;

    int Port() const { return port_; }
    // From now on every datagram in both directions is lost.
    void GoSilent() { silent_ = true; }
    std::int64_t Dropped() const { return dropped_; }
    std::int64_t Forwarded() const { return forwarded_; }

    // A datagram from the client as it reached the relay: the kernel's time
    // of arrival (the system clock, so only differences count, and free of
    // the relay thread's own delays), its size and its header words in host
    // order.
    struct Datagram {
        std::chrono::nanoseconds arrived{0};
        std::size_t size = 0;
        std::uint32_t words[4] = {};
    };
    // From now on the client's datagrams are noted, before any fault.
    void StartRecording() { recording_ = true; }
    std::vector<Datagram> ClientDatagrams() const
    {
        std::lock_guard<std::mutex> lock(recordLock_);
        return recorded_;
    }

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::uint64_t order;
        bool toServer;
        std::vector<char> bytes;
        bool operator>(const Pending& other) const
        {
            return due != other.due ? due > other.due : order > other.order;
        }
    };

    static int OpenSocket(int port)
    {
        const int descriptor = ::socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in address = UdtTest::Loopback(port);
        if (descriptor < 0 || ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            throw std::runtime_error("The relay cannot open its UDP socket.");
        const int size = 4 << 20;
        ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        ::setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
        return descriptor;
    }

    void Admit(bool toServer, const char* bytes, std::size_t length)
    {
        if (silent_ || chance_(random_) < faults_.drop) {
            ++dropped_;
            return;
        }
        const int copies = chance_(random_) < faults_.duplicate ? 2 : 1;
        for (int i = 0; i < copies; ++i) {
            const int delay = faults_.maxDelayUs > 0 && chance_(random_) < faults_.delay
                ? static_cast<int>(random_() % static_cast<std::uint32_t>(faults_.maxDelayUs + 1))
                : 0;
            pending_.push(Pending{std::chrono::steady_clock::now() + std::chrono::microseconds(delay), order_++,
                toServer, std::vector<char>(bytes, bytes + length)});
        }
    }

    void Note(msghdr& message, const char* bytes, std::size_t length)
    {
        Datagram datagram;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
                timespec time{};
                std::memcpy(&time, CMSG_DATA(header), sizeof(time));
                datagram.arrived = std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
            }
        }
        datagram.size = length;
        for (std::size_t i = 0; i < 4 && (i + 1) * 4 <= length; ++i) {
            std::uint32_t word = 0;
            std::memcpy(&word, bytes + i * 4, 4);
            datagram.words[i] = ntohl(word);
        }
        std::lock_guard<std::mutex> lock(recordLock_);
        recorded_.push_back(datagram);
    }

    void Deliver()
    {
        const auto now = std::chrono::steady_clock::now();
        while (!pending_.empty() && pending_.top().due <= now) {
            const Pending& next = pending_.top();
            if (!silent_) {
                if (next.toServer)
                    ::sendto(serverSide_, next.bytes.data(), next.bytes.size(), 0,
                        reinterpret_cast<const sockaddr*>(&server_), sizeof(server_));
                else if (haveClient_)
                    ::sendto(clientSide_, next.bytes.data(), next.bytes.size(), 0,
                        reinterpret_cast<const sockaddr*>(&client_), sizeof(client_));
                ++forwarded_;
            }
            pending_.pop();
        }
    }

    void Run()
    {
        std::vector<char> buffer(65536);
        while (!stop_) {
            pollfd fds[2] = {{clientSide_, POLLIN, 0}, {serverSide_, POLLIN, 0}};
            int timeoutMs = 5;
            if (!pending_.empty()) {
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                    pending_.top().due - std::chrono::steady_clock::now());
                timeoutMs = static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(wait.count(), 5)));
            }
            ::poll(fds, 2, timeoutMs);
            if ((fds[0].revents & POLLIN) != 0) {
                sockaddr_in from{};
                iovec vector{buffer.data(), buffer.size()};
                alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
                msghdr message{};
                message.msg_name = &from;
                message.msg_namelen = sizeof(from);
                message.msg_iov = &vector;
                message.msg_iovlen = 1;
                message.msg_control = control;
                message.msg_controllen = sizeof(control);
                const ssize_t got = ::recvmsg(clientSide_, &message, 0);
                if (got > 0) {
                    client_ = from;
                    haveClient_ = true;
                    if (recording_)
                        Note(message, buffer.data(), static_cast<std::size_t>(got));
                    Admit(true, buffer.data(), static_cast<std::size_t>(got));
                }
            }
            if ((fds[1].revents & POLLIN) != 0) {
                const ssize_t got = ::recv(serverSide_, buffer.data(), buffer.size(), 0);
                if (got > 0)
                    Admit(false, buffer.data(), static_cast<std::size_t>(got));
            }
            Deliver();
        }
    }

    RelayFaults faults_;
    std::mt19937 random_;
    std::uniform_real_distribution<double> chance_{0.0, 1.0};
    int clientSide_ = -1;
    int serverSide_ = -1;
    sockaddr_in server_{};
    sockaddr_in client_{};
    bool haveClient_ = false;
    int port_ = 0;
    std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>> pending_;
    std::uint64_t order_ = 0;
    std::atomic<bool> silent_{false};
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> dropped_{0};
    std::atomic<std::int64_t> forwarded_{0};
    std::atomic<bool> recording_{false};
    mutable std::mutex recordLock_;
    std::vector<Datagram> recorded_; // guarded by recordLock_
    std::thread thread_;
};

} // namespace TestSupport
