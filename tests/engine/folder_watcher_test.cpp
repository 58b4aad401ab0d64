// The folder watcher against the engine's in-process server: what a watched
// folder holds, and what appears or changes in it, arrives in the share byte
// for byte; part files never do; what the server holds stays where it is;
// a file that cannot be read, sent or moved, or a job that cannot start,
// holds nothing else up; a file still open for writing waits; a file moves
// into the copy folder only once the server holds it whole, never onto
// itself, and whole onto another file system; an idle run keeps its
// session; and a run ends at its time limit once nothing is queued.

#include "engine/folder_watcher.h"

#include "core/client/control_channel_offline_exception.h"
#include "engine_test_support.h"
#include "pal/io/file_operations.h"
#include "support/child_process.h"
#include "support/failure_text.h"
#include "support/peak_memory.h"
#include "support/private_mounts.h"
#include "support/without_permission_override.h"
#include "test_clock.h"

#include <sys/stat.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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
                                                           boost::none, TestClock::ForWatcher());
    }
    // The run's idle cycles pass on the test clock in a moment each: a
    // limit that no test reaches unless it moves the clock past it.
    static constexpr std::int64_t ADay = 24 * 3600;
    void StartRun(std::int64_t timeLimitSeconds = ADay)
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

    // Whether a level-3 line that starts with the text was traced.
    bool Traced(const std::string& start) const
    {
        const auto lines = trace_.Lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const auto& line) { return line.first == 3 && line.second.rfind(start, 0) == 0; });
    }
    // Waits for the condition; whether it came true.
    template <typename Condition>
    static bool WaitUntil(Condition condition, std::chrono::seconds patience = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    bool IsRunning() const { return run_.wait_for(std::chrono::seconds(0)) == std::future_status::timeout; }

    const std::string watch_ = host_.Root() + "/watch";
    const std::string copy_ = host_.Root() + "/copy";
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
    Engine::FolderWatcher watcher(client_, watch_, "Files", "", boost::none, "", boost::none, TestClock::ForWatcher());
    keepRunning_ = true;
    run_ = std::async(std::launch::async, [&] { return watcher.Run(keepRunning_, ADay); });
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
// read about once a second, after the few quick reads that follow a start
// (a small file is done by then) and never in a tight loop.
TEST_F(WatchedFolder, EndsAtItsTimeLimitOnceNothingIsQueued)
{
    Write("a.bin", QuarterMiB);
    MakeWatcher(Slow);
    host_.ClearCalls();
    const auto started = TestClock::Read();
    StartRun(300);
    ASSERT_TRUE(host_.WaitForCall("WriteTransferStart", std::chrono::seconds(30)));
    const std::chrono::seconds jump(301);
    TestClock::Advance(jump);
    ASSERT_EQ(run_.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(WaitForArrival("a.bin", std::chrono::seconds(0))) << "the run ended with its job unfinished";
    EXPECT_TRUE(run_.get());
    // Seconds as the watcher's clock counted them, but for the jump.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(TestClock::Read() - started - jump);
    EXPECT_LE(host_.CountCalls("GetDiskStatus"), static_cast<std::size_t>(seconds.count()) + 12);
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
                                      TestClock::ForWatcher());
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
            ASSERT_TRUE(TestClock::WaitUntil(TestClock::Read() + std::chrono::milliseconds(200)));
            TestClock::Advance(std::chrono::seconds(61));
            ASSERT_TRUE(TestClock::WaitUntil(TestClock::Read() + std::chrono::milliseconds(1000)));
        }
        EXPECT_FALSE(StopRun());
        EXPECT_EQ(fs::exists(watch_ + "/empty"), !withCopyFolder);
    }
}

