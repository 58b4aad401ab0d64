/*
 * Drives a DiskSegmentProcessor against real files in a temporary folder and checks contents,
 * names, locks, records and counters. ProcessorFixture supplies what surrounds the processor: the
 * state carried from segment to segment, the running flag, the notices and the reports of ended
 * files. Its Write and Read enqueue one task and wait for the future, so the failure of a task
 * surfaces in the calling test. Received data goes to a name ending in .veltrane_part and gets its
 * final name once complete. Derived fixtures run the tests with links refused or with the disk
 * simulated.
 */
#include "core/common/disk/disk_segment_processor.h"

#include "core/common/segments/additional_segment_state.h"
#include "core/common/segments/segment_buffer.h"
#include "core/common/segments/stream.h"
#include "pal/io/file_lock.h"
#include "pal/io/file_operations.h"
#include "support/failure_text.h"
#include "support/part_file_record.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <tuple>
#include <vector>

namespace Veltrane::Core::Common::Disk {
namespace {

namespace fs = std::filesystem;
using Filer::FilerWorkUnit;
using Filer::FilerWorkUnitList;
using Segments::AdditionalSegmentState;
using Segments::SegmentBuffer;
using TestSupport::FailureOf;
using Types::Identifiers::TransferID;
using Types::Transfer::FileEnd;

// One fixed time for entries and part file records, so the records can be compared exactly.
const auto Modified = Pal::Time::UtcDateTime::FromWholeSeconds(1400000000);

Types::IO::AbsoluteFileInformationWithResumeOffset Entry(const std::string& path, std::int64_t size,
                                                         bool directory = false, std::int64_t resumeOffset = 0)
{
    return {Types::IO::AbsoluteFileInformation(path, size, 0640, Modified, directory), resumeOffset};
}

// length counts bytes of the file, segmentOffset is where they lie in the segment buffer, and
// continues says that the file goes on in the next segment. The resume offset is taken from the
// entry, so the two cannot disagree.
FilerWorkUnit Unit(const Types::IO::AbsoluteFileInformationWithResumeOffset& entry, std::int64_t length,
                   std::int64_t segmentOffset, std::int32_t index, bool continues)
{
    return FilerWorkUnit(entry, entry.resumeOffset, length, segmentOffset, index, continues);
}

// Everything a finished file would have changed: mode, owner, size and times
// (the change time moves with any of them).
auto AttributesOf(const std::string& path)
{
    // Zeroed first, so a failed stat, which is reported but does not stop the test, still yields
    // defined values.
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return std::make_tuple(status.st_mode, status.st_uid, status.st_gid, status.st_size, status.st_mtim.tv_sec,
                           status.st_mtim.tv_nsec, status.st_ctim.tv_sec, status.st_ctim.tv_nsec);
}

// The pattern repeats every 29 bytes, which does not divide the block sizes in use. Byte 8192 is
// first + 14, so with 'A' the second 8 KiB begin with 'O', and data written at the wrong block
// offset is noticed.
std::string Pattern(std::size_t size, char first)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(first + i % 29);
    return bytes;
}

struct Report {
    FileEnd end;
    std::string path;
};

// A processor with the bookkeeping a data channel keeps around it.
struct ProcessorFixture : ::testing::Test {
    explicit ProcessorFixture(bool simulated = false, FollowLinks followLinks = FollowLinks::Yes)
        : processor(
              simulated,
              [this](const TransferID&, FileEnd end, const boost::filesystem::path& path) {
                  // The processor may call this from a thread of its own while the test reads the
                  // list.
                  std::lock_guard<std::mutex> lock(mutex);
                  reports.push_back({end, path.string()});
              },
              followLinks)
    {
    }

    std::shared_ptr<SegmentBuffer> Segment(std::int32_t size, std::uint32_t sequence = 0)
    {
        auto segment = std::make_shared<SegmentBuffer>(size);
        segment->SetSequenceNumber(sequence);
        return segment;
    }

    // Both ways of failing reach the caller: enqueueing may throw at once, and get() rethrows what
    // the task threw. The future yields the segment that was passed in.
    std::shared_ptr<SegmentBuffer> Write(const FilerWorkUnitList& units, std::shared_ptr<SegmentBuffer> segment)
    {
        auto future = processor.EnqueueWriteSegmentToDisk(units, std::move(segment), transferID, &state, running,
                                                          [this] { ++notices; });
        return future.get();
    }

