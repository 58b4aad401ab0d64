#pragma once

// What the engine's tests start with: a network namespace of their own (the
// client always uses ports 30303 and 30304), the platform layer, the test
// host, and an engine that runs the server core in-process through its
// IServer with the host's five objects.

#include "core/types/configuration/client_type.h"
#include "core/types/identifiers.h"
#include "core/types/io/channel_type.h"
#include "engine/veltrane_engine.h"
#include "pal/network/initialization.h"
#include "support/gate.h"
#include "support/private_network.h"
#include "support/temp_dir.h"
#include "support/test_server_host.h"
#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace EngineTest {

namespace Engine = Veltrane::Engine;
namespace Ids = Veltrane::Core::Types::Identifiers;
using Veltrane::Core::Types::Configuration::ClientType;
using Veltrane::Core::Types::IO::ChannelType;

// The test host, whose share capacity answers can be held at a gate, so a
// request stays in the server while the test looks at the client.
class GatedHost : public TestSupport::TestServerHost {
public:
    void HoldCapacityAt(TestSupport::Gate* gate) { capacityGate_ = gate; }
    // Holds the server in its report that the user's login is done, until
    // the gate opens.
    TestSupport::Gate& HoldLoginDoneOf(const std::string& userName)
    {
        std::lock_guard<std::mutex> lock(namesMutex_);
        heldLoginDone_ = userName;
        return loginDoneGate_;
    }
    // The user's next look-up finds no account, as while an administrator's
    // replacement has removed it and the server has not yet ended the session.
    void LoseNextLookUpOf(const std::string& userName)
    {
        std::lock_guard<std::mutex> lock(namesMutex_);
        lost_ = userName;
    }

    Veltrane::Core::Common::User::UserAccountData GetUserAccountDataByName(const std::string& userName) override
    {
        {
            std::lock_guard<std::mutex> lock(namesMutex_);
            if (!lost_.empty() && lost_ == userName) {
                lost_.clear();
                return {};
            }
        }
        return TestServerHost::GetUserAccountDataByName(userName);
    }

    Pal::IO::BytesTotalAndFree GetCapacity(const std::string& share) override
    {
        if (TestSupport::Gate* gate = capacityGate_.load())
            gate->Pass();
        return TestServerHost::GetCapacity(share);
    }

    void LoginDone(const std::string& userName, const Ids::SessionID& sessionID,
                   const std::string& remoteAddress) override
    {
        bool held = false;
        {
            std::lock_guard<std::mutex> lock(namesMutex_);
            held = userName == heldLoginDone_;
        }
        if (held)
            loginDoneGate_.Pass();
        TestServerHost::LoginDone(userName, sessionID, remoteAddress);
    }

private:
    std::atomic<TestSupport::Gate*> capacityGate_{nullptr};
    TestSupport::Gate loginDoneGate_;
    std::mutex namesMutex_;
    std::string lost_;          // guarded by namesMutex_
    std::string heldLoginDone_; // guarded by namesMutex_
};

class EngineWithServer : public testing::Test {
protected:
    EngineWithServer()
    {
        Engine::IServer& server = *engine_;
        server.SetConfigurationCallback(&host_);
        server.SetUserManagementCallback(&host_);
        server.SetDiskOperationsCallback(&host_);
        server.SetUserReportCallback(&host_);
        server.SetTransferReportCallback(&host_);
        stopped_ = server.StartServer(serverID_);
    }

    std::shared_ptr<Engine::IClient> MakeClient(ChannelType defaultChannelType = ChannelType::Tcp)
    {
        return engine_->CreateRemoteClient(false, defaultChannelType, boost::none, boost::none, 60);
    }
    std::shared_ptr<Engine::IClient> LoggedIn(const TestSupport::TestUser& user)
    {
        auto client = MakeClient();
        client->Open("127.0.0.1", user.name, user.password, boost::none, ClientType::TransferClient);
        return client;
    }
    std::string Share(const std::string& name = "Files") const { return host_.SharePath(name); }

    // The server ends the user's session, as it does when an administrator
    // drops the account; Restore lists the account again.
    void DropSessionsOf(const std::string& userName)
    {
        if (!administrator_)
            administrator_ = LoggedIn(TestSupport::Administrator);
        if (everyone_.empty())
            everyone_ = administrator_->GetUserAccountData();
        std::vector<Veltrane::Core::Common::User::UserAccountData> others;
        std::copy_if(everyone_.begin(), everyone_.end(), std::back_inserter(others),
                     [&](const auto& account) { return account.GetUserName() != userName; });
        host_.ClearCalls();
        administrator_->SetUserAccountData(others, true);
        ASSERT_TRUE(host_.WaitForCall("LoginDone " + userName, std::chrono::seconds(10)));
    }
    void RestoreAccounts() { administrator_->SetUserAccountData(everyone_, true); }

    // First: before any socket or thread of the test exists.
    const bool privateNetwork_ = TestSupport::EnterPrivateNetwork();
    // Before every thread that traces, and gone after them.
    TestSupport::TraceCapture trace_{3};
    Pal::InitializationScope platform_;
    GatedHost host_;
    const Ids::ServerApplicationID serverID_ = Ids::ServerApplicationID::NewID();
    // Before the engine, whose end stops the server that it waits for.
    std::future<void> stopped_;
    std::unique_ptr<Engine::VeltraneEngine> engine_ =
        std::make_unique<Engine::VeltraneEngine>(Ids::ClientApplicationID::NewID());
    std::shared_ptr<Engine::IClient> administrator_;
    std::vector<Veltrane::Core::Common::User::UserAccountData> everyone_;
};

} // namespace EngineTest