// The server drops the session while a.bin is sent: the next status read
// logs in again, and the run sends the file again instead of waiting for a
// transfer the new session never had.
TEST_F(WatchedFolder, AnUploadTheSessionNoLongerKnowsIsSentAgain)
{
    Write("a.bin", OneMiB);
    MakeWatcher(Slow);
    StartRun();
    ASSERT_TRUE(host_.WaitForCall("WriteTransferStart", std::chrono::seconds(30)));
    DropSessionsOf("alice");
    RestoreAccounts();
    EXPECT_TRUE(WaitForArrival("a.bin"));
    EXPECT_TRUE(IsRunning());
    EXPECT_FALSE(StopRun());
    EXPECT_TRUE(Traced("Upload of a.bin aborted: the session that ran it has ended."));
}

// A status read the server refuses once, its session still up, is read
// again: the run goes on and the file arrives.
TEST_F(WatchedFolder, AStatusReadRefusedOnceIsReadAgain)
{
    Write("a.bin", OneMiB);
    MakeWatcher(Slow);
    StartRun();
    ASSERT_TRUE(host_.WaitForCall("WriteTransferStart", std::chrono::seconds(30)));
    host_.LoseNextLookUpOf("alice");
    EXPECT_TRUE(WaitForArrival("a.bin"));
    EXPECT_TRUE(IsRunning());
    EXPECT_FALSE(StopRun());
    EXPECT_TRUE(Traced("Status read refused: Internal Server Error."));
}

// The same while the server will not take the user back: the run ends
// with the loss, the job stays queued, and the next run, on a new session,
// sends the file again.
TEST_F(WatchedFolder, ARunThatCannotLogInAgainEndsAndTheNextSendsTheFile)
{
    Write("a.bin", OneMiB);
    MakeWatcher(Slow);
    StartRun();
    ASSERT_TRUE(host_.WaitForCall("WriteTransferStart", std::chrono::seconds(30)));
    DropSessionsOf("alice");
    ASSERT_EQ(run_.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    try {
        run_.get();
        ADD_FAILURE() << "the run went on";
    } catch (const Veltrane::Core::Client::ControlChannelOfflineException& e) {
        EXPECT_STREQ(e.what(), "Cannot reestablish the Control Channel connection.");
    }
    EXPECT_EQ(client_->GetJobCount(), 1u);

    RestoreAccounts();
    StartRun();
    EXPECT_TRUE(WaitForArrival("a.bin"));
    EXPECT_FALSE(StopRun());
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

// A copy folder is judged as a folder, not as a text: the watched folder
// under another spelling, or a folder inside it, would have each handled
// file moved onto itself (and then deleted) or sent again one level
// deeper on every run. Such a watcher is refused, and the file stays.
TEST_F(WatchedFolder, ACopyFolderThatIsTheWatchedFolderOrLiesInsideItIsRefused)
{
    Write("a.txt", "the only copy");
    fs::create_directory_symlink(watch_, host_.Root() + "/link");
    const std::string relativeWatch = fs::relative(watch_, fs::current_path()).string();
    struct Case {
        std::string watchFolder;
        std::string copyFolder;
        std::string failure;
    };
    const std::string same = "The copy folder is the watched folder or lies inside it: ";
    const std::string around = "The watched folder lies inside the copy folder: ";
    const std::vector<Case> cases = {
        {watch_, watch_ + "/", same + watch_ + "/"},
        {watch_ + "/", watch_, same + watch_},
        {watch_, watch_ + "/.", same + watch_ + "/."},
        {watch_, host_.Root() + "/x/../watch", same + host_.Root() + "/x/../watch"},
        {watch_, host_.Root() + "/link", same + host_.Root() + "/link"},
        {relativeWatch, watch_, same + watch_},
        {watch_, relativeWatch, same + relativeWatch},
        {watch_, watch_ + "/done", same + watch_ + "/done"},
        {watch_, host_.Root() + "/link/done/deeper", same + host_.Root() + "/link/done/deeper"},
        // Its clean-up would delete files not yet sent, and empty the
        // watched folder away.
        {watch_, host_.Root(), around + host_.Root()},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.watchFolder + " with " + each.copyFolder);
        EXPECT_EQ(TestSupport::FailureOf([&] {
                      Engine::FolderWatcher(client_, each.watchFolder, "Files", "dest", boost::none, each.copyFolder,
                                            boost::none, TestClock::ForWatcher());
                  }),
                  each.failure);
        // The engine's factory passes the refusal on and keeps nothing.
        EXPECT_THROW(engine_->CreateFolderWatcher(client_, each.watchFolder, "Files", "dest", boost::none,
                                                  each.copyFolder, boost::none),
                     Pal::RuntimeException);
    }
    EXPECT_EQ(TestSupport::ReadFile(watch_ + "/a.txt"), "the only copy");

    // Neither folder is there yet when the watcher is made: its run judges
    // them once they are.
    const std::string later = host_.Root() + "/later";
    Engine::FolderWatcher watcher(client_, later, "Files", "dest", boost::none, later + "/done", boost::none,
                                  TestClock::ForWatcher());
    fs::create_directories(later);
    const std::atomic<bool> keepRunning{true};
    EXPECT_EQ(TestSupport::FailureOf([&] { watcher.Run(keepRunning, 300); }), same + later + "/done");
}

// Names differing only in case are two folders here.
TEST_F(WatchedFolder, ACopyFolderWhoseNameDiffersOnlyInCaseIsAFolderOfItsOwn)
{
    const std::string copy = host_.Root() + "/WATCH";
    WriteHeldFile("held.txt", "the same bytes");
    MakeWatcher(boost::none, copy);
    StartRun();
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(copy + "/held.txt"); }, std::chrono::seconds(30)));
    EXPECT_FALSE(StopRun());
    EXPECT_EQ(TestSupport::ReadFile(copy + "/held.txt"), "the same bytes");
    EXPECT_FALSE(fs::exists(watch_ + "/held.txt"));
}

