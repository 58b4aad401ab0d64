/*
 * Tests the holder that keeps an open stream together with the unit it reads or writes, against
 * real files in a temporary folder or a simulated stream. SetFromUnit comes first, since it sets
 * the path, lengths and flags that reading, writing and closing go by. A received file is written
 * under its final path plus .veltrane_part; CloseAndReport cuts it to its length and renames it,
 * or leaves the part name when its last unit came in short. The last tests cover seeking to a
 * resume offset and closing all held streams at once.
 */
#include "core/common/segments/file_handle_holder.h"

#include "core/common/disk/disk_stream.h"
#include "core/common/disk/simulated_stream.h"
#include "core/common/filer/filer_work_unit.h"
#include "core/common/segments/additional_segment_state.h"
#include "core/common/segments/segment_buffer.h"
#include "pal/io/file_handle.h"
#include "pal/time/date_time_base.h"
#include "support/failure_text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace Veltrane::Core::Common::Segments {
namespace {

namespace fs = std::filesystem;
using TestSupport::FailureOf;
using Types::Identifiers::TransferID;
using Types::Transfer::FileEnd;

constexpr std::int32_t StartPartFile = 0x4241;
constexpr std::int32_t ReadDirect = 0x4000;
constexpr std::int32_t ReadOnly = 0;

// Fixed and in whole seconds, so that the st_mtime of the finished file can be compared exactly.
const auto Modified = Pal::Time::UtcDateTime::FromWholeSeconds(1500000000);

// Here size is that of the whole file and length that of this unit, while segmentOffset is where
// the unit starts in the segment buffer. With continues set, the file goes on after this unit.
Filer::FilerWorkUnit UnitFor(const std::string& path, std::int64_t size, std::uint32_t permissions,
                             std::int64_t length, bool continues = false, std::int64_t segmentOffset = 0)
{
    Types::IO::AbsoluteFileInformationWithResumeOffset file{
        Types::IO::AbsoluteFileInformation(path, size, permissions, Modified, false), 0};
    return Filer::FilerWorkUnit(file, 0, length, segmentOffset, 0, continues);
}

// Repeats the letters a to w. As 23 does not divide a page of 4096 bytes, data taken from a wrong
// page does not match: byte 4096 is c, not a.
std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + i % 23);
    return bytes;
}

