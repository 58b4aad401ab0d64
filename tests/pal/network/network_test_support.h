#pragma once

// Helpers of the network tests: a platform scope for the whole binary,
// loopback listeners on free ports and trace checks.

#include "pal/network/initialization.h"
#include "pal/network/socket.h"

#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace NetworkTest {

// Socket code runs inside a started platform layer, as in the programs.
class PlatformEnvironment : public ::testing::Environment {
public:
    void SetUp() override { scope_ = std::make_unique<Pal::InitializationScope>(); }
    void TearDown() override { scope_.reset(); }

private:
    std::unique_ptr<Pal::InitializationScope> scope_;
};

inline ::testing::Environment* const platformEnvironment =
    ::testing::AddGlobalTestEnvironment(new PlatformEnvironment);

// A loopback port that nothing listens on right now.
inline int FreePort()
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(descriptor);
        throw std::runtime_error("no free loopback port");
    }
    ::close(descriptor);
    return ntohs(address.sin_port);
}

// A listener on 127.0.0.1 and a free port.
inline Pal::Network::Socket ListenOnLoopback(const std::string& host = "127.0.0.1")
{
    for (int attempt = 0;; ++attempt) {
        Pal::Network::Socket listener;
        try {
            listener.Listen(host, FreePort());
            return listener;
        } catch (const std::exception&) {
            if (attempt == 10)
                throw;
        }
    }
}

// A loopback port where connects hang: the listener's accept queue is full,
// so the system drops further connection requests unanswered.
class UnansweredPort {
public:
    UnansweredPort()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        ::listen(listener_, 0);
        port_ = ntohs(address.sin_port);
        // Fills the queue of one, and waits until the listener holds it, so
        // that no later request can take its place.
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        pollfd queued = {listener_, POLLIN, 0};
        ::poll(&queued, 1, 5000);
    }
    ~UnansweredPort()
    {
        ::close(filler_);
        ::close(listener_);
    }
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;

    int Port() const { return port_; }

private:
    int listener_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

struct ConnectedPair {
    Pal::Network::Socket client;
    Pal::Network::Socket server;
};

inline ConnectedPair ConnectOverLoopback()
{
    Pal::Network::Socket listener = ListenOnLoopback();
    ConnectedPair pair;
    pair.client.Connect("127.0.0.1", listener.GetLocalEndpoint().GetPort(), 5);
    pair.server = listener.Accept(5);
    return pair;
}

// Whether a captured trace line contains the text.
inline bool Traced(const TestSupport::TraceCapture& traces, const std::string& part)
{
    for (const auto& line : traces.Lines()) {
        if (line.second.find(part) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace NetworkTest
