// The folder watcher against the engine's in-process server: what a watched
// folder holds, and what appears or changes in it, arrives in the share byte
// for byte; part files never do; what the server holds stays where it is;
// a file that cannot be read, or a job that cannot start, holds nothing
// else up; and a run ends at its time limit once nothing is queued.

#include "engine/folder_watcher.h"

#include "core/client/control_channel_offline_exception.h"
#include "engine_test_support.h"
#include "pal/io/file_operations.h"
#include "support/without_permission_override.h"
#include "test_clock.h"

#include <sys/stat.h>

#include <boost/filesystem.hpp>

#include <ctime>
#include <fstream>

namespace EngineTest {
namespace {

namespace fs = boost::filesystem;
using Veltrane::Core::Types::Network::BandwidthBitsPerSecond;

class WatchedFolder : public EngineWithServer {
protected:
    WatchedFolder()
    {
        fs::create_directories(watch_);
        client_ = LoggedIn(TestSupport::Alice);
    }
    void TearDown() override
    {
        if (run_.valid()) {
            keepRunning_ = false;
            run_.wait();
        }
        watcher_.reset();
        if (engine_ && client_)
            engine_->ReleaseClient(client_);
    }

    void MakeWatcher(const boost::optional<BandwidthBitsPerSecond>& bandwidthLimit = boost::none,
                     const std::string& copyFolder = "")
    {
        watcher_ = std::make_unique<Engine::FolderWatcher>(client_, watch_, "Files", "dest", bandwidthLimit, copyFolder,
                                                           boost::none, &TestClock::Read);
    }
    void StartRun(std::int64_t timeLimitSeconds = 300)
    {
        keepRunning_ = true;
        run_ = std::async(std::launch::async, [this, timeLimitSeconds] { return watcher_->Run(keepRunning_, timeLimitSeconds); });
    }
    // What the run returned; its failure is rethrown.
    bool StopRun()
    {
        keepRunning_ = false;
        return run_.get();
    }