    std::shared_ptr<SegmentBuffer> Read(const FilerWorkUnitList& units, std::shared_ptr<SegmentBuffer> segment)
    {
        auto future = processor.EnqueueReadSegmentFromDisk(units, std::move(segment), transferID, &state, running,
                                                           [this] { ++notices; });
        return future.get();
    }

    // The notices of the tasks enqueued so far: they come after their
    // futures, so one more task is run behind them first.
    int Notices()
    {
        // A false running flag keeps the extra task off the disk, and its empty callback leaves
        // the count alone.
        std::atomic<bool> skip{false};
        processor.EnqueueReadSegmentFromDisk({}, Segment(4096), transferID, &state, skip, [] {}).get();
        return notices.load();
    }

    std::vector<Report> Reports()
    {
        // A copy is returned, so callers can index the result after the lock is released.
        std::lock_guard<std::mutex> lock(mutex);
        return reports;
    }

    TestSupport::TempDir folder;
    TransferID transferID = TransferID::NewID();
    // Carries open files and counters from one call to the next, so consecutive writes in a test
    // act as consecutive segments of one transfer.
    AdditionalSegmentState state;
    // Tasks that find this false skip their disk work but still finish their future and give their
    // notice.
    std::atomic<bool> running{true};
    std::atomic<int> notices{0};
    std::mutex mutex;
    std::vector<Report> reports; // guarded by mutex
    // Declared last and therefore destroyed first, while the mutex, reports, notices and state
    // that its callbacks and tasks refer to still exist.
    DiskSegmentProcessor processor;
};

using DiskSegmentProcessorTest = ProcessorFixture;

// Segments of 8 KiB stand in for the 32 MiB ones: the processor only follows
// the units.
TEST_F(DiskSegmentProcessorTest, KeepsAFileOpenAcrossSegmentsAndFinalizesItAfterItsLastUnit)
{
    // The folder "out" does not exist yet; the processor has to make it.
    const std::string path = folder / "out/file.bin";
    const auto entry = Entry(path, 8192 + 8192 + 3000);
    const std::string bytes = Pattern(8192 + 8192 + 3000, 'A');
    // 19384 bytes in three segments. The first two units say that the file continues, the third
    // ends it.
    const std::vector<FilerWorkUnitList> segments = {{Unit(entry, 8192, 0, 0, true)},
                                                     {Unit(entry, 8192, 0, 0, true)},
                                                     {Unit(entry, 3000, 0, 0, false)}};
    for (std::size_t s = 0; s < segments.size(); ++s) {
        auto segment = Segment(8192, static_cast<std::uint32_t>(s));
        std::memcpy(segment->GetData(), bytes.data() + s * 8192, s < 2 ? 8192 : 3000);
        // The last segment counts 4096 received bytes for a unit of 3000, so the file has to be
        // cut to its size and not to what arrived.
        segment->SetReceivedBytes(s < 2 ? 8192 : 4096);
        Write(segments[s], segment);
        // While the file continues it stays in openFiles and the final name does not exist; both
        // change with the third unit.
        EXPECT_EQ(state.openFiles.size(), s < 2 ? 1u : 0u) << s;
        EXPECT_EQ(fs::exists(path), s == 2) << s;
    }
    EXPECT_EQ(TestSupport::ReadFile(path), bytes);
    // One notice for each write. Waiting for them here also lets the tasks finish before the
    // counters are read.
    EXPECT_EQ(Notices(), 3);
    EXPECT_EQ(state.filesCompleted, 1u);
    EXPECT_EQ(state.bytesCompleted, 8192 + 8192 + 3000);
    EXPECT_EQ(state.filesLeftUnfinished, 0u);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].end, FileEnd::Completed);
    EXPECT_EQ(Reports()[0].path, path);
}

