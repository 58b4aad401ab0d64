// The engine object: its registries of clients and folder watchers, the
// in-process server through IServer, and its end with work still queued.

#include "core/client/control_channel_offline_exception.h"
#include "engine/folder_watcher.h"
#include "engine_test_support.h"
#include "support/failure_text.h"

#include <boost/optional/optional_io.hpp>

namespace EngineTest {
namespace {

using TestSupport::FailureOf;

class VeltraneEngineTest : public EngineWithServer {};

TEST_F(VeltraneEngineTest, KnowsItsVersion)
{
    EXPECT_EQ(engine_->GetVersion(), "7.7");
    EXPECT_EQ(engine_->GetVersionTag(), "v7_7");
}

TEST_F(VeltraneEngineTest, ReleasesOnlyItsOwnClientsAndEachOnce)
{
    auto remote = LoggedIn(TestSupport::Alice);
    const auto session = *remote->GetSessionID();
    auto local = engine_->CreateLocalClient();
    auto neverOpened = MakeClient();
    Engine::VeltraneEngine other(Ids::ClientApplicationID::NewID());
    auto stranger = other.CreateLocalClient();

    EXPECT_FALSE(engine_->ReleaseClient(stranger));
    EXPECT_TRUE(engine_->ReleaseClient(remote));
    EXPECT_TRUE(remote->IsClosed());
    EXPECT_TRUE(host_.WaitForCall("LoginDone alice " + session.ToString(), std::chrono::seconds(5)));
    EXPECT_FALSE(engine_->ReleaseClient(remote));
    EXPECT_TRUE(engine_->ReleaseClient(local));
    EXPECT_TRUE(engine_->ReleaseClient(neverOpened));
    EXPECT_TRUE(other.ReleaseClient(stranger));
}

// Release closes after the tasks the client already has.
TEST_F(VeltraneEngineTest, ReleaseRunsTheQueuedTasksFirst)
{
    auto client = LoggedIn(TestSupport::Alice);
    auto created = client->CreateDirectoryAsync("Files", "made");
    EXPECT_TRUE(engine_->ReleaseClient(client));
    EXPECT_TRUE(created.get());
}

TEST_F(VeltraneEngineTest, ReleasesEachFolderWatcherOnce)
{
    auto client = LoggedIn(TestSupport::Alice);
    Engine::IFolderWatcher* watcher =
        engine_->CreateFolderWatcher(client, host_.Root() + "/watch", "Files", "", boost::none, "", boost::none);
    ASSERT_NE(watcher, nullptr);
    EXPECT_EQ(watcher->GetClient(), client);
    Engine::FolderWatcher notOurs(client, host_.Root() + "/watch", "Files", "", boost::none, "", boost::none);
    EXPECT_FALSE(engine_->ReleaseFolderWatcher(&notOurs));
    EXPECT_TRUE(engine_->ReleaseFolderWatcher(watcher));
    EXPECT_FALSE(engine_->ReleaseFolderWatcher(watcher));
    // A watcher without a client is refused, not kept.
    EXPECT_EQ(FailureOf([&] {
                  engine_->CreateFolderWatcher(nullptr, host_.Root() + "/watch", "Files", "", boost::none, "",
                                               boost::none);
              }),
              "Null pointer: client");
}

// The fixture set the host's objects before the start; the server runs on
// them, and stops and starts again with the same object.
TEST_F(VeltraneEngineTest, RunsTheServerOnTheHostsObjects)
{
    auto client = LoggedIn(TestSupport::Alice);
    EXPECT_EQ(client->GetMountPoints().size(), 2u);
    EXPECT_GE(host_.CountCalls("AuthenticateUser alice"), 1u);

    engine_->StopServer();
    EXPECT_EQ(stopped_.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    stopped_.get();
    EXPECT_THROW(client->GetMountPoints(), Veltrane::Core::Client::ControlChannelOfflineException);
    engine_->StopServer(); // stopped already: nothing
}

TEST_F(VeltraneEngineTest, StopsAServerItNeverStarted)
{
    Engine::VeltraneEngine idle(Ids::ClientApplicationID::NewID());
    EXPECT_NO_THROW(idle.StopServer());
    EXPECT_NO_THROW(idle.StopServer());
}

// A task holds the pool while the engine goes: it finishes, the tasks
// queued behind it end in a broken promise, posting stops at once, and the
// end of the engine returns. The client itself outlives the engine.
TEST_F(VeltraneEngineTest, EndsWithWorkQueuedWithoutHanging)
{
    auto clientEngine = std::make_unique<Engine::VeltraneEngine>(Ids::ClientApplicationID::NewID());
    auto client = clientEngine->CreateRemoteClient(false, ChannelType::Tcp, boost::none, boost::none, 60);
    client->Open("127.0.0.1", "alice", "alice-secret", boost::none, ClientType::TransferClient);
    const auto session = *client->GetSessionID();

    TestSupport::Gate gate;
    host_.HoldCapacityAt(&gate);
    auto running = client->GetCapacityAsync("Files");
    ASSERT_TRUE(gate.WaitUntilEntered());
    std::vector<std::future<std::vector<Veltrane::Core::Types::IO::MountPointData>>> queued;
    for (int i = 0; i < 20; ++i)
        queued.push_back(client->GetMountPointsAsync());

    auto ending = std::async(std::launch::async, [&] { clientEngine.reset(); });
    // Once the pool has stopped, nothing more is posted.
    std::string refused;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (refused.empty() && std::chrono::steady_clock::now() < deadline) {
        try {
            queued.push_back(client->GetMountPointsAsync());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } catch (const Pal::RuntimeException& e) {
            refused = e.what();
        }
    }
    EXPECT_EQ(refused, "Service stopped");
    EXPECT_EQ(ending.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the engine ended while a task still ran";
    host_.HoldCapacityAt(nullptr);
    gate.Open();
    ASSERT_EQ(ending.wait_for(std::chrono::seconds(30)), std::future_status::ready);

    EXPECT_GT(running.get().GetTotal(), 0);
    for (auto& each : queued) {
        try {
            each.get();
            ADD_FAILURE() << "a queued task ran after the engine stopped";
        } catch (const std::future_error& e) {
            EXPECT_EQ(e.code(), std::future_errc::broken_promise);
        }
    }
    // Not closed by the engine; its own end closes the session.
    EXPECT_FALSE(client->IsClosed());
    client.reset();
    EXPECT_TRUE(host_.WaitForCall("LoginDone alice " + session.ToString(), std::chrono::seconds(10)));
}

} // namespace
} // namespace EngineTest
