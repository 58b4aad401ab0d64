/*
 * Drives the file watcher against real temporary folders and checks which created, removed and
 * modified entries each poll reports. A watcher owns its listeners; each recording listener
 * appends to a list that belongs to the test, so a test can compare a poll's calls, order
 * included, with an expected list. The fixture replaces the clock with a variable and sets folder
 * and file times by hand, so nothing has to sleep. Most tests follow one path: prepare files, add
 * a watch, poll once to take the starting state, change something, then poll again. The last two
 * tests use real threads and the default clock.
 */
#include "pal/io/file_watcher.h"

#include "support/temp_dir.h"
#include "tests/pal/io/file_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <boost/filesystem.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bfs = boost::filesystem;
using Pal::IO::FileChangeKind;
using Pal::IO::FileWatcher;
using Pal::IO::FileWatchIdentifier;
using namespace FileTestSupport;

namespace {

// The clock the watchers of these tests read; tests move it by hand.
std::chrono::steady_clock::time_point fakeNow{};
// Handed to the watcher as a function, so a test that adds to fakeNow changes what the watcher
// reads the next time it asks for the time.
std::chrono::steady_clock::time_point ReadFakeClock()
{
    return fakeNow;
}

struct Change {
    std::int32_t watchId;
    std::string directory;
    std::string fileName;
    FileChangeKind kind;

    // All four fields count. Comparing two lists therefore checks the watch, the folder, the name,
    // the kind and the order of the calls.
    bool operator==(const Change& other) const
    {
        return watchId == other.watchId && directory == other.directory && fileName == other.fileName &&
            kind == other.kind;
    }
};

// Lets a failed expectation print readable changes. The kind appears as its number.
std::ostream& operator<<(std::ostream& out, const Change& change)
{
    return out << "{" << change.watchId << ", " << change.directory << ", " << change.fileName << ", "
               << static_cast<int>(change.kind) << "}";
}

using Changes = std::vector<Change>;

// Records what it is told into a list the test owns; can be made to fail.
class RecordingListener : public Pal::IO::IFileWatchListener {
public:
    // The list must stay alive for as long as the watcher may still poll. The destructor touches
    // just the optional flag, which lets the fixture destroy changes_ before watcher_.
    explicit RecordingListener(Changes* changes, bool* destroyed = nullptr)
        : changes_(changes)
        , destroyed_(destroyed)
    {
    }
    ~RecordingListener() override
    {
        if (destroyed_ != nullptr)
            *destroyed_ = true;
    }

    void OnFileChange(std::int32_t watchId, const bfs::path& directory, const std::string& fileName,
                      FileChangeKind kind) override
    {
        // The failure comes before the change is recorded, so a refused change leaves no entry in
        // the list. The flag is cleared first, which limits the failure to a single call.
        if (failNext_) {
            failNext_ = false;
            throw std::runtime_error("listener failed");
        }
        changes_->push_back({watchId, directory.string(), fileName, kind});
    }

    void FailNextCall() { failNext_ = true; }

private:
    Changes* changes_;
    bool* destroyed_;
    bool failNext_ = false;
};

class FileWatcherTest : public ::testing::Test {
protected:
    // fakeNow is shared by all tests of the process, so each one starts again from the same hour,
    // whatever an earlier test added.
    void SetUp() override { fakeNow = std::chrono::steady_clock::time_point(std::chrono::hours(1)); }

    // Adds a watch of the test folder whose changes land in changes_.
    std::int32_t Watch()
    {
        auto listener = std::make_unique<RecordingListener>(&changes_);
        // The plain pointer is taken before ownership moves to the watcher. It is valid only while
        // the watcher keeps this listener.
        listener_ = listener.get();
        return watcher_.AddWatch(dir_.Path(), std::move(listener), 1).GetId();
    }