TEST_F(DiskSegmentProcessorTest, ReadsTheUnitsOfASegmentFromTheirFiles)
{
    const std::string a = folder / "a";
    const std::string b = folder / "b";
    TestSupport::WriteFile(a, Pattern(9000, 'a'));
    TestSupport::WriteFile(b, Pattern(100, 'b'));
    const auto entryA = Entry(a, 9000);
    const auto entryB = Entry(b, 100);
    auto segment = Segment(8192);
    // 8192 of 9000 bytes fit, so the file stays open for its last 808.
    Read({Unit(entryA, 8192, 0, 0, true)}, segment);
    EXPECT_EQ(std::string(static_cast<const char*>(segment->GetData()), 8192), Pattern(9000, 'a').substr(0, 8192));
    EXPECT_EQ(state.openFiles.size(), 1u);

    segment = Segment(16384, 1);
    // The rest of the first file comes before the second, whose bytes start at the next 4096
    // boundary of the buffer.
    Read({Unit(entryA, 808, 0, 0, false), Unit(entryB, 100, 4096, 1, false)}, segment);
    const auto* data = static_cast<const char*>(segment->GetData());
    EXPECT_EQ(std::string(data, 808), Pattern(9000, 'a').substr(8192));
    EXPECT_EQ(std::string(data + 4096, 100), Pattern(100, 'b'));
    EXPECT_TRUE(state.openFiles.empty());
    EXPECT_EQ(state.filesCompleted, 2u);
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0].end, FileEnd::Sent); // read for sending: never completed here
}

TEST_F(DiskSegmentProcessorTest, ResumesAPartFileAtItsResumeOffset)
{
    const std::string path = folder / "file";
    // The part file has 27 bytes beyond the offset. The 50 new bytes go to offset 4096 and must
    // replace them, giving 4146 bytes in all.
    TestSupport::WriteFile(path + ".veltrane_part", Pattern(4096, 'r') + "stale bytes past the offset");
    const auto entry = Entry(path, 4096 + 50, false, 4096);
    auto segment = Segment(8192);
    std::memcpy(segment->GetData(), Pattern(50, 'n').data(), 50);
    segment->SetReceivedBytes(4096);
    Write({Unit(entry, 50, 0, 0, false)}, segment);
    EXPECT_EQ(TestSupport::ReadFile(path), Pattern(4096, 'r') + Pattern(50, 'n'));
}

TEST_F(DiskSegmentProcessorTest, StartingAFileAfreshReplacesItsStalePartFile)
{
    const std::string path = folder / "file";
    // 20000 old bytes against a new file of 5: none of the old ones may survive.
    TestSupport::WritePartFile(path + ".veltrane_part", std::string(20000, 'x'),
                               Types::IO::PartFileSource(20000, Modified));
    auto segment = Segment(8192);
    std::memcpy(segment->GetData(), "fresh", 5);
    segment->SetReceivedBytes(4096);
    Write({Unit(Entry(path, 5), 5, 0, 0, false)}, segment);
    EXPECT_EQ(TestSupport::ReadFile(path), "fresh");
    // The finished file keeps no record: it is no part file.
    EXPECT_EQ(TestSupport::RecordedPartFileSource(path), "<none>");
}

// A part file that another open file holds locked (another transfer,
// here or in another process) is not written, resumed, replaced or
// renamed: the write fails naming the file, and the part file keeps its
// bytes.
TEST_F(DiskSegmentProcessorTest, APartFileHeldByAnotherTransferIsNeverWritten)
{
    const Types::IO::PartFileSource begun(40000, Modified);
    // Offset 0 would replace the held part file, and 8192, exactly its length, would append to it.
    // Both must be refused.
    for (const std::int64_t resumeOffset : {std::int64_t{0}, std::int64_t{8192}}) {
        SCOPED_TRACE(resumeOffset);
        const std::string path = folder / ("held " + std::to_string(resumeOffset));
        TestSupport::WritePartFile(path + ".veltrane_part", Pattern(8192, 'h'), begun);
        // The lock belongs to this separate open of the file, so it stands in the processor's way
        // even within one process.
        const int holder = ::open((path + ".veltrane_part").c_str(), O_RDONLY);
        ASSERT_EQ(Pal::IO::FileLock::TryLockExclusive(holder), Pal::IO::FileLock::Result::Taken);
        auto segment = Segment(8192);
        std::memcpy(segment->GetData(), Pattern(8192, 'w').data(), 8192);
        segment->SetReceivedBytes(8192);
        // Either way one segment of 8192 bytes completes the file, at 8192 or 16384 bytes.
        const std::int64_t size = resumeOffset + 8192;
        EXPECT_EQ(FailureOf([&] {
                      Write({Unit(Entry(path, size, false, resumeOffset), 8192, 0, 0, false)}, segment);
                  }),
                  "\"" + path + "\" is being received by another transfer");
        EXPECT_EQ(TestSupport::ReadFile(path + ".veltrane_part"), Pattern(8192, 'h'));
        // The record has to survive as well as the bytes, or a later resume would be matched
        // against the wrong source.
        EXPECT_EQ(TestSupport::RecordedPartFileSource(path + ".veltrane_part"), begun.Encode());
        EXPECT_FALSE(fs::exists(path));
        // Drops whatever the failed write left open, so that the next write starts clean with the
        // same state.
        state.CloseAll();
        // Let go, it is the next transfer's.
        ::close(holder);
        Write({Unit(Entry(path, size, false, resumeOffset), 8192, 0, 0, false)}, segment);
        // Started afresh, the file holds just the new bytes; resumed, it keeps the old 8192 in
        // front.
        EXPECT_EQ(TestSupport::ReadFile(path),
                  (resumeOffset == 0 ? std::string() : Pattern(8192, 'h')) + Pattern(8192, 'w'));
    }
}