// The mask keeps the set-ID and sticky bits beside the usual nine, so a test can see whether one
// of them got through.
unsigned ModeOf(const std::string& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

struct Report {
    FileEnd end;
    std::string path;
};

// A receiving holder that has written the whole of a file's last unit.
struct ReceivedFile {
    // Opens the part file, copies the bytes into the segment and writes them as a single unit, so
    // that only Close is left for the test. The bytes have to fit into the 32768 of the segment.
    ReceivedFile(const std::string& finalPath, const std::string& bytes, std::uint32_t permissions)
        : segment(32768),
          holder([&] {
              auto stream = std::make_unique<Disk::DiskStream>();
              stream->Open(finalPath + ".veltrane_part", StartPartFile);
              return stream;
          }())
    {
        std::memcpy(segment.GetData(), bytes.data(), bytes.size());
        // File size, unit length and received count are all the same and the short flag is false,
        // which makes this a complete last unit that closing will finalize.
        holder.SetFromUnit(UnitFor(finalPath, static_cast<std::int64_t>(bytes.size()), permissions,
                                   static_cast<std::int64_t>(bytes.size())),
                           true, false, static_cast<std::int32_t>(bytes.size()));
        holder.WriteToFile(segment.GetData());
    }

    // The counters are passed by reference and the callback stores each report, so a test can
    // inspect all of them after the close.
    bool Close()
    {
        return holder.CloseAndReport(transferID, boost::none, filesCompleted, bytesCompleted,
                                     [this](const TransferID& id, FileEnd end, const boost::filesystem::path& p) {
                                         EXPECT_EQ(id, transferID);
                                         reports.push_back({end, p.string()});
                                     });
    }

    TransferID transferID = TransferID::NewID();
    SegmentBuffer segment;
    FileHandleHolder holder;
    std::uint32_t filesCompleted = 0;
    std::int64_t bytesCompleted = 0;
    std::vector<Report> reports;
};

// The 5000 bytes round up to two pages of 4096, so the part file holds 8192 until closing cuts off
// the 3192 bytes of padding. The byte count reported at the end is the 5000 of the file, not what
// went to disk.
TEST(FileHandleHolder, FinalizesAReceivedFile)
{
    TestSupport::TempDir folder;
    const std::string path = folder / "file.bin";
    ReceivedFile file(path, Pattern(5000), 0);
    // Whole pages went to the part file.
    EXPECT_EQ(fs::file_size(path + ".veltrane_part"), 8192u);

    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(fs::exists(path + ".veltrane_part"));
    EXPECT_EQ(TestSupport::ReadFile(path), Pattern(5000));
    EXPECT_EQ(ModeOf(path), 0644u); // 0 travels as the default
    struct stat status {};
    ::stat(path.c_str(), &status);
    EXPECT_EQ(status.st_mtime, 1500000000);
    EXPECT_EQ(file.filesCompleted, 1u);
    EXPECT_EQ(file.bytesCompleted, 5000);
    ASSERT_EQ(file.reports.size(), 1u);
    EXPECT_EQ(file.reports[0].end, FileEnd::Completed);
    EXPECT_EQ(file.reports[0].path, path);
}

// The rename swaps in the new file as a whole, so nothing of the longer old contents remains
// behind the three new bytes. Of the mode 04755 only 0755 arrives: the set-user-ID bit is dropped.
TEST(FileHandleHolder, FinalizingReplacesAFileOfTheSameNameAndMasksThePermissions)
{
    TestSupport::TempDir folder;
    const std::string path = folder / "file.bin";
    TestSupport::WriteFile(path, "older and longer contents");
    ReceivedFile file(path, "new", 04755);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(TestSupport::ReadFile(path), "new");
    EXPECT_EQ(ModeOf(path), 0755u);
}

// The file inside turns the target path into a directory, and a rename cannot put a file in its
// place. The failure comes before any report, and the data stays under the part name.
TEST(FileHandleHolder, FailedRenameIsAFailure)
{
    TestSupport::TempDir folder;
    const std::string path = folder / "taken";
    TestSupport::WriteFile(path + "/inside", "x");
    ReceivedFile file(path, "data", 0644);
    EXPECT_EQ(FailureOf([&] { file.Close(); }),
              "Cannot rename part file '" + path + ".veltrane_part' to '" + path + "'");
    EXPECT_TRUE(file.reports.empty());
    EXPECT_TRUE(fs::exists(path + ".veltrane_part"));
}

// The length is cut on the open part file, not by its path: a descriptor
// that cannot cut it fails, though the path could have.
TEST(FileHandleHolder, FailedTruncateIsAFailure)
{
    TestSupport::TempDir folder;
    const std::string path = folder / "file.bin";
    TestSupport::WriteFile(path + ".veltrane_part", "data and more");
    auto stream = std::make_unique<Disk::DiskStream>();
    stream->Open(path + ".veltrane_part", ReadOnly);
    FileHandleHolder holder(std::move(stream));
    // The unit says 4 bytes while the part file already holds 13, so closing has something to cut.
    holder.SetFromUnit(UnitFor(path, 4, 0644, 4), true, false, 4);

    std::uint32_t files = 0;
    std::int64_t bytes = 0;
    int reports = 0;
    EXPECT_EQ(FailureOf([&] {
                  holder.CloseAndReport(TransferID::NewID(), boost::none, files, bytes,
                                        [&](const TransferID&, FileEnd, const boost::filesystem::path&) { ++reports; });
              }),
              "Cannot set the length of part file '" + path + ".veltrane_part' to 4");
    EXPECT_EQ(reports, 0);
    // The stream is closed even though the close failed, but the rename and the report did not
    // happen.
    EXPECT_FALSE(holder.IsOpen());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(TestSupport::ReadFile(path + ".veltrane_part"), "data and more");
}

// Only 8192 of the announced 20000 bytes arrive. The file must not appear under its final name,
// yet it still counts as one file with 8192 bytes, and its report carries Unfinished and the part
// path.
TEST(FileHandleHolder, FileWhoseLastUnitArrivedShortKeepsItsPartName)
{
    TestSupport::TempDir folder;
    const std::string path = folder / "file.bin";
    SegmentBuffer segment(32768);
    auto stream = std::make_unique<Disk::DiskStream>();
    stream->Open(path + ".veltrane_part", StartPartFile);
    FileHandleHolder holder(std::move(stream));
    // The last argument is the number of bytes that arrived. It, and not the unit length, decides
    // how much WriteToFile puts on disk.
    holder.SetFromUnit(UnitFor(path, 20000, 0644, 20000), true, true, 8192);
    EXPECT_FALSE(holder.FinalizeOnClose());
    EXPECT_FALSE(holder.KeepOpen());
    holder.WriteToFile(segment.GetData());

    std::uint32_t files = 0;
    std::int64_t bytes = 0;
    std::vector<Report> reports;
    EXPECT_FALSE(holder.CloseAndReport(TransferID::NewID(), boost::none, files, bytes,
                                       [&](const TransferID&, FileEnd end, const boost::filesystem::path& p) {
                                           reports.push_back({end, p.string()});
                                       }));
    EXPECT_EQ(fs::file_size(path + ".veltrane_part"), 8192u);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(bytes, 8192);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].end, FileEnd::Unfinished);
    EXPECT_EQ(reports[0].path, path + ".veltrane_part");
}