    // Gives the folder a time of its own, so that a poll sees the change even
    // when it lands within the same tick of the file system's clock.
    void MarkFolderChanged()
    {
        // UTIME_OMIT leaves the access time as it is; the second entry is the modification time.
        struct timespec times[2] {};
        times[0].tv_nsec = UTIME_OMIT;
        // Each call gives a new value, 1000001 and then 1000002, so two marks in one test still
        // differ from each other.
        times[1].tv_sec = 1000000 + ++folderTimes_;
        ASSERT_EQ(utimensat(AT_FDCWD, dir_.Path().c_str(), times, 0), 0);
    }

    // Sets the modification time of one entry. The time of the folder that holds it stays the
    // same, so this alone does not make the folder look changed.
    void SetFileTime(const std::string& name, time_t seconds)
    {
        struct timespec times[2] {};
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = seconds;
        ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / name).c_str(), times, 0), 0);
    }

    Changes PollChanges()
    {
        // Without this the result would also hold the changes of earlier polls.
        changes_.clear();
        watcher_.Poll();
        return changes_;
    }

    // The default id is 1, the number a fresh watcher gives its first watch.
    Change Of(const std::string& name, FileChangeKind kind, std::int32_t id = 1) const
    {
        return {id, dir_.Path(), name, kind};
    }

    // Declared before the watcher and therefore destroyed after it, so the folder object outlives
    // the watch on it.
    TestSupport::TempDir dir_;
    FileWatcher watcher_{&ReadFakeClock};
    Changes changes_;
    RecordingListener* listener_ = nullptr;
    int folderTimes_ = 0;
};

// old1 and old2 are there before the first poll and are not reported. a.txt arrives later and is
// reported once; the poll after that finds nothing, because the new state has replaced the old
// one.
TEST_F(FileWatcherTest, TheFirstPollOnlyRecordsWhatIsThere)
{
    TestSupport::WriteFile(dir_ / "old1", "");
    TestSupport::WriteFile(dir_ / "old2", "");
    EXPECT_EQ(Watch(), 1);
    EXPECT_EQ(PollChanges(), Changes{});

    TestSupport::WriteFile(dir_ / "a.txt", "");
    MarkFolderChanged();
    EXPECT_EQ(PollChanges(), Changes{Of("a.txt", FileChangeKind::Created)});
    EXPECT_EQ(PollChanges(), Changes{});
}

TEST_F(FileWatcherTest, RemovedThenCreatedThenModifiedEachInNameOrder)
{
    // Written in reverse name order, as are new2 and new1 below, so that the sorted result cannot
    // come from the order of creation.
    for (const char* name : {"gone2", "gone1", "kept", "changed2", "changed1"})
        TestSupport::WriteFile(dir_ / name, "");
    // The starting times must be in place before the first poll. The later step from 100 to 200 is
    // then a sure difference, however fast the test runs.
    SetFileTime("changed1", 100);
    SetFileTime("changed2", 100);
    Watch();
    PollChanges();

    bfs::remove(dir_ / "gone1");
    bfs::remove(dir_ / "gone2");
    TestSupport::WriteFile(dir_ / "new2", "");
    TestSupport::WriteFile(dir_ / "new1", "");
    SetFileTime("changed1", 200);
    SetFileTime("changed2", 200);
    // The clock stands still in this test, so the folder's time is what makes the second poll look
    // at the entries again.
    MarkFolderChanged();
    EXPECT_EQ(PollChanges(), (Changes{Of("gone1", FileChangeKind::Removed), Of("gone2", FileChangeKind::Removed),
                                      Of("new1", FileChangeKind::Created), Of("new2", FileChangeKind::Created),
                                      Of("changed1", FileChangeKind::Modified),
                                      Of("changed2", FileChangeKind::Modified)}));
}