// While this side writes a part file, it holds it: another open file
// cannot take its lock.
TEST_F(DiskSegmentProcessorTest, APartFileBeingWrittenIsHeld)
{
    const std::string path = folder / "writing";
    auto segment = Segment(8192);
    segment->SetReceivedBytes(8192);
    // 8192 of 20000 bytes with more to come, so the part file stays open after the write returns.
    Write({Unit(Entry(path, 20000), 8192, 0, 0, true)}, segment);
    ASSERT_EQ(state.openFiles.size(), 1u);
    const int other = ::open((path + ".veltrane_part").c_str(), O_RDONLY);
    // Even a shared lock is refused, so the processor's own lock must be exclusive.
    EXPECT_EQ(Pal::IO::FileLock::TryLockShared(other), Pal::IO::FileLock::Result::HeldElsewhere);
    state.CloseAll();
    // The same descriptor succeeds now, which ties the lock to the open file in state and not to
    // the end of the process.
    EXPECT_EQ(Pal::IO::FileLock::TryLockShared(other), Pal::IO::FileLock::Result::Taken);
    ::close(other);
}

// A resumed part file keeps the record it was begun with; one begun afresh
// records its new source in place of the old one.
TEST_F(DiskSegmentProcessorTest, APartFileRecordsTheSourceItWasBegunFor)
{
    const std::string resumed = folder / "resumed";
    const std::string fresh = folder / "fresh";
    const Types::IO::PartFileSource begun(40000, Modified);
    TestSupport::WritePartFile(resumed + ".veltrane_part", Pattern(8192, 'r'), begun);
    TestSupport::WritePartFile(fresh + ".veltrane_part", Pattern(8192, 'o'), begun);
    // A different modification time makes the new record distinguishable from the old one at the
    // same size.
    const Pal::Time::UtcDateTime later = Pal::Time::UtcDateTime::AddWholeSeconds(Modified, 60);
    // Spelled out because Entry() fixes the time to Modified.
    const Types::IO::AbsoluteFileInformationWithResumeOffset freshEntry{
        Types::IO::AbsoluteFileInformation(fresh, 40000, 0640, later, false), 0};
    // Both stay part files: the first goes on in the next segment, the
    // second is cut short.
    auto segment = Segment(16384);
    // 12288 bytes cover the first unit's 8192 and half of the second's, which starts at 8192 in
    // the buffer and would need 16384.
    segment->SetReceivedBytes(12288);
    Write({Unit(Entry(resumed, 40000, false, 8192), 8192, 0, 0, true), Unit(freshEntry, 8192, 8192, 1, false)},
          segment);
    EXPECT_EQ(TestSupport::RecordedPartFileSource(resumed + ".veltrane_part"), begun.Encode());
    EXPECT_EQ(TestSupport::RecordedPartFileSource(fresh + ".veltrane_part"),
              Types::IO::PartFileSource(40000, later).Encode());
}