// FinalizeOnClose needs all three conditions: writing, a full segment and no continuation.
// KeepOpen needs a continuing file and a full segment, for reading as well as writing, so the two
// never hold together.
TEST(FileHandleHolder, UnitFlagsFollowTheSegment)
{
    // One holder takes all the units in turn, so each SetFromUnit has to replace the flags left by
    // the one before.
    FileHandleHolder holder(std::make_unique<Disk::SimulatedStream>());
    struct Case {
        bool writing, shortSegment, continues;
        bool finalize, keepOpen;
    };
    for (const Case c : {Case{true, false, false, true, false}, Case{true, false, true, false, true},
                         Case{true, true, false, false, false}, Case{true, true, true, false, false},
                         Case{false, false, false, false, false}, Case{false, false, true, false, true}}) {
        holder.SetFromUnit(UnitFor("/x", 10, 0600, 10, c.continues), c.writing, c.shortSegment, 10);
        EXPECT_EQ(holder.FinalizeOnClose(), c.finalize);
        EXPECT_EQ(holder.KeepOpen(), c.keepOpen);
        EXPECT_EQ(holder.GetPermissions(), 0600u);
    }
}

// The unit lies 4096 bytes into the segment. Its 5000 bytes are followed by 3192 zeros up to the
// end of the second page, so no old bytes remain there, while the bytes just before and just after
// those two pages keep their value.
TEST(FileHandleHolder, ReadingDeliversTheUnitAndClearsItsPadding)
{
    TestSupport::TempDir folder;
    const std::string path = folder / "source.bin";
    TestSupport::WriteFile(path, Pattern(5000));
    SegmentBuffer segment(32768);
    // This value occurs neither in the pattern nor in the zeroed padding, so it marks what the
    // read left alone.
    std::memset(segment.GetData(), 0xAA, segment.GetCapacity());
    auto stream = std::make_unique<Disk::DiskStream>();
    stream->Open(path, ReadDirect);
    FileHandleHolder holder(std::move(stream));
    holder.SetFromUnit(UnitFor(path, 5000, 0644, 5000, false, 4096), false, false, 5000);
    holder.ReadFromFile(segment.GetData());

    const auto* bytes = static_cast<const char*>(segment.GetData());
    EXPECT_EQ(std::string(bytes + 4096, 5000), Pattern(5000));
    EXPECT_EQ(std::string(bytes + 4096 + 5000, 8192 - 5000), std::string(8192 - 5000, '\0'));
    EXPECT_EQ(static_cast<unsigned char>(bytes[4095]), 0xAA);
    EXPECT_EQ(static_cast<unsigned char>(bytes[4096 + 8192]), 0xAA);
}

// The file ends before the unit does, as when a source has shrunk. The read has to fail and not
// pass on a partly filled unit, and the message gives the true count of 1000 with either way of
// opening.
TEST(FileHandleHolder, ReadingFewerBytesThanTheUnitIsAFailure)
{
    TestSupport::TempDir folder;
    const std::string path = folder / "shrunk.bin";
    TestSupport::WriteFile(path, Pattern(1000));
    SegmentBuffer segment(32768);
    for (const std::int32_t flags : {0, ReadDirect}) {
        auto stream = std::make_unique<Disk::DiskStream>();
        stream->Open(path, flags);
        FileHandleHolder holder(std::move(stream));
        holder.SetFromUnit(UnitFor(path, 5000, 0644, 5000), false, false, 5000);
        EXPECT_EQ(FailureOf([&] { holder.ReadFromFile(segment.GetData()); }),
                  "Short read from file '" + path + "': 1000 of 5000 bytes")
            << flags;
    }
}