    void Write(const std::string& name, const std::string& bytes) { TestSupport::WriteFile(watch_ + "/" + name, bytes); }
    std::string Uploaded(const std::string& name) const { return Share() + "/dest/" + name; }
    // The same file in the watched folder and in the share, with the same
    // time (returned).
    std::time_t WriteHeldFile(const std::string& name, const std::string& bytes)
    {
        Write(name, bytes);
        TestSupport::WriteFile(Uploaded(name), bytes);
        const std::time_t when = std::time(nullptr) - 3600;
        Pal::IO::FileSystem::SetLastWriteTime(watch_ + "/" + name, when);
        Pal::IO::FileSystem::SetLastWriteTime(Uploaded(name), when);
        return when;
    }
    // The share holds the file with the watched file's bytes.
    bool WaitForArrival(const std::string& name, std::chrono::seconds patience = std::chrono::seconds(60)) const
    {
        const std::string expected = TestSupport::ReadFile(watch_ + "/" + name);
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            if (fs::is_regular_file(Uploaded(name)) && TestSupport::ReadFile(Uploaded(name)) == expected)
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // The server reported the file of that name complete.
    bool WasUploaded(const std::string& name) const
    {
        const std::string ending = "/dest/" + name;
        const auto calls = host_.Calls();
        return std::any_of(calls.begin(), calls.end(), [&](const std::string& call) {
            return call.rfind("WriteFileCompleted", 0) == 0 && call.size() >= ending.size() &&
                   call.compare(call.size() - ending.size(), ending.size(), ending) == 0;
        });
    }

    const std::string watch_ = host_.Root() + "/watch";
    std::shared_ptr<Engine::IClient> client_;
    std::unique_ptr<Engine::FolderWatcher> watcher_;
    std::atomic<bool> keepRunning_{false};
    std::future<bool> run_;
};

// Bytes that differ from position to position.
std::string PatternBytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Slow enough that a test can act while a transfer runs.
const BandwidthBitsPerSecond Slow(2 * 1000 * 1000);
const std::string QuarterMiB = PatternBytes(256 * 1024, 7);
// Four seconds at the slow rate: what a test does during the transfer
// lands mid-transfer even on a loaded machine.
const std::string OneMiB = PatternBytes(1024 * 1024, 11);

TEST_F(WatchedFolder, FilesCreatedChangedAndNestedArriveByteForByte)
{
    Write("a.txt", "first version");
    Write("sub/b.bin", PatternBytes(100 * 1000, 3));
    Write("c.txt.veltrane_part", "half a file");
    MakeWatcher();
    StartRun();
    ASSERT_TRUE(WaitForArrival("a.txt"));
    ASSERT_TRUE(WaitForArrival("sub/b.bin"));

    Write("d.txt", "created while the watcher runs");
    ASSERT_TRUE(WaitForArrival("d.txt"));

    // Rewriting a file leaves its folder's time alone: the minutely rescan
    // finds it.
    Write("a.txt", "the second, longer version");
    TestClock::Advance(std::chrono::seconds(61));
    ASSERT_TRUE(WaitForArrival("a.txt"));

    // Inside a sub-folder only the next run looks.
    Write("sub/e.txt", "nested while the watcher runs");
    EXPECT_FALSE(StopRun());
    EXPECT_FALSE(fs::exists(Uploaded("sub/e.txt")));
    host_.ClearCalls();
    StartRun();
    ASSERT_TRUE(WaitForArrival("sub/e.txt"));
    EXPECT_FALSE(StopRun());
    // What the server holds already is not sent again.
    EXPECT_EQ(host_.CountCalls("WriteTransferStart"), 1u);

    EXPECT_FALSE(fs::exists(Uploaded("c.txt.veltrane_part")));
    EXPECT_FALSE(fs::exists(Uploaded("c.txt")));
    EXPECT_TRUE(fs::exists(watch_ + "/a.txt")) << "without a copy folder files stay";
}

TEST_F(WatchedFolder, AFileTheServerAlreadyHoldsIsLeftAlone)
{
    const std::time_t when = WriteHeldFile("held.txt", "the same bytes");
    Write("new.txt", "not there yet");
    MakeWatcher();
    StartRun();
    // Names are handled in order: once new.txt is there, held.txt was seen.
    ASSERT_TRUE(WaitForArrival("new.txt"));
    EXPECT_FALSE(StopRun());
    EXPECT_TRUE(WasUploaded("new.txt"));
    EXPECT_FALSE(WasUploaded("held.txt"));
    EXPECT_TRUE(fs::exists(watch_ + "/held.txt"));
    EXPECT_EQ(fs::last_write_time(Uploaded("held.txt")), when);
}

// A file goes to the copy folder once its upload completed, or at once
// when the server holds it; it replaces a file of the same name there and
// carries the time of the move.
TEST_F(WatchedFolder, ACopyFolderReceivesEachHandledFile)
{
    const std::string copy = host_.Root() + "/copy";
    WriteHeldFile("held.txt", "the same bytes");
    Write("sub/up.txt", "uploaded, then moved");
    TestSupport::WriteFile(copy + "/sub/up.txt", "an older copy");
    MakeWatcher(boost::none, copy);
    const std::time_t started = std::time(nullptr);
    StartRun();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((fs::exists(watch_ + "/sub/up.txt") || fs::exists(watch_ + "/held.txt")) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(StopRun());
    EXPECT_EQ(TestSupport::ReadFile(Uploaded("sub/up.txt")), "uploaded, then moved");
    EXPECT_EQ(TestSupport::ReadFile(copy + "/sub/up.txt"), "uploaded, then moved");
    EXPECT_EQ(TestSupport::ReadFile(copy + "/held.txt"), "the same bytes");
    EXPECT_FALSE(fs::exists(watch_ + "/sub/up.txt"));
    EXPECT_FALSE(fs::exists(watch_ + "/held.txt"));
    EXPECT_GE(fs::last_write_time(copy + "/held.txt"), started);
}

// An upload cancelled on the way is not a handled file: it stays in the
// watched folder and is sent again, and only the completed upload moves
// it into the copy folder.
TEST_F(WatchedFolder, AnAbortedUploadLeavesTheFileAndIsSentAgain)
{
    const std::string copy = host_.Root() + "/copy";
    Write("a.bin", OneMiB);
    MakeWatcher(Slow, copy);
    host_.ClearCalls();
    StartRun();
    ASSERT_TRUE(host_.WaitForCall("WriteTransferStart", std::chrono::seconds(30)));
    // The server reports the start just before it registers the transfer.
    boost::optional<Veltrane::Core::Common::Channel::OverallStatus> status;
    for (int attempt = 0; attempt < 100 && !(status && status->GetTransferStatus()); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        status = client_->GetOverallStatus();
    }
    ASSERT_TRUE(status && status->GetTransferStatus());
    ASSERT_TRUE(client_->CancelTransfer(status->GetTransferStatus()->transferID));
    EXPECT_TRUE(fs::exists(watch_ + "/a.bin")) << "moved away while it was sent";

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(copy + "/a.bin") && std::chrono::steady_clock::now() < deadline) {
        if (!fs::exists(watch_ + "/a.bin")) {
            ASSERT_TRUE(fs::exists(Uploaded("a.bin")) && TestSupport::ReadFile(Uploaded("a.bin")) == OneMiB)
                << "moved away before an upload completed";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(StopRun());
    EXPECT_GE(host_.CountCalls("WriteTransferStart"), 2u);
    EXPECT_EQ(TestSupport::ReadFile(Uploaded("a.bin")), OneMiB);
    EXPECT_EQ(TestSupport::ReadFile(copy + "/a.bin"), OneMiB);
    EXPECT_FALSE(fs::exists(watch_ + "/a.bin"));
}

// An unreadable file waits for as long as it stays so; the others go by.
TEST_F(WatchedFolder, AFileThatCannotBeReadHoldsUpNothing)
{
    Write("a.txt", "secret");
    ::chmod((watch_ + "/a.txt").c_str(), 0);
    Write("b.txt", "bee");
    Write("c.txt", "sea");
    const TestSupport::WithoutPermissionOverride permissions;
    if (std::ifstream(watch_ + "/a.txt").is_open())
        GTEST_SKIP() << "file permissions do not apply to this process";
    MakeWatcher();
    StartRun();
    ASSERT_TRUE(WaitForArrival("b.txt"));
    ASSERT_TRUE(WaitForArrival("c.txt"));
    EXPECT_FALSE(fs::exists(Uploaded("a.txt")));

    ::chmod((watch_ + "/a.txt").c_str(), 0644);
    EXPECT_TRUE(WaitForArrival("a.txt"));
    EXPECT_FALSE(StopRun());
}

// Two names that cannot be sent: one whose characters no listing shows,
// and one the server refuses to compare (a drive letter at the front of
// its path in the share). Each is passed over with a trace; the files
// around them still arrive.
TEST_F(WatchedFolder, AFileWhoseNameCannotBeSentHoldsUpNothing)
{
    Write("sub/say \"hi\".txt", "quoted");
    Write("c:notes.txt", "a drive letter");
    Write("sub/z.txt", "zed");
    Engine::FolderWatcher watcher(client_, watch_, "Files", "", boost::none, "", boost::none, &TestClock::Read);
    keepRunning_ = true;
    run_ = std::async(std::launch::async, [&] { return watcher.Run(keepRunning_, 300); });
    const auto arrived = [&](const std::string& name) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(Share() + "/" + name) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return fs::exists(Share() + "/" + name);
    };
    EXPECT_TRUE(arrived("sub/z.txt"));
    Write("later.txt", "after them");
    EXPECT_TRUE(arrived("later.txt"));
    EXPECT_FALSE(StopRun());
    EXPECT_FALSE(fs::exists(Share() + "/c:notes.txt"));
    EXPECT_FALSE(fs::exists(Share() + "/sub/say \"hi\".txt"));
    const auto traced = [&](const std::string& start) {
        const auto lines = trace_.Lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const auto& line) { return line.first == 3 && line.second.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(traced("Failure comparing \"c:notes.txt\" with the server: "));
    EXPECT_TRUE(traced("Not offered, its name is not safe to send: "));
}

// b.txt goes while a.bin is sent: its job cannot start and is dropped, and
// c.txt behind it still arrives.
TEST_F(WatchedFolder, AJobThatCannotStartIsDroppedAndTheJobsBehindItGoOn)
{
    Write("a.bin", QuarterMiB);
    Write("b.txt", "bee");
    Write("c.txt", "sea");
    MakeWatcher(Slow);
    StartRun();
    ASSERT_TRUE(host_.WaitForCall("WriteTransferStart", std::chrono::seconds(30)));
    fs::remove(watch_ + "/b.txt");
    ASSERT_TRUE(WaitForArrival("c.txt"));
    EXPECT_TRUE(WaitForArrival("a.bin"));
    EXPECT_FALSE(StopRun());
    EXPECT_FALSE(fs::exists(Uploaded("b.txt")));
    bool traced = false;
    for (const auto& [level, text] : trace_.Lines())
        traced = traced || (level == 3 && text.rfind("Failure starting upload job of \"b.txt\": ", 0) == 0);
    EXPECT_TRUE(traced);
}

// The limit passes while a job runs: the run goes on until the job is
// done, and ends in the first idle cycle after it. Meanwhile the status is
// read about once a second.
TEST_F(WatchedFolder, EndsAtItsTimeLimitOnceNothingIsQueued)
{
    Write("a.bin", QuarterMiB);
    MakeWatcher(Slow);
    host_.ClearCalls();
    const auto started = std::chrono::steady_clock::now();
    StartRun(300);
    ASSERT_TRUE(host_.WaitForCall("WriteTransferStart", std::chrono::seconds(30)));
    TestClock::Advance(std::chrono::seconds(301));
    ASSERT_EQ(run_.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(WaitForArrival("a.bin", std::chrono::seconds(0))) << "the run ended with its job unfinished";
    EXPECT_TRUE(run_.get());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    EXPECT_LE(host_.CountCalls("GetDiskStatus"), static_cast<std::size_t>(seconds.count()) + 3);
}

TEST_F(WatchedFolder, ReturnsAtOnceWhenToldToStopBeforeItStarts)
{
    Write("a.txt", "never sent");
    MakeWatcher();
    const std::atomic<bool> stopped{false};
    host_.ClearCalls();
    EXPECT_FALSE(watcher_->Run(stopped, 300));
    EXPECT_EQ(host_.CountCalls("GetUserAccountDataByName"), 0u) << "a request reached the server";
    EXPECT_FALSE(fs::exists(Uploaded("a.txt")));
}

// A run begins with the clean-up of the copy folder: files older than the
// retention days go (a negative count is 0), none keeps them all.
TEST_F(WatchedFolder, ARunFirstDeletesWhatOutlivedItsRetention)
{
    const std::string copy = host_.Root() + "/copy";
    const std::time_t now = std::time(nullptr);
    struct Case {
        boost::optional<std::int32_t> retentionDays;
        bool oldKept;
    };
    for (const Case& each : {Case{boost::none, true}, Case{3, true}, Case{1, false}, Case{0, false}, Case{-1, false}}) {
        SCOPED_TRACE(each.retentionDays ? std::to_string(*each.retentionDays) : std::string("none"));
        TestSupport::WriteFile(copy + "/sub/old.txt", "two days old");
        Pal::IO::FileSystem::SetLastWriteTime(copy + "/sub/old.txt", now - 2 * 86400);
        TestSupport::WriteFile(copy + "/recent.txt", "a minute ahead");
        Pal::IO::FileSystem::SetLastWriteTime(copy + "/recent.txt", now + 60);
        Engine::FolderWatcher watcher(client_, watch_, "Files", "dest", boost::none, copy, each.retentionDays,
                                      &TestClock::Read);
        const std::atomic<bool> stopped{false};
        EXPECT_FALSE(watcher.Run(stopped, 300));
        EXPECT_EQ(fs::exists(copy + "/sub/old.txt"), each.oldKept);
        EXPECT_EQ(fs::exists(copy + "/sub"), each.oldKept) << "an emptied folder goes too";
        EXPECT_TRUE(fs::exists(copy + "/recent.txt"));
    }
}

// The minutely clean-up removes empty folders of the watched folder only
// where handled files move away, into a copy folder.
TEST_F(WatchedFolder, EmptyFoldersGoOnlyWithACopyFolder)
{
    for (const bool withCopyFolder : {false, true}) {
        SCOPED_TRACE(withCopyFolder ? "with a copy folder" : "without");
        fs::create_directories(watch_ + "/empty");
        MakeWatcher(boost::none, withCopyFolder ? host_.Root() + "/copy" : "");
        StartRun();
        // An idle cycle lasts a second; a minute passes in each.
        for (int cycle = 0; cycle < 2; ++cycle) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            TestClock::Advance(std::chrono::seconds(61));
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        }
        EXPECT_FALSE(StopRun());
        EXPECT_EQ(fs::exists(watch_ + "/empty"), !withCopyFolder);
    }
}

// The server drops the session while a.bin is sent: the run ends with the
// loss, the job stays queued, and the next run, on a new session, sends
// the file again instead of waiting for a transfer that session never had.
TEST_F(WatchedFolder, AnUploadTheSessionNoLongerKnowsIsSentAgain)
{
    Write("a.bin", OneMiB);
    MakeWatcher(Slow);
    StartRun();
    ASSERT_TRUE(host_.WaitForCall("WriteTransferStart", std::chrono::seconds(30)));
    DropSessionsOf("alice");
    RestoreAccounts();
    // Its next status read finds the channel gone.
    ASSERT_EQ(run_.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_THROW(run_.get(), Veltrane::Core::Client::ControlChannelOfflineException);
    EXPECT_EQ(client_->GetJobCount(), 1u);

    StartRun();
    EXPECT_TRUE(WaitForArrival("a.bin"));
    StopRun();
}

// Jobs left queued when their watcher and client go do not keep the client
// alive; an engine ended with its watcher still registered ends too.
TEST_F(WatchedFolder, QueuedJobsGoWithTheirClient)
{
    Write("a.bin", OneMiB);
    Write("b.txt", "bee");
    Engine::IFolderWatcher* watcher =
        engine_->CreateFolderWatcher(client_, watch_, "Files", "dest", Slow, "", boost::none);
    keepRunning_ = true;
    run_ = std::async(std::launch::async, [&] { return watcher->Run(keepRunning_, 300); });
    ASSERT_TRUE(host_.WaitForCall("WriteTransferStart", std::chrono::seconds(30)));
    EXPECT_FALSE(StopRun());
    EXPECT_EQ(client_->GetJobCount(), 2u);

    std::weak_ptr<Engine::IClient> weak = client_;
    client_.reset();
    engine_.reset();
    EXPECT_TRUE(weak.expired());
}

} // namespace
} // namespace EngineTest
