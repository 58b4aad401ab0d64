#pragma once

// The server core on the in-memory test host, on the fixed ports of the
// test's own network namespace, for the client's end-to-end tests. It can
// stop and start again, under the same identity or another one.

#include "client_test_support.h"
#include "core/server/server_main.h"
#include "support/test_server_host.h"

#include <future>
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