// A link planted in a part file's place is never written through: a fresh
// start removes the link itself, a resumed one is refused.
TEST_F(DiskSegmentProcessorTest, ASymbolicLinkInAPartFilesPlaceIsNeverWrittenThrough)
{
    const std::string outside = folder / "outside";
    fs::create_directories(outside);
    // 8192 bytes, so that resuming at 4096 below would be possible by size, and a refusal must
    // come from the link.
    TestSupport::WriteFile(outside + "/kept", std::string(8192, 'k'));
    const std::string dangling = folder / "in/dangling";
    const std::string kept = folder / "in/kept";
    fs::create_directories(folder / "in");
    // The target does not exist. Opening through this link with creation allowed would make a file
    // outside.
    fs::create_symlink(outside + "/created", dangling + ".veltrane_part");
    fs::create_symlink(outside + "/kept", kept + ".veltrane_part");
    fs::create_symlink(outside + "/kept", folder / "in/final");

    auto segment = Segment(8192);
    std::memcpy(segment->GetData(), "fresh", 5);
    segment->SetReceivedBytes(4096);
    // A fresh start: the link is removed and a regular part file takes its place before the
    // rename.
    Write({Unit(Entry(dangling, 5), 5, 0, 0, false)}, segment);
    EXPECT_EQ(TestSupport::ReadFile(dangling), "fresh");
    EXPECT_FALSE(fs::is_symlink(dangling));
    EXPECT_FALSE(fs::exists(outside + "/created"));

    // The final name a link: the link goes, not what it names.
    Write({Unit(Entry(folder / "in/final", 5), 5, 0, 0, false)}, segment);
    EXPECT_FALSE(fs::is_symlink(folder / "in/final"));
    EXPECT_EQ(TestSupport::ReadFile(folder / "in/final"), "fresh");

    segment->SetReceivedBytes(8192);
    // 4096 + 4904 = 9000. Resuming needs the existing bytes, so the link cannot simply be replaced
    // and the open has to fail.
    EXPECT_EQ(FailureOf([&] { Write({Unit(Entry(kept, 9000, false, 4096), 4904, 0, 0, false)}, segment); }),
              "Cannot open file \"" + kept + ".veltrane_part\"");
    // Compared inside EXPECT_TRUE, so a failure does not print 8 KiB of content.
    EXPECT_TRUE(TestSupport::ReadFile(outside + "/kept") == std::string(8192, 'k')) << "written through the link";

    // Nor is a folder made where a dangling link points.
    fs::create_symlink(outside + "/made", folder / "in/folder link");
    // The link stands once as the direct parent and once further up the path; neither may create
    // its target.
    for (const std::string& path : {folder / "in/folder link/f", folder / "in/folder link/deeper/f"})
        EXPECT_NE(FailureOf([&] { Write({Unit(Entry(path, 5), 5, 0, 0, false)}, segment); }), "<no failure>") << path;
    EXPECT_FALSE(fs::exists(outside + "/made"));
}

// A client's destination may sit behind a link, and a folder below it is made
// and written through it.
TEST_F(DiskSegmentProcessorTest, WritesThroughALinkedDestinationFolder)
{
    fs::create_directories(folder / "real");
    fs::create_directory_symlink(folder / "real", folder / "home");
    auto segment = Segment(8192);
    std::memcpy(segment->GetData(), "data", 4);
    segment->SetReceivedBytes(4096);
    // A folder takes no bytes of the segment, so both units can start at offset 0. The parent
    // "sub" has no unit of its own and is made along with the file.
    Write({Unit(Entry(folder / "home/made", 0, true), 0, 0, 0, false),
           Unit(Entry(folder / "home/sub/file", 4), 4, 0, 1, false)},
          segment);
    EXPECT_TRUE(fs::is_directory(folder / "real/made"));
    EXPECT_EQ(TestSupport::ReadFile(folder / "real/sub/file"), "data");
}

// A server's processor: its share's paths are checked when a request comes,
// but a transfer may run for hours.
struct ShareProcessorTest : ProcessorFixture {
    // FollowLinks::No is the one difference from the tests above, where a linked folder is
    // followed.
    ShareProcessorTest() : ProcessorFixture(false, FollowLinks::No) {}
};