// The writer stops for longer than a file takes to settle: the first half
// is sent, and the rest is written while it goes. That upload is no copy
// of the file: the file is sent again whole, and only then moved.
TEST_F(WatchedFolder, AFileThatGrewWhileItWasSentIsSentAgainWhole)
{
    const std::string firstHalf = OneMiB.substr(0, 300 * 1000);
    const std::string whole = firstHalf + OneMiB.substr(0, 300 * 1000);
    for (const bool withCopyFolder : {false, true}) {
        SCOPED_TRACE(withCopyFolder ? "with a copy folder" : "without");
        Write("a.bin", firstHalf);
        MakeWatcher(Slow, withCopyFolder ? copy_ : "");
        host_.ClearCalls();
        StartRun();
        ASSERT_TRUE(host_.WaitForCall("WriteTransferStart", std::chrono::seconds(30)));
        std::ofstream(watch_ + "/a.bin", std::ios::binary | std::ios::app) << OneMiB.substr(0, 300 * 1000);
        // Well inside the minute after which a rescan would find the change.
        const auto sentWhole = [&] {
            return fs::exists(Uploaded("a.bin")) && fs::file_size(Uploaded("a.bin")) == whole.size() &&
                   (!withCopyFolder || fs::exists(copy_ + "/a.bin"));
        };
        EXPECT_TRUE(WaitUntil(sentWhole, std::chrono::seconds(30)));
        EXPECT_FALSE(StopRun());
        EXPECT_EQ(TestSupport::ReadFile(Uploaded("a.bin")), whole);
        if (withCopyFolder) {
            EXPECT_EQ(TestSupport::ReadFile(copy_ + "/a.bin"), whole);
            EXPECT_FALSE(fs::exists(watch_ + "/a.bin"));
        } else {
            EXPECT_EQ(TestSupport::ReadFile(watch_ + "/a.bin"), whole);
        }
        fs::remove_all(watch_ + "/a.bin");
        fs::remove_all(Uploaded("a.bin"));
    }
}