TEST(FileHandleHolder, SimulatedFileIsNeitherReadNorFinalized)
{
    SegmentBuffer segment(8192);
    std::memset(segment.GetData(), 0x5C, 8192);
    auto stream = std::make_unique<Disk::SimulatedStream>();
    stream->Open("/nowhere/file.veltrane_part", StartPartFile);
    FileHandleHolder holder(std::move(stream));
    holder.SetFromUnit(UnitFor("/nowhere/file", 100, 0644, 100), false, false, 100);
    holder.ReadFromFile(segment.GetData());
    // Byte 100 is the first one after the unit. It would be zero if the padding had been cleared,
    // so a simulated read leaves even that undone.
    EXPECT_EQ(static_cast<const unsigned char*>(segment.GetData())[100], 0x5C);

    holder.SetFromUnit(UnitFor("/nowhere/file", 100, 0644, 100), true, false, 100);
    std::uint32_t files = 0;
    std::int64_t bytes = 0;
    int reports = 0;
    // Closing succeeds and counts one file, but adds no bytes and makes no report.
    EXPECT_TRUE(holder.CloseAndReport(TransferID::NewID(), boost::none, files, bytes,
                                      [&](const TransferID&, FileEnd, const boost::filesystem::path&) { ++reports; }));
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(bytes, 0);
    EXPECT_FALSE(fs::exists("/nowhere"));
}

// The offset is held against the 8192 bytes on disk: 12288 is refused and 4096 accepted. The
// refusal leaves the stream usable, as the second seek and the write go through it.
TEST(SeekToResumeOffset, RefusesAnOffsetBeyondTheFile)
{
    TestSupport::TempDir folder;
    const std::string path = folder / "part";
    TestSupport::WriteFile(path, Pattern(8192));
    Disk::DiskStream stream;
    stream.Open(path, 0x4001);
    EXPECT_EQ(FailureOf([&] { SeekToResumeOffset(stream, 12288); }),
              "Resume offset exceeds the physical size of the file.");
    SeekToResumeOffset(stream, 4096);
    stream.Write("!", 1);
    stream.Close();
    // The pattern holds only letters, so finding this character here shows that the write began at
    // the resume offset.
    EXPECT_EQ(TestSupport::ReadFile(path)[4096], '!');

    Disk::SimulatedStream simulated;
    simulated.Open(path, 0x4001);
    // A simulated stream is not held to a physical size, so an offset of 1 << 30 passes although
    // the path names a file of 8192 bytes.
    EXPECT_EQ(FailureOf([&] { SeekToResumeOffset(simulated, 1 << 30); }), "<no failure>");
}

TEST(AdditionalSegmentState, ClosingAllClosesTheHeldStreamsAndClears)
{
    TestSupport::TempDir folder;
    AdditionalSegmentState state;
    auto stream = std::make_unique<Disk::DiskStream>();
    stream->Open(folder / "held.veltrane_part", StartPartFile);
    // Ownership moves into openFiles on the next line, so this pointer serves only to show that
    // the stream is open beforehand. It must not be used after CloseAll, which empties that list
    // and destroys the stream.
    IStream* held = stream.get();
    state.openFiles.emplace_back(std::move(stream));
    state.lastUnitTruncated = true;
    state.owner = Pal::IO::FileOwner{1, 2};
    state.filesCompleted = 3;
    state.bytesCompleted = 4;
    ASSERT_TRUE(held->IsOpen());

    // Closing is not finalizing: the part file stays on disk under its part name. The flag, the
    // owner and both counters go back to their empty values, so nothing carries over to a later
    // use.
    state.CloseAll();
    EXPECT_TRUE(state.openFiles.empty());
    EXPECT_FALSE(state.lastUnitTruncated);
    EXPECT_FALSE(state.owner);
    EXPECT_EQ(state.filesCompleted, 0u);
    EXPECT_EQ(state.bytesCompleted, 0);
    EXPECT_TRUE(fs::exists(folder / "held.veltrane_part"));
}

} // namespace
} // namespace Veltrane::Core::Common::Segments
