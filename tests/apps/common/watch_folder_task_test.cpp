/*
 * Runs a folder watching task against a test server in the same process and judges it from
 * outside, by the calls the server's host records and the lines the trace captures. A task works
 * from its construction until its destruction, so the tests use scopes and resets to decide when
 * it stops. Because it works in the background, they poll for an event with a time limit before
 * they go on or count anything.
 */
#include "apps/common/watch_folder_task.h"

#include "apps/common/client_engine_host.h"
#include "core/types/configuration/client_type.h"
#include "core/types/identifiers.h"
#include "pal/network/initialization.h"
#include "support/private_network.h"
#include "support/temp_dir.h"
#include "support/test_server_host.h"
#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using Veltrane::Applications::Common::ClientEngineHost;
using Veltrane::Applications::Common::FolderWatching::WatchFolderSettings;
using Veltrane::Applications::Common::FolderWatching::WatchFolderTask;
namespace Ids = Veltrane::Core::Types::Identifiers;

// A host that can stop taking the connection IDs it issued, as a server
// does that forgot them.
class ForgetfulHost : public TestSupport::TestServerHost {
public:
    // The base class is asked whichever way the flag stands. The flag can only turn its yes into a
    // no, so an ID that the base refuses stays refused.
    bool AuthenticateUserByConnectionID(const Ids::ServerApplicationID& serverApplicationID,
                                        const Ids::ClientApplicationID& clientApplicationID,
                                        const std::string& userName, const Ids::ConnectionID& connectionID,
                                        Veltrane::Core::Common::User::UserAccountData& account,
                                        const std::string& remoteAddress) override
    {
        const bool accepted = TestServerHost::AuthenticateUserByConnectionID(
            serverApplicationID, clientApplicationID, userName, connectionID, account, remoteAddress);
        return accepted && !forgetting_.load();
    }
    void ForgetConnectionIDs() { forgetting_ = true; }

private:
    // Atomic because the test thread sets it while the running server may be reading it. Nothing
    // sets it back, so refusal lasts for the rest of the test.
    std::atomic<bool> forgetting_{false};
};

class WatchFolderTaskTest : public testing::Test {
protected:
    // Cycles that end at their first idle moment, short pauses.
    WatchFolderSettings Settings() const
    {
        WatchFolderSettings settings;
        settings.applicationID = applicationID_;
        settings.userName = TestSupport::Alice.name;
        settings.hostName = "127.0.0.1";
        settings.password = TestSupport::Alice.password;
        settings.watchFolder = watched_.Path();
        settings.mountPoint = "Files";
        settings.cycleTimeLimitSeconds = 0;
        settings.pauseSeconds = 1;
        return settings;
    }

    // Waits until the host has had `count` calls that start with the text.
    bool WaitForCalls(const std::string& prefix, std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Satisfied by count or more calls, including those made before the wait began, so a task
        // that runs ahead does no harm.
        while (host_->CountCalls(prefix) < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Looks through all lines captured since the last Clear, so an earlier line satisfies it too.
    // The rfind from position 0 matches only at the start of a line. Gives up with false after 30
    // seconds.
    bool WaitForTrace(const std::string& start)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            for (const auto& line : trace_.Lines())
                if (line.second.rfind(start, 0) == 0)
                    return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // First: before any socket or thread of the test exists.
    const bool privateNetwork_ = TestSupport::EnterPrivateNetwork();
    TestSupport::TraceCapture trace_{3};
    Pal::InitializationScope platform_;
    std::unique_ptr<ForgetfulHost> host_ = std::make_unique<ForgetfulHost>();
    // Built from *host_, so it is declared after it; destruction in reverse order then ends the
    // server before its host.
    std::unique_ptr<TestSupport::RunningTestServer> server_ = std::make_unique<TestSupport::RunningTestServer>(*host_);
    TestSupport::TempDir watched_;
    const Ids::ClientApplicationID applicationID_ = Ids::ClientApplicationID::NewID();
};

TEST_F(WatchFolderTaskTest, LogsInWithThePasswordOnceThenWithTheConnectionID)
{
    {
        // The scope ends the task before the password logins are counted, so the count can no
        // longer change. Two logins by connection ID show that the ID was used again after its
        // first use.
        WatchFolderTask task(Settings());
        ASSERT_TRUE(WaitForCalls("AuthenticateUserByConnectionID alice", 2));
    }
    EXPECT_EQ(host_->CountCalls("AuthenticateUser alice"), 1u);
}

TEST_F(WatchFolderTaskTest, AConnectionIDGivenIsUsedForEveryCycle)
{
    boost::optional<Ids::ConnectionID> connectionID;
    {
        // This separate client makes the one password login of the test, and its scope closes
        // before the task starts. It uses the same application ID as the task's settings.
        ClientEngineHost engineHost(applicationID_, false, Veltrane::Core::Types::IO::ChannelType::Tcp, boost::none,
                                    boost::none, 60);
        engineHost.GetClient()->Open("127.0.0.1", TestSupport::Alice.name, TestSupport::Alice.password, boost::none,
                                     Veltrane::Core::Types::Configuration::ClientType::TransferClient);
        connectionID = engineHost.GetClient()->GetConnectionID();
    }
    ASSERT_TRUE(connectionID);
    WatchFolderSettings settings = Settings();
    // With no password left, the connection ID is all the task has to log in with.
    settings.password.clear();
    settings.connectionID = connectionID;
    {
        WatchFolderTask task(settings);
        ASSERT_TRUE(WaitForCalls("AuthenticateUserByConnectionID alice", 2));
    }
    // The one call is the Open above; a password login by the task would make it two.
    EXPECT_EQ(host_->CountCalls("AuthenticateUser alice"), 1u);
}

TEST_F(WatchFolderTaskTest, AConnectionIDTheServerNoLongerTakesGivesWayToThePassword)
{
    WatchFolderTask task(Settings());
    // Waits until the task has moved on to its connection ID, so the refusal hits an ID already in
    // use.
    ASSERT_TRUE(WaitForCalls("AuthenticateUserByConnectionID alice", 1));
    host_->ForgetConnectionIDs();
    ASSERT_TRUE(WaitForTrace("Failed to sync items: "));
    // The first password login came before the IDs were forgotten, so the second one is the
    // fallback.
    EXPECT_TRUE(WaitForCalls("AuthenticateUser alice", 2));
}

TEST_F(WatchFolderTaskTest, AServerThatIsDownIsTracedAndTriedAgain)
{
    // Stopped before the task exists, so even its first attempt finds no server.
    server_.reset();
    WatchFolderTask task(Settings());
    ASSERT_TRUE(WaitForTrace("Failed to sync items: "));
    // Drops the first failure, so the next wait needs a line from a later attempt.
    trace_.Clear();
    EXPECT_TRUE(WaitForTrace("Failed to sync items: "));
}

TEST_F(WatchFolderTaskTest, StopsWhileItsWatcherRuns)
{
    WatchFolderSettings settings = Settings();
    // Far longer than the waits of this test, so the time limit cannot be what ends the cycle.
    settings.cycleTimeLimitSeconds = 300;
    auto task = std::make_unique<WatchFolderTask>(settings);
    ASSERT_TRUE(WaitForCalls("LoginSuccess alice", 1));
    // Lets the cycle get past its login, so that the reset arrives while it is under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    task.reset();
    // The cycle let its session go.
    EXPECT_TRUE(host_->WaitForCall("LoginDone alice", std::chrono::seconds(10)));
}

} // namespace