TEST_F(FileWatcherTest, ContentChangesAreFoundByTheFullRescanAfterSixtySeconds)
{
    TestSupport::WriteFile(dir_ / "data", "v1");
    SetFileTime("data", 100);
    Watch();
    PollChanges();

    TestSupport::WriteFile(dir_ / "data", "v2"); // the folder's own time stays
    SetFileTime("data", 200);
    EXPECT_EQ(PollChanges(), Changes{});
    // The limit is inclusive: at 59 seconds the poll still finds nothing, and at 60 it looks at
    // the files themselves.
    fakeNow += std::chrono::seconds(59);
    EXPECT_EQ(PollChanges(), Changes{});
    fakeNow += std::chrono::seconds(1);
    EXPECT_EQ(PollChanges(), Changes{Of("data", FileChangeKind::Modified)});

    // The full scan restarted the sixty seconds.
    SetFileTime("data", 300);
    // The poll at 30 seconds does no full scan and must not restart the count. If it did, the poll
    // at 30 + 30 = 60 would miss the change.
    fakeNow += std::chrono::seconds(30);
    EXPECT_EQ(PollChanges(), Changes{});
    fakeNow += std::chrono::seconds(30);
    EXPECT_EQ(PollChanges(), Changes{Of("data", FileChangeKind::Modified)});
}

TEST_F(FileWatcherTest, ChangesWithinOneSecondAreNotLost)
{
    TestSupport::WriteFile(dir_ / "growing", "");
    Watch();
    PollChanges();
    struct timespec times[2] {};
    times[0].tv_nsec = UTIME_OMIT;
    // This is far earlier than the time the file got when it was written, yet it counts as a
    // modification: a different time is enough, it need not be later.
    times[1].tv_sec = 500;
    times[1].tv_nsec = 1000;
    ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / "growing").c_str(), times, 0), 0);
    fakeNow += std::chrono::seconds(60);
    EXPECT_EQ(PollChanges(), Changes{Of("growing", FileChangeKind::Modified)});
    // 500 s + 1000 ns becomes 500 s + 2000 ns. A comparison of whole seconds would see 500 both
    // times and report nothing.
    times[1].tv_nsec = 2000; // the same second
    ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / "growing").c_str(), times, 0), 0);
    fakeNow += std::chrono::seconds(60);
    EXPECT_EQ(PollChanges(), Changes{Of("growing", FileChangeKind::Modified)});
}

TEST_F(FileWatcherTest, ARecreatedFileIsModifiedAndNamesDifferingInCaseAreDifferentFiles)
{
    TestSupport::WriteFile(dir_ / "same", "");
    TestSupport::WriteFile(dir_ / "A.TXT", "");
    SetFileTime("same", 100);
    SetFileTime("A.TXT", 100);
    Watch();
    PollChanges();

    // Both the removal and the new file fall between two polls. A poll compares names and times
    // with the last state, so it sees one name whose time went from 100 to 200: a modification,
    // not a removal and a creation.
    bfs::remove(dir_ / "same");
    TestSupport::WriteFile(dir_ / "same", "");
    SetFileTime("same", 200);
    bfs::rename(dir_ / "A.TXT", dir_ / "a.txt");
    MarkFolderChanged();
    EXPECT_EQ(PollChanges(), (Changes{Of("A.TXT", FileChangeKind::Removed), Of("a.txt", FileChangeKind::Created),
                                      Of("same", FileChangeKind::Modified)}));
}

// Left to the listener, whose upload then fails aloud on the name.
TEST_F(FileWatcherTest, ANameThatIsNotUtf8IsReportedLikeAnyOther)
{
    Watch();
    PollChanges();
    TestSupport::WriteFile(dir_ / "odd\xFF", "");
    MarkFolderChanged();
    EXPECT_EQ(PollChanges(), Changes{Of("odd\xFF", FileChangeKind::Created)});
}

TEST_F(FileWatcherTest, OnlyTheFoldersOwnEntriesCount)
{
    Watch();
    PollChanges();
    TestSupport::WriteFile(dir_ / "sub/inner", "");
    // The folder with a trailing dot and the pipe are missing from the expected list, while the
    // hidden file and the plain sub-folder are in it. The file inside the sub-folder is not
    // reported either.
    bfs::create_directory(dir_ / "dotted.");
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0644), 0);
    TestSupport::WriteFile(dir_ / ".hidden", "");
    MarkFolderChanged();
    EXPECT_EQ(PollChanges(), (Changes{Of(".hidden", FileChangeKind::Created), Of("sub", FileChangeKind::Created)}));

    // What happens inside a sub-folder shows only as a change of the folder.
    TestSupport::WriteFile(dir_ / "sub/inner2", "");
    // A new file in "sub" changes the time of "sub" but not that of the watched folder, so the
    // full rescan is needed to notice it.
    fakeNow += std::chrono::seconds(60);
    EXPECT_EQ(PollChanges(), Changes{Of("sub", FileChangeKind::Modified)});
}