TEST_F(ShareProcessorTest, AFolderReplacedByALinkAfterThePathWasCheckedLeadsNowhere)
{
    const std::string share = folder / "share";
    const std::string outside = folder / "outside";
    fs::create_directories(share + "/sub");
    fs::create_directories(outside);
    const std::string sub = share + "/sub";
    // The check passes now and is not repeated, so the processor itself has to notice what changes
    // afterwards.
    EXPECT_TRUE(Pal::IO::FileSystem::IsInsideDirectory(share, sub + "/new/file"));
    auto segment = Segment(8192);
    std::memcpy(segment->GetData(), "data", 4);
    segment->SetReceivedBytes(8192);
    Write({Unit(Entry(sub + "/first", 4), 4, 0, 0, false)}, segment);
    EXPECT_EQ(TestSupport::ReadFile(sub + "/first"), "data");

    // A local user moves the folder away and leaves a link in its place.
    fs::rename(sub, share + "/moved");
    fs::create_directory_symlink(outside, sub);
    // A resumable part file waits behind the link, so following it would find something to
    // continue.
    TestSupport::WriteFile(outside + "/resumed.veltrane_part", std::string(4096, 'r'));
    // In each case the folder to be made or entered comes first, so the failure names that folder,
    // while the link blamed is sub throughout.
    const struct {
        FilerWorkUnit unit;
        std::string made; // the folder made first
    } cases[] = {
        {Unit(Entry(sub + "/file", 4), 4, 0, 0, false), sub},
        {Unit(Entry(sub + "/new/file", 4), 4, 0, 0, false), sub + "/new"},
        {Unit(Entry(sub + "/folder", 0, true), 0, 0, 0, false), sub + "/folder"},
        {Unit(Entry(sub + "/resumed", 9000, false, 4096), 4904, 0, 0, false), sub},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FailureOf([&] { Write({c.unit}, segment); }),
                  "Make directory '\"" + c.made + "\"' failed: \"" + sub + "\" is a symbolic link.")
            << c.unit.GetFile().fileInformation.GetPath();
    // Nothing was added outside: the one entry is the part file placed there above.
    ASSERT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    EXPECT_EQ(TestSupport::ReadFile(outside + "/resumed.veltrane_part"), std::string(4096, 'r'));
    EXPECT_EQ(TestSupport::ReadFile(share + "/moved/first"), "data");
}

TEST_F(ShareProcessorTest, AFreshStartReplacesAStalePartFileAndALinkInItsPlaceAsALink)
{
    const std::string outside = folder / "outside";
    const std::string stale = folder / "share/stale";
    const std::string linked = folder / "share/linked";
    fs::create_directories(outside);
    fs::create_directories(folder / "share");
    TestSupport::WriteFile(outside + "/kept", "kept");
    TestSupport::WriteFile(stale + ".veltrane_part", "stale bytes of an earlier try");
    fs::create_symlink(outside + "/kept", linked + ".veltrane_part");
    auto segment = Segment(8192);
    std::memcpy(segment->GetData(), "fresh", 5);
    segment->SetReceivedBytes(4096);
    // A fresh start needs nothing of the old part file, so stale bytes and a link are both removed
    // rather than refused.
    for (const std::string& path : {stale, linked}) {
        Write({Unit(Entry(path, 5), 5, 0, 0, false)}, segment);
        EXPECT_EQ(TestSupport::ReadFile(path), "fresh") << path;
        EXPECT_FALSE(fs::is_symlink(path)) << path;
    }
    EXPECT_EQ(TestSupport::ReadFile(outside + "/kept"), "kept");
}