// A writer writes the first half, keeps the file open and stops for longer
// than a file takes to settle, then writes the rest. While it is open the
// file is neither sent nor moved: the server and the copy folder get it
// whole, in one upload.
TEST_F(WatchedFolder, AFileStillOpenForWritingIsNeitherSentNorMoved)
{
    const std::string half = OneMiB.substr(0, 300 * 1000);
    TestSupport::WriteFile(host_.Root() + "/half.bin", half);
    MakeWatcher(boost::none, copy_);
    host_.ClearCalls();
    StartRun();
    // The writer goes on once the file "go" is there.
    const std::string go = host_.Root() + "/go";
    TestSupport::ChildProcess writer(
        "/bin/sh", {"-c",
                    "exec 3>>\"$0\" && cat \"$1\" >&3 && echo half && "
                    "while [ ! -e \"$2\" ]; do sleep 0.01; done && cat \"$1\" >&3",
                    watch_ + "/a.bin", host_.Root() + "/half.bin", go});
    ASSERT_TRUE(writer.WaitForOutput("half", std::chrono::seconds(10)));
    // Five seconds on the watcher's clock, a second's cycle each.
    ASSERT_TRUE(TestClock::WaitUntil(TestClock::Read() + std::chrono::seconds(5)));
    TestSupport::WriteFile(go, "");
    const TestSupport::ProcessEnd written = writer.Wait(std::chrono::seconds(30));
    ASSERT_EQ(written.exitCode, 0) << written.errors;
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(copy_ + "/a.bin") && !fs::exists(watch_ + "/a.bin"); }));
    EXPECT_FALSE(StopRun());
    EXPECT_EQ(TestSupport::ReadFile(Uploaded("a.bin")).size(), 2 * half.size());
    EXPECT_TRUE(TestSupport::ReadFile(Uploaded("a.bin")) == half + half);
    EXPECT_TRUE(TestSupport::ReadFile(copy_ + "/a.bin") == half + half);
    EXPECT_EQ(host_.CountCalls("WriteTransferStart"), 1u) << "sent while it was written";
}

// The copy folder lies on another file system, which no rename reaches:
// each handled file is copied there whole, with its mode, and only then
// leaves the watched folder; no temporary file stays behind.
TEST_F(WatchedFolder, ACopyFolderOnAnotherFileSystemReceivesEachFile)
{
    fs::create_directories(copy_);
    Write("x1.bin", QuarterMiB);
    Write("sub/x2.bin", "nested");
    ::chmod((watch_ + "/x1.bin").c_str(), 0640);
    std::string reason;
    const bool mounted = TestSupport::RunWithTmpfsAt(copy_, 16 * 1024 * 1024, [&] {
        MakeWatcher(boost::none, copy_);
        StartRun();
        const auto handled = [&] {
            return (!fs::exists(watch_ + "/x1.bin") && !fs::exists(watch_ + "/sub/x2.bin")) ||
                   Traced("Could not move ");
        };
        EXPECT_TRUE(WaitUntil(handled));
        EXPECT_FALSE(StopRun());
        EXPECT_FALSE(Traced("Could not move "));
        EXPECT_FALSE(fs::exists(watch_ + "/x1.bin"));
        EXPECT_FALSE(fs::exists(watch_ + "/sub/x2.bin"));
        EXPECT_TRUE(TestSupport::ReadFile(copy_ + "/x1.bin") == QuarterMiB);
        EXPECT_EQ(TestSupport::ReadFile(copy_ + "/sub/x2.bin"), "nested");
        struct stat status {};
        EXPECT_EQ(::stat((copy_ + "/x1.bin").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0640u);
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(copy_))
            names.push_back(fs::relative(entry.path(), copy_).string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"sub", "sub/x2.bin", "x1.bin"}));
    }, reason);
    if (!mounted)
        GTEST_SKIP() << "no tmpfs in a mount namespace of the test's own: " << reason;
}

