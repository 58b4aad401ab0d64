#pragma once

// A fixture that runs the server core on a test host in a network namespace
// of its own, on the fixed ports.

#include "server_test_client.h"
#include "support/private_network.h"
#include "support/test_server_host.h"
#include "support/thread_count.h"
#include "support/transport_collector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace ServerTest {

class LiveServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::EnterPrivateNetwork();
        // What earlier tests closed is gone before the count.
        TestSupport::WaitForClosedTransportConnections();
        threadsBefore = ThreadCount();
        host = std::make_unique<TestSupport::TestServerHost>();
        Configure(*host);
        server = std::make_unique<TestSupport::RunningTestServer>(*host);
    }
    void TearDown() override
    {
        server.reset();
        host.reset();
    }
    // Settings of the host before the server opens.
    virtual void Configure(TestSupport::TestServerHost&) {}

    // Waits, bounded, until the server holds that many sessions.
    bool WaitForSessionCount(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (server->Get().GetSessionCount() != count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    static std::size_t ThreadCount() { return TestSupport::ThreadCount(); }

    std::unique_ptr<TestSupport::TestServerHost> host;
    std::unique_ptr<TestSupport::RunningTestServer> server;
    std::size_t threadsBefore = 0;
};

// The connection has ended: the next read finds it closed or fails.
inline bool IsClosed(ControlConnection& connection)
{
    try {
        return connection.Stream().Read().empty();
    } catch (const std::exception&) {
        return true;
    }
}

} // namespace ServerTest