// The part file was opened before its folder was replaced: finishing it
// neither renames nor changes anything where the link points, though files
// of both names stand there.
TEST_F(ShareProcessorTest, AFolderReplacedByALinkBeforeAFileIsFinishedLeadsNowhere)
{
    const std::string share = folder / "share";
    const std::string outside = folder / "outside";
    const std::string sub = share + "/sub";
    fs::create_directories(sub);
    fs::create_directories(outside);
    const std::string path = sub + "/file";
    // 8192 + 5 bytes, so the file needs a second segment and its part file is still open when the
    // folder is swapped.
    const auto entry = Entry(path, 8192 + 5);
    state.owner = Pal::IO::FileOwner{4321, 5432}; // given only by the superuser, ignored otherwise
    auto segment = Segment(8192);
    std::memset(segment->GetData(), 'n', 8192);
    segment->SetReceivedBytes(8192);
    Write({Unit(entry, 8192, 0, 0, true)}, segment);
    ASSERT_EQ(state.openFiles.size(), 1u);

    // The open part file moves along with its folder, and the old path now leads through the link
    // to other files.
    fs::rename(sub, share + "/moved");
    fs::create_directory_symlink(outside, sub);
    const std::string outsideFiles[] = {outside + "/file", outside + "/file.veltrane_part"};
    // decltype does not evaluate the call, so no stat of an empty path takes place.
    std::vector<decltype(AttributesOf(""))> before;
    for (const auto& file : outsideFiles) {
        TestSupport::WriteFile(file, "outside " + file);
        // Owner read and write alone differs from the 0640 of the entry, so applying the entry's
        // mode here would show.
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        before.push_back(AttributesOf(file));
    }

    segment->SetReceivedBytes(4096);
    // The data still goes to the open file; the step that depends on the path fails instead of
    // renaming the file of the same name outside.
    EXPECT_EQ(FailureOf([&] { Write({Unit(entry, 5, 0, 0, false)}, segment); }),
              "Cannot rename part file '" + path + ".veltrane_part' to '" + path + "'");
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(AttributesOf(outsideFiles[i]), before[i]) << outsideFiles[i];
        EXPECT_TRUE(TestSupport::ReadFile(outsideFiles[i]) == "outside " + outsideFiles[i]) << outsideFiles[i];
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2);
    // The part file itself, cut to its size, keeps its name where it went.
    EXPECT_EQ(TestSupport::ReadFile(share + "/moved/file.veltrane_part"), std::string(8192, 'n') + "nnnnn");
    // Neither finished under its final name nor reported as ended.
    EXPECT_FALSE(fs::exists(share + "/moved/file"));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DiskSegmentProcessorTest, ResumeOffsetBeyondThePartFileFails)
{
    const std::string path = folder / "file";
    // Five bytes cannot hold an offset of 8192; going on would leave a gap in the file.
    TestSupport::WriteFile(path + ".veltrane_part", "short");
    auto segment = Segment(8192);
    segment->SetReceivedBytes(8192);
    EXPECT_EQ(FailureOf([&] { Write({Unit(Entry(path, 9000, false, 8192), 808, 0, 0, false)}, segment); }),
              "Resume offset exceeds the physical size of the file.");
    EXPECT_EQ(Notices(), 1); // the loop is woken for a failure too
}

TEST_F(DiskSegmentProcessorTest, ReceivedBytesCutASegmentShort)
{
    const std::string first = folder / "first";
    const std::string second = folder / "second";
    // 8192 of 32768 bytes arrive. The first unit gets 8192 of its 20000, and the second, placed at
    // 20480, the next multiple of 4096 after 20000, gets none.
    auto segment = Segment(32768);
    std::memcpy(segment->GetData(), Pattern(8192, 'f').data(), 8192);
    segment->SetReceivedBytes(8192);
    Write({Unit(Entry(first, 20000), 20000, 0, 0, false), Unit(Entry(second, 100), 100, 20480, 1, false)}, segment);

    EXPECT_EQ(TestSupport::ReadFile(first + ".veltrane_part"), Pattern(8192, 'f'));
    EXPECT_FALSE(fs::exists(first));
    // A unit without any received bytes leaves no part file behind and is not counted as
    // unfinished.
    EXPECT_FALSE(fs::exists(second + ".veltrane_part"));
    EXPECT_TRUE(state.lastUnitTruncated);
    EXPECT_EQ(state.filesLeftUnfinished, 1u);
    // The part file says which source it holds the first bytes of.
    EXPECT_EQ(TestSupport::RecordedPartFileSource(first + ".veltrane_part"),
              Types::IO::PartFileSource(20000, Modified).Encode());
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].end, FileEnd::Unfinished);
    // An unfinished file is reported under its part file name, the one that exists on disk.
    EXPECT_EQ(Reports()[0].path, first + ".veltrane_part");
}

TEST_F(DiskSegmentProcessorTest, CreatesTheFoldersOfASegment)
{
    const std::string one = folder / "one/two";
    const std::string other = folder / "other";
    auto segment = Segment(8192);
    // Folder units carry no data, so they are carried out even when nothing was received.
    segment->SetReceivedBytes(0);
    Write({Unit(Entry(one, 0, true), 0, 0, 0, false), Unit(Entry(other, 0, true), 0, 0, 1, false)}, segment);
    EXPECT_TRUE(fs::is_directory(one));
    EXPECT_TRUE(fs::is_directory(other));
    EXPECT_TRUE(state.openFiles.empty());
    // The counter covers files; folders do not raise it.
    EXPECT_EQ(state.filesCompleted, 0u);
}