// A folder on the server where the file would go holds no copy of it:
// the file is tried, the failure traced, and it stays where it is.
TEST_F(WatchedFolder, AFolderOnTheServerInTheFilesPlaceIsNoCopyOfIt)
{
    fs::create_directories(Uploaded("a.txt") + "/inside");
    Write("a.txt", "a file");
    Write("b.txt", "bee");
    MakeWatcher(boost::none, copy_);
    StartRun();
    // Jobs run in order: once b.txt is moved, a.txt's turn is over.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(copy_ + "/b.txt"); }));
    EXPECT_FALSE(StopRun());
    EXPECT_EQ(TestSupport::ReadFile(watch_ + "/a.txt"), "a file");
    EXPECT_FALSE(fs::exists(copy_ + "/a.txt"));
    EXPECT_TRUE(fs::is_directory(Uploaded("a.txt") + "/inside"));
    EXPECT_TRUE(Traced("Upload of a.txt aborted: ") || Traced("Failure starting upload job of \"a.txt\": "));
}

// A folder in the copy folder blocks a.txt's move. That is traced and
// passed over, in this run and in the next, which meets a.txt first.
TEST_F(WatchedFolder, AFileThatCannotBeMovedHoldsUpNothing)
{
    // Not empty: the minutely clean-up of the copy folder leaves it.
    TestSupport::WriteFile(copy_ + "/a.txt/inside/kept.txt", "in the way");
    Write("a.txt", "blocked");
    Write("b.txt", "bee");
    Write("c.txt", "sea");
    MakeWatcher(boost::none, copy_);
    StartRun();
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(copy_ + "/b.txt") && fs::exists(copy_ + "/c.txt"); }));
    EXPECT_TRUE(IsRunning());
    EXPECT_FALSE(StopRun());
    EXPECT_TRUE(Traced("Could not move \"a.txt\" into the copy folder: "));
    EXPECT_EQ(TestSupport::ReadFile(watch_ + "/a.txt"), "blocked");
    EXPECT_EQ(TestSupport::ReadFile(Uploaded("a.txt")), "blocked");

    Write("d.txt", "dee");
    StartRun();
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(copy_ + "/d.txt"); }));
    EXPECT_TRUE(IsRunning());
    EXPECT_FALSE(StopRun());
    EXPECT_EQ(TestSupport::ReadFile(watch_ + "/a.txt"), "blocked");
}

// The server drops a control connection that stays silent for a minute;
// an idle run asks for its status every half minute.
TEST_F(WatchedFolder, AnIdleRunKeepsItsSessionAlive)
{
    MakeWatcher();
    StartRun();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    host_.ClearCalls();
    TestClock::Advance(std::chrono::seconds(31));
    EXPECT_TRUE(host_.WaitForCall("GetDiskStatus", std::chrono::seconds(5)));
    EXPECT_TRUE(IsRunning());
    EXPECT_FALSE(StopRun());
}

// The session is gone when the next file appears: the watcher logs in
// again and carries on, instead of failing the run.
TEST_F(WatchedFolder, ASessionTheServerDroppedIsOpenedAgain)
{
    Write("a.txt", "before");
    MakeWatcher();
    StartRun();
    ASSERT_TRUE(WaitForArrival("a.txt"));
    DropSessionsOf("alice");
    RestoreAccounts();
    Write("b.txt", "after");
    EXPECT_TRUE(WaitForArrival("b.txt", std::chrono::seconds(30)));
    EXPECT_TRUE(IsRunning());
    EXPECT_FALSE(StopRun());
}