TEST_F(FileWatcherTest, AVanishedFolderIsSilentUntilItComesBack)
{
    TestSupport::WriteFile(dir_ / "watched/a", "");
    TestSupport::WriteFile(dir_ / "watched/b", "");
    const std::string watched = dir_ / "watched";
    // Added without Watch(), so listener_ stays null in this test.
    watcher_.AddWatch(watched, std::make_unique<RecordingListener>(&changes_));
    PollChanges();

    bfs::rename(watched, dir_ / "away");
    // Makes a full rescan due, to show that even this one does not report the entries of a missing
    // folder as removed.
    fakeNow += std::chrono::seconds(60);
    EXPECT_EQ(PollChanges(), Changes{});

    // The new folder is compared with what was remembered before the old one went away: a and b
    // are gone, c is new.
    bfs::create_directory(watched);
    TestSupport::WriteFile(dir_ / "watched/c", "");
    EXPECT_EQ(PollChanges(), (Changes{{1, watched, "a", FileChangeKind::Removed},
                                      {1, watched, "b", FileChangeKind::Removed},
                                      {1, watched, "c", FileChangeKind::Created}}));
}

TEST_F(FileWatcherTest, AFailingListenerHearsTheSameChangesAtTheNextFullScan)
{
    Watch();
    PollChanges();
    TestSupport::WriteFile(dir_ / "x", "");
    TestSupport::WriteFile(dir_ / "y", "");
    MarkFolderChanged();
    listener_->FailNextCall();
    changes_.clear();
    // Called directly because the listener's exception passes through Poll to the caller.
    EXPECT_THROW(watcher_.Poll(), std::runtime_error);
    EXPECT_EQ(PollChanges(), Changes{}); // the folder's time was taken in
    fakeNow += std::chrono::seconds(60);
    // Both files are reported, x included, whose call had failed. The interrupted scan must
    // therefore not have replaced the remembered state.
    EXPECT_EQ(PollChanges(), (Changes{Of("x", FileChangeKind::Created), Of("y", FileChangeKind::Created)}));
}

TEST_F(FileWatcherTest, WatchIdentifiers)
{
    TestSupport::TempDir other;
    bool duplicateDestroyed = false;
    const auto add = [&](const std::string& path) {
        return watcher_.AddWatch(path, std::make_unique<RecordingListener>(&changes_));
    };
    // The test creates none of these folders: a watch may be added before its folder exists.
    EXPECT_EQ(add(dir_ / "1"), 1);
    EXPECT_EQ(add(dir_ / "2"), 2);
    EXPECT_EQ(add(dir_ / "3"), 3);
    EXPECT_EQ(watcher_.AddWatch(dir_ / "2", std::make_unique<RecordingListener>(&changes_, &duplicateDestroyed)), 2);
    EXPECT_TRUE(duplicateDestroyed); // the existing watch keeps its own listener

    watcher_.RemoveWatch(FileWatchIdentifier(2));
    // Id 2 is free again, but it is not handed out while other watches remain; the count goes on
    // after 3.
    EXPECT_EQ(add(dir_ / "4"), 4);
    watcher_.RemoveWatch(FileWatchIdentifier(1));
    watcher_.RemoveWatch(bfs::path(dir_ / "3"));
    watcher_.RemoveWatch(FileWatchIdentifier(4));
    watcher_.RemoveWatch(FileWatchIdentifier(99)); // unknown ids are ignored
    watcher_.RemoveWatch(FileWatchIdentifier());
    // Watches 1, 3 and 4 were the last ones. Once the watcher is empty, numbering starts again at
    // 1.
    EXPECT_EQ(add(dir_ / "5"), 1);
}

