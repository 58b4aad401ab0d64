#pragma once

// The server core on the in-memory test host, on the fixed ports of the
// test's own network namespace, for the client's end-to-end tests. It can
// stop and start again, under the same identity or another one.

#include "client_test_support.h"
#include "core/server/server_main.h"
#include "support/test_server_host.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <string>

namespace ClientTest {

class RealServerTest : public ClientTestBase {
protected:
    void SetUp() override
    {
        Configure(host_);
        Start(serverID_);
    }
    void TearDown() override { Stop(); }
    // Settings of the host before the server opens.
    virtual void Configure(TestSupport::TestServerHost&) {}

    void Start(const Ids::ServerApplicationID& id)
    {
        host_.Attach(server_);
        stopped_ = server_.Open(id);
    }
    // Ends every session and transfer at once, as a server that went away.
    void Stop()
    {
        server_.Stop();
        if (stopped_.valid())
            stopped_.wait();
    }

    // A stopped server's UDP data port stays taken for some seconds, and a
    // server started before that could not listen on it. The probe is a
    // plain UDP socket, which gives the port back as it closes.
    static void WaitUntilTheUdpPortIsFree()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(5001);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
            ::close(probe);
            if (free)
                return;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "UDP port 5001 stays taken";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    void LogIn(Client::RemoteClient& client, const TestSupport::TestUser& user,
               const boost::optional<ChannelType>& channelType = boost::none)
    {
        client.Open("127.0.0.1", user.name, user.password, channelType, ClientType::TransferClient);
    }
    std::string Share(const std::string& name = "Files") const { return host_.SharePath(name); }

    TestSupport::TestServerHost host_;
    const Ids::ServerApplicationID serverID_ = Ids::ServerApplicationID::NewID();
    // After the host, whose objects it calls.
    Veltrane::Core::Server::ServerMain server_;
    std::future<void> stopped_;
};

} // namespace ClientTest