// The share refuses the file every time (a folder holds its place): each
// try is traced, the next waits twice as long as the last, and the run
// still ends at its time limit.
TEST_F(WatchedFolder, AnUploadThatKeepsFailingIsTriedAgainLessAndLessOften)
{
    fs::create_directories(Uploaded("a.txt") + "/inside");
    Write("a.txt", "a file");
    MakeWatcher();
    host_.ClearCalls();
    StartRun(300);
    const auto attempts = [&] { return host_.CountCalls("WriteTransferStart"); };
    const auto traced = [&] {
        const auto lines = trace_.Lines();
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const auto& line) {
            return line.first == 3 && line.second.rfind("Upload of a.txt aborted: ", 0) == 0;
        }));
    };
    ASSERT_TRUE(WaitUntil([&] { return attempts() >= 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(TestClock::WaitUntil(TestClock::Read() + std::chrono::seconds(12)));
    // Once a second would be a dozen more; waits of one, two and four
    // seconds (each with the second the file takes to settle again) leave
    // three, four with a slow start.
    EXPECT_GE(attempts(), 2u);
    EXPECT_LE(attempts(), 5u);
    EXPECT_GE(traced() + 1, attempts()) << "a try went untraced";
    TestClock::Advance(std::chrono::seconds(301));
    ASSERT_EQ(run_.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(run_.get());
    EXPECT_EQ(TestSupport::ReadFile(watch_ + "/a.txt"), "a file");
}

// The waits between the tries of a file that keeps failing: one second
// first, doubling, and never more than five minutes however often it fails.
TEST(FolderWatcherRetry, TheWaitDoublesUpToFiveMinutes)
{
    using std::chrono::seconds;
    const std::pair<seconds, seconds> cases[] = {
        {seconds(0), seconds(1)},     {seconds(1), seconds(2)},     {seconds(2), seconds(4)},
        {seconds(128), seconds(256)}, {seconds(256), seconds(300)}, {seconds(299), seconds(300)},
        {seconds(300), seconds(300)},
    };
    for (const auto& [last, next] : cases)
        EXPECT_EQ(Engine::NextRetryDelay(last).count(), next.count()) << "after " << last.count() << " s";
}

// The status of a started job is read soon after its start, not a second
// later: small files go one after another at once.
TEST_F(WatchedFolder, SmallFilesAreNotHeldToOneASecond)
{
    constexpr int count = 30;
    for (int i = 0; i < count; ++i)
        Write("f" + std::to_string(100 + i) + ".txt", "small file " + std::to_string(i));
    MakeWatcher();
    StartRun();
    ASSERT_TRUE(WaitForArrival("f100.txt"));
    const auto started = TestClock::Read();
    ASSERT_TRUE(WaitForArrival("f" + std::to_string(100 + count - 1) + ".txt"));
    // On the watcher's clock, which its waits of a second move on at once.
    const auto took = TestClock::Read() - started;
    EXPECT_FALSE(StopRun());
    // A second per file would be about 29 s.
    EXPECT_LT(took, std::chrono::seconds(12));
}

// A run of jobs frees much memory between blocks still in use (the
// transport frees each closed data connection's buffers a second or two
// after its close), which the allocator keeps unless asked. Once the run has
// been idle for a while after its jobs, the watcher gives it back.
TEST_F(WatchedFolder, GivesFreedMemoryBackOnceIdleAfterItsJobs)
{
#ifdef VELTRANE_PEAK_MEMORY_FROM_ALLOCATOR
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory its own way";
#endif
    // 96 MiB freed between blocks that stay: none of it at the end of the
    // heap, where the allocator would give it back by itself.
    constexpr std::size_t BlockSize = 32 * 1024;
    std::vector<std::unique_ptr<char[]>> freed;
    std::vector<std::unique_ptr<char[]>> held;
    for (int i = 0; i < 3072; ++i) {
        freed.emplace_back(new char[BlockSize]);
        std::fill_n(freed.back().get(), BlockSize, static_cast<char>(i));
        held.emplace_back(new char[64]);
    }
    freed.clear();
    const std::size_t kept = TestSupport::PeakMemory::Read("VmRSS:");

    Write("a.txt", "one job");
    MakeWatcher();
    StartRun();
    ASSERT_TRUE(WaitForArrival("a.txt"));
    EXPECT_TRUE(WaitUntil([&] { return TestSupport::PeakMemory::Read("VmRSS:") + 64 * TestSupport::MiB < kept; },
                          std::chrono::seconds(20)))
        << "resident " << TestSupport::PeakMemory::Read("VmRSS:") / TestSupport::MiB << " MiB, "
        << kept / TestSupport::MiB << " MiB with the freed blocks";
    EXPECT_FALSE(StopRun());
}

} // namespace
} // namespace EngineTest
