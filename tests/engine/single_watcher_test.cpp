// The single watcher: the folder's tree first, then what appears or changes
// anywhere in it, each file handed over once it is readable and has settled.

#include "engine/single_watcher.h"

#include "pal/io/file_operations.h"
#include "support/failure_text.h"
#include "support/file_held_open.h"
#include "support/temp_dir.h"
#include "test_clock.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace EngineTest {
namespace {

using Names = std::vector<std::string>;

// What the watcher hands over once everything pending has settled.
Names TakeSettled(Veltrane::Engine::SingleWatcher& watcher)
{
    // The first take notes what each file looks like, and hands over
    // what had been noted before.
    Names names;
    watcher.TakeChanges(&names);
    TestClock::Advance(Veltrane::Engine::SingleWatcher::SettleTime);
    Names settled;
    watcher.TakeChanges(&settled);
    names.insert(names.end(), settled.begin(), settled.end());
    std::sort(names.begin(), names.end());
    return names;
}

class SingleWatcherTest : public testing::Test {
protected:
    // Waits until the watcher's thread has reported something that settles.
    Names WaitForSettled(Veltrane::Engine::SingleWatcher& watcher)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            const Names names = TakeSettled(watcher);
            if (!names.empty())
                return names;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return {};
    }
    void Write(const std::string& name, const std::string& bytes = "x") { TestSupport::WriteFile(folder_ / name, bytes); }
    // Puts a whole file in place at once, its folders made first: the
    // watcher sees it made, never changed after it was handed over.
    void Place(const std::string& name)
    {
        const std::string staged = staging_ / std::to_string(placed_++);
        TestSupport::WriteFile(staged, "x");
        boost::filesystem::create_directories(boost::filesystem::path(folder_ / name).parent_path());
        boost::filesystem::rename(staged, folder_ / name);
    }

    TestSupport::TempDir folder_;
    TestSupport::TempDir staging_;
    int placed_ = 0;
};

TEST_F(SingleWatcherTest, OffersTheWholeTreeFirstWithoutItsFolders)
{
    Write("a.txt");
    Write("sub/b.txt");
    Veltrane::Engine::SingleWatcher watcher(folder_.Path(), &TestClock::Read);
    EXPECT_EQ(TakeSettled(watcher), (Names{"a.txt", "sub/b.txt"}));
    Names names{"left over"};
    EXPECT_FALSE(watcher.TakeChanges(&names));
    EXPECT_TRUE(names.empty());
}

// A name with a character that no listing shows fails only itself.
TEST_F(SingleWatcherTest, PassesOverANameThatCannotBeListed)
{
    Write("a.txt");
    Write("pipe|name.txt");
    Write("tab\tfolder/c.txt");
    Write("sub/b.txt");
    Veltrane::Engine::SingleWatcher watcher(folder_.Path(), &TestClock::Read);
    EXPECT_EQ(TakeSettled(watcher), (Names{"a.txt", "sub/b.txt"}));
}

// The folder's text comes off the front only.
TEST_F(SingleWatcherTest, NamesAreRelativeToTheFolderEvenWhenItsNameRecurs)
{
    const std::string folder = folder_ / "data";
    TestSupport::WriteFile(folder + "/data/data.txt", "x");
    TestSupport::WriteFile(folder + "/xdatax.txt", "x");
    Veltrane::Engine::SingleWatcher watcher(folder, &TestClock::Read);
    EXPECT_EQ(TakeSettled(watcher), (Names{"data/data.txt", "xdatax.txt"}));
}

TEST_F(SingleWatcherTest, WatchesTheCurrentFolderAsDot)
{
    Write("a.txt");
    const auto before = Pal::IO::FileSystem::GetCurrentDirectory();
    ASSERT_TRUE(Pal::IO::FileSystem::SetCurrentDirectory(folder_.Path()));
    Names names;
    {
        Veltrane::Engine::SingleWatcher watcher(".", &TestClock::Read);
        names = TakeSettled(watcher);
    }
    Pal::IO::FileSystem::SetCurrentDirectory(before);
    EXPECT_EQ(names, (Names{"a.txt"}));
}

TEST_F(SingleWatcherTest, OffersAFileCreatedLaterByItsBareNameOnce)
{
    Veltrane::Engine::SingleWatcher watcher(folder_.Path(), &TestClock::Read);
    Write("new.txt");
    EXPECT_EQ(WaitForSettled(watcher), (Names{"new.txt"}));
    Names names;
    EXPECT_FALSE(watcher.TakeChanges(&names));
}