// Zero is a valid id. The value -1 marks an empty identifier, which comes from the default
// constructor and cannot be passed in.
TEST(FileWatchIdentifier, NegativeIdsAreRefused)
{
    EXPECT_EQ(FailureOf([] { FileWatchIdentifier(-1); }), "Invalid identifier");
    EXPECT_EQ(FileWatchIdentifier(0).GetId(), 0);
    EXPECT_TRUE(FileWatchIdentifier().IsEmpty());
    EXPECT_EQ(FileWatchIdentifier().GetId(), -1);
}

TEST(FileWatcherThreads, OnlyTheFirstThreadMayPollButAnyMayRemoveById)
{
    TestSupport::TempDir dir;
    Changes changes;
    bool destroyed = false;
    FileWatcher watcher;
    const FileWatchIdentifier id =
        watcher.AddWatch(dir.Path(), std::make_unique<RecordingListener>(&changes, &destroyed), 1);
    watcher.Poll();

    // Written by the other thread and read here after join(), which orders the two, so no lock is
    // needed.
    std::string pollFailure;
    std::string addFailure;
    std::thread other([&] {
        pollFailure = FailureOf([&] { watcher.Poll(); });
        addFailure = FailureOf([&] { watcher.AddWatch(dir / "x", std::make_unique<RecordingListener>(&changes)); });
        // Removal by id is allowed from a foreign thread and also destroys the listener, which the
        // flag shows after the join.
        watcher.RemoveWatch(id);
    });
    other.join();
    EXPECT_EQ(pollFailure, "Wrong thread, the underlying APIs must only be called from the same thread.");
    EXPECT_EQ(addFailure, pollFailure);
    EXPECT_TRUE(destroyed);

    FileWatcher moved(std::move(watcher)); // keeps the binding to this thread
    EXPECT_NO_THROW(moved.Poll());
}

TEST(FileWatcherThreads, ReportsEveryFileOfAFolderBeingFilledWhileItIsWatched)
{
    TestSupport::TempDir dir;
    Changes changes;
    FileWatcher watcher; // the real clock: changes are found by the folder's time
    watcher.AddWatch(dir.Path(), std::make_unique<RecordingListener>(&changes), 1);
    watcher.Poll();

    constexpr int fileCount = 40;
    // Atomic because this thread reads it in a loop while the writer sets it. The list of changes
    // needs no such care, since the listener is called from within Poll on this thread.
    std::atomic<bool> writerDone{false};
    std::thread writer([&] {
        for (int i = 0; i < fileCount; ++i)
            TestSupport::WriteFile(dir / ("file" + std::to_string(i)), std::string(100, 'x'));
        writerDone = true;
    });
    while (!writerDone)
        watcher.Poll();
    writer.join();

    // Whatever landed in the same clock tick as an earlier poll is found by
    // the next change of the folder's time.
    TestSupport::WriteFile(dir / "last", "");
    struct timespec times[2] {};
    times[0].tv_nsec = UTIME_OMIT;
    // One second after the epoch differs from any time the writer's files gave the folder, so the
    // last poll is sure to look again.
    times[1].tv_sec = 1;
    ASSERT_EQ(utimensat(AT_FDCWD, dir.Path().c_str(), times, 0), 0);
    watcher.Poll();

    std::map<std::string, int> created;
    for (const auto& change : changes) {
        // Modified is allowed here: a poll may see a file before its text is written and meet it
        // again with a newer time.
        EXPECT_NE(change.kind, FileChangeKind::Removed) << change;
        if (change.kind == FileChangeKind::Created)
            ++created[change.fileName];
    }
    // The 40 files of the writer and "last" make 41 names, and the loop below demands that each
    // was created exactly once.
    EXPECT_EQ(created.size(), static_cast<std::size_t>(fileCount + 1));
    for (const auto& [name, count] : created)
        EXPECT_EQ(count, 1) << name;
}

} // namespace