TEST_F(DiskSegmentProcessorTest, QueuedTaskSkipsTheDiskOnceStopped)
{
    running = false;
    const std::string path = folder / "file";
    auto segment = Segment(8192);
    segment->SetReceivedBytes(8192);
    // The segment comes back although nothing was written, so its buffer is not lost to the
    // caller.
    EXPECT_EQ(Write({Unit(Entry(path, 10), 10, 0, 0, false)}, segment), segment);
    EXPECT_EQ(Notices(), 1);
    EXPECT_TRUE(fs::is_empty(folder.Path()));
}

TEST_F(DiskSegmentProcessorTest, ContinuedFileMustMatchTheFirstUnit)
{
    TestSupport::WriteFile(folder / "a", Pattern(9000, 'a'));
    auto segment = Segment(8192);
    Read({Unit(Entry(folder / "a", 9000), 8192, 0, 0, true)}, segment);
    // File "a" is still open in state and expected to go on, so a first unit for any other path is
    // refused.
    EXPECT_EQ(FailureOf([&] { Read({Unit(Entry(folder / "b", 808), 808, 0, 1, false)}, segment); }),
              "Continued file path name does not match.");
    // Closes the file but keeps its entry in the list: the path matches now, and the missing open
    // file is what fails.
    state.openFiles.front().Close();
    EXPECT_EQ(FailureOf([&] { Read({Unit(Entry(folder / "a", 9000), 808, 0, 0, false)}, segment); }),
              "Continued file is not already opened.");
}

TEST_F(DiskSegmentProcessorTest, RefusesWorkOnceStopped)
{
    processor.Stop();
    auto segment = Segment(4096);
    // Work is refused even with an empty unit list, so the stop is noticed before any unit is
    // looked at.
    EXPECT_EQ(FailureOf([&] { Write({}, segment); }), "Service stopped: DiskSegmentProcessor");
    EXPECT_EQ(FailureOf([&] { Read({}, segment); }), "Service stopped: DiskSegmentProcessor");

    // The move leaves the fixture's processor without its contents, and calls on it now fail with
    // a different text than after Stop alone.
    DiskSegmentProcessor moved(std::move(processor));
    EXPECT_EQ(FailureOf([&] { (void)processor.IsSimulated(); }), "Object disposed.");
    EXPECT_EQ(FailureOf([&] { Write({}, segment); }), "Object disposed.");
    processor.Stop(); // nothing to stop
}

struct SimulatedProcessorTest : ProcessorFixture {
    SimulatedProcessorTest() : ProcessorFixture(true) {}
};

TEST_F(SimulatedProcessorTest, TouchesNoFile)
{
    EXPECT_TRUE(processor.IsSimulated());
    const std::string stale = folder / "file.veltrane_part";
    TestSupport::WriteFile(stale, "stale");
    auto segment = Segment(8192);
    // A known value shows whether the simulated read below alters the buffer.
    std::memset(segment->GetData(), 0x33, 8192);
    segment->SetReceivedBytes(8192);
    Write({Unit(Entry(folder / "dir", 0, true), 0, 0, 0, false), Unit(Entry(folder / "file", 10), 10, 0, 1, false),
           Unit(Entry(folder / "new/other", 10), 10, 4096, 2, false)},
          segment);
    // The file does not exist, so a real read would fail here.
    Read({Unit(Entry(folder / "missing", 8192), 8192, 0, 0, false)}, segment);

    EXPECT_EQ(static_cast<const unsigned char*>(segment->GetData())[0], 0x33);
    EXPECT_EQ(TestSupport::ReadFile(stale), "stale");
    // The stale part file is still the only entry, so neither the folder, nor its files, nor "new"
    // was made.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(Reports().size() == 1 && Reports()[0].end == FileEnd::Sent); // the simulated read
    // Two written files and one read file are counted as in a real run; the folder is not.
    EXPECT_EQ(state.filesCompleted, 3u);
}

} // namespace
} // namespace Veltrane::Core::Common::Disk