// Waits until every name given has settled and been handed over; answers
// what was handed over meanwhile, in byte order.
Names WaitForAll(Veltrane::Engine::SingleWatcher& watcher, const Names& expected)
{
    std::set<std::string> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::includes(seen.begin(), seen.end(), expected.begin(), expected.end()) &&
           std::chrono::steady_clock::now() < deadline) {
        const Names names = TakeSettled(watcher);
        seen.insert(names.begin(), names.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Names(seen.begin(), seen.end());
}

// Files made after the start in a sub-folder that was there, in one that
// appeared, and deeper in that one, are offered as a top-level one is.
TEST_F(SingleWatcherTest, OffersWhatIsMadeInSubFoldersAfterTheStartAtAnyDepth)
{
    Write("existing/old.txt");
    Write("existing/deep/old.txt");
    Veltrane::Engine::SingleWatcher watcher(folder_.Path(), &TestClock::Read);
    EXPECT_EQ(TakeSettled(watcher), (Names{"existing/deep/old.txt", "existing/old.txt"}));

    Place("existing/new.txt");
    Place("existing/deep/new.txt");
    Place("newsub/a.txt");
    Place("newsub/deeper/b.txt");
    Place("newsub/deeper/still/c.txt");
    const Names made{"existing/deep/new.txt", "existing/new.txt", "newsub/a.txt", "newsub/deeper/b.txt",
                     "newsub/deeper/still/c.txt"};
    EXPECT_EQ(WaitForAll(watcher, made), made);
    // Once watched, a new folder's later files come too.
    Place("newsub/deeper/later.txt");
    EXPECT_EQ(WaitForAll(watcher, {"newsub/deeper/later.txt"}), (Names{"newsub/deeper/later.txt"}));
}

// A folder that goes takes its watches along; under another name it is a
// new folder, whose files are offered under that name, and under its own
// name again it is watched anew.
TEST_F(SingleWatcherTest, AFolderThatGoesAndComesBackIsWatchedAsNew)
{
    Write("sub/inner/a.txt");
    Veltrane::Engine::SingleWatcher watcher(folder_.Path(), &TestClock::Read);
    EXPECT_EQ(TakeSettled(watcher), (Names{"sub/inner/a.txt"}));
    boost::filesystem::rename(folder_ / "sub", folder_ / "moved");
    Place("moved/inner/b.txt");
    EXPECT_EQ(WaitForAll(watcher, {"moved/inner/a.txt", "moved/inner/b.txt"}),
              (Names{"moved/inner/a.txt", "moved/inner/b.txt"}));
    boost::filesystem::remove_all(folder_ / "moved");
    Place("marker.txt");
    EXPECT_EQ(WaitForAll(watcher, {"marker.txt"}), (Names{"marker.txt"}));
    Place("moved/inner/c.txt");
    EXPECT_EQ(WaitForAll(watcher, {"moved/inner/c.txt"}), (Names{"moved/inner/c.txt"}));
}

// Hidden folders, and links to folders, have no watches: what is made in
// them after the start is not offered. (The watches are scanned in turn, so
// by the time a later file at the top is offered, one in a watched folder
// would have been too.)
TEST_F(SingleWatcherTest, HiddenFoldersAndLinksToFoldersAreNotWatched)
{
    Write(".hidden/old.txt");
    Write("elsewhere.txt");
    boost::filesystem::create_directories(folder_ / "target");
    TestSupport::TempDir outside;
    boost::filesystem::create_directory_symlink(outside.Path(), folder_ / "link");
    Veltrane::Engine::SingleWatcher watcher(folder_.Path(), &TestClock::Read);
    TakeSettled(watcher);
    Place(".hidden/new.txt");
    TestSupport::WriteFile(outside / "through the link.txt", "x");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Place("marker.txt");
    EXPECT_EQ(WaitForAll(watcher, {"marker.txt"}), (Names{"marker.txt"}));
}

// A hidden entry, file or folder, is never offered, at the top or below,
// whether it was there at the start or came later (editors' swap and lock
// files); a hidden file renamed to a visible name is a new file.
TEST_F(SingleWatcherTest, HiddenEntriesAreNeverOfferedAtAnyDepth)
{
    for (const char* name : {".before.txt", "sub/.before_sub.txt", ".hidden/inside.txt", "sub/.deep/inside.txt"})
        Write(name);
    Write("visible.txt");
    Veltrane::Engine::SingleWatcher watcher(folder_.Path(), &TestClock::Read);
    EXPECT_EQ(TakeSettled(watcher), (Names{"visible.txt"}));

    for (const char* name : {".after.txt", "sub/.after_sub.txt", ".doc.swp", "sub/.~lock.report.odt#",
                             ".made/inside.txt", "sub/.made/inside.txt", "sub/.made/deeper/inside.txt"})
        Place(name);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Place("marker.txt");
    Place("sub/marker.txt");
    EXPECT_EQ(WaitForAll(watcher, {"marker.txt", "sub/marker.txt"}), (Names{"marker.txt", "sub/marker.txt"}));

    boost::filesystem::rename(folder_ / "sub/.after_sub.txt", folder_ / "sub/after_sub.txt");
    EXPECT_EQ(WaitForAll(watcher, {"sub/after_sub.txt"}), (Names{"sub/after_sub.txt"}));
}

// Between any two takes the file grows: however long the takes lie apart,
// it is not offered until it stays the same for the settle time.
TEST_F(SingleWatcherTest, HoldsAFileBackUntilItStopsChanging)
{
    Veltrane::Engine::SingleWatcher watcher(folder_.Path(), &TestClock::Read);
    Names names;
    for (std::size_t size = 1; size < 6; ++size) {
        Write("growing.bin", std::string(size, 'x'));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        watcher.TakeChanges(&names);
        EXPECT_TRUE(names.empty()) << "offered at " << size << " bytes";
        TestClock::Advance(Veltrane::Engine::SingleWatcher::SettleTime);
    }
    EXPECT_EQ(WaitForSettled(watcher), (Names{"growing.bin"}));
}

// Another process still has the file open for writing: however long it
// stays the same meanwhile, it is handed over only once that one closed it.
TEST_F(SingleWatcherTest, HoldsAFileBackWhileAnotherProcessHasItOpenForWriting)
{
    Write("a.bin", "the first half");
    TestSupport::FileHeldOpen writer(folder_ / "a.bin", TestSupport::FileHeldOpen::Access::Writing);
    Veltrane::Engine::SingleWatcher watcher(folder_.Path(), &TestClock::Read);
    EXPECT_TRUE(TakeSettled(watcher).empty()) << "handed over while it is written";
    TestClock::Advance(Veltrane::Engine::SingleWatcher::SettleTime);
    Names names;
    watcher.TakeChanges(&names);
    EXPECT_TRUE(names.empty()) << "handed over while it is written";
    writer.Close();
    EXPECT_EQ(WaitForSettled(watcher), (Names{"a.bin"}));
}

// A file handed over once is offered again on request (its upload did not
// hold), after it has settled anew.
TEST_F(SingleWatcherTest, ANameOfferedAgainIsHandedOverOnceItSettles)
{
    Write("a.txt");
    Veltrane::Engine::SingleWatcher watcher(folder_.Path(), &TestClock::Read);
    EXPECT_EQ(TakeSettled(watcher), (Names{"a.txt"}));
    watcher.Offer("a.txt");
    Names names;
    watcher.TakeChanges(&names);
    EXPECT_TRUE(names.empty()) << "handed over before it settled again";
    TestClock::Advance(Veltrane::Engine::SingleWatcher::SettleTime);
    watcher.TakeChanges(&names);
    EXPECT_EQ(names, (Names{"a.txt"}));
}

TEST_F(SingleWatcherTest, ANameWhoseFileWentStaysPendingAndIsNeverOffered)
{
    Write("gone.txt");
    Veltrane::Engine::SingleWatcher watcher(folder_.Path(), &TestClock::Read);
    boost::filesystem::remove(folder_ / "gone.txt");
    Write("later.txt");
    EXPECT_EQ(WaitForSettled(watcher), (Names{"later.txt"}));
    // Deleted after the start: nothing is reported for it. (The scripted
    // clock settles a file at once, so a late event of the write of
    // later.txt may offer that one again here; a real second does not.)
    Write("brief.txt");
    boost::filesystem::remove(folder_ / "brief.txt");
    for (int take = 0; take < 3; ++take) {
        for (const std::string& name : TakeSettled(watcher))
            EXPECT_EQ(name, "later.txt");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Twenty times what the poll took, within a tenth of a second and a fifth
// of the settle time: an idle watch wakes about ten times a second, and a
// large tree's polls take about a twentieth of a processor.
TEST(SingleWatcherPause, IsTwentyTimesThePollWithinATenthOfASecondAndAFifthOfTheSettleTime)
{
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    const struct {
        std::chrono::steady_clock::duration poll;
        std::chrono::steady_clock::duration pause;
    } cases[] = {
        {microseconds(0), milliseconds(100)},   {microseconds(40), milliseconds(100)},
        {milliseconds(5), milliseconds(100)},   {microseconds(7500), milliseconds(150)},
        {milliseconds(10), milliseconds(200)},  {milliseconds(80), milliseconds(200)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Veltrane::Engine::SingleWatcher::PauseAfterPoll(c.poll), c.pause)
            << "after a poll of " << std::chrono::duration_cast<microseconds>(c.poll).count() << " us";
}

TEST_F(SingleWatcherTest, AMissingFolderIsNoFailure)
{
    Veltrane::Engine::SingleWatcher watcher(folder_ / "not-yet", &TestClock::Read);
    Names names;
    EXPECT_FALSE(watcher.TakeChanges(&names));
}

TEST_F(SingleWatcherTest, RefusesToTakeIntoNothing)
{
    Veltrane::Engine::SingleWatcher watcher(folder_.Path(), &TestClock::Read);
    EXPECT_EQ(TestSupport::FailureOf([&] { watcher.TakeChanges(nullptr); }), "Null pointer: result");
}

} // namespace
} // namespace EngineTest
