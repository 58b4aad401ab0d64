/*
 * Checks how an interrupted transfer is continued. On the receiving side CollectResumeData looks
 * for a part file for each announced file and returns pairs of list index and offset. On the
 * sending side ApplyResumeData joins those pairs to the sender's own list, so the index is the
 * link between the two and both must keep the same order. A part file counts only if its recorded
 * source matches the announced size and time, and no running transfer holds it. Both functions
 * deal with input from a peer and refuse paths, indexes and offsets that do not fit.
 */
#include "core/types/io/resume_data.h"

#include "core/types/io/part_file_in_use.h"
#include "core/types/io/wire_page.h"
#include "pal/io/file_lock.h"
#include "support/failure_text.h"
#include "support/part_file_record.h"
#include "support/temp_dir.h"
#include "support/trace_capture.h"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Veltrane::Core::Types::IO;

// Announced files and the records of their part files share this time, so they match unless a test
// changes it on purpose.
const auto Modified = Pal::Time::DateFromComponents(2021, 3, 4);

RelativeFileInformation File(const std::string& path, std::int64_t size)
{
    return RelativeFileInformation(path, size, 0644, Modified, false);
}

// A part file as the receiving end begins it for the file announced.
void WritePartFile(const std::string& path, std::int64_t length, std::int64_t sourceSize)
{
    // The length is what has been received so far and the source size is what the record states.
    // The two are independent, so a test can make a part file longer than its source.
    TestSupport::WritePartFile(path, std::string(static_cast<std::size_t>(length), 'x'),
                               PartFileSource(sourceSize, Modified));
}

// Shared by the tests that apply a list of entries and the one that validates a single index, as
// both must give the same text.
const char* const BadIndex =
    "Invalid index for resume offset, value is outside the size of the collection it is intended for.";

// Offsets are rounded down to a whole page: 10000 bytes hold two pages of 4096, which gives 8192,
// and 100 bytes hold none, which gives 0.
TEST(CollectResumeData, OffsetsAreWholeWirePagesOfThePartFiles)
{
    // The expected offsets below are worked out for this page size and would have to change with
    // it.
    static_assert(WirePageSize == 4096);
    struct Case {
        const char* name;
        std::int64_t partFileSize; // -1: no part file
        std::int64_t announcedSize;
        std::int64_t expectedOffset; // -1: no entry
    };
    // An offset of 0 is still an entry, unlike a missing part file, which gives none. A complete
    // part file of 10000 bytes also resumes at 8192, so its last 1808 bytes are sent again. One of
    // 9000 bytes for a source of 8000 cannot belong to it and is passed over.
    const std::vector<Case> cases = {
        {"rounded.bin", 10000, 20000, 8192},
        {"small.bin", 100, 20000, 0},
        {"exact.bin", 8192, 8192, 8192},
        {"complete.bin", 10000, 10000, 8192},
        {"longer.bin", 9000, 8000, -1},
        {"missing.bin", -1, 5000, -1},
        {"sub/nested.bin", 4096, 5000, 4096},
        {"empty.bin", 0, 0, 0},
    };
    TestSupport::TempDir directory;
    std::vector<RelativeFileInformation> files;
    std::vector<ResumeData> expected;
    for (const auto& c : cases) {
        if (c.partFileSize >= 0)
            WritePartFile(directory / (std::string(c.name) + ".veltrane_part"), c.partFileSize, c.announcedSize);
        // The size of the list before the file is added is the index the file is about to get.
        // Files without an entry still take up an index: after "longer.bin" and "missing.bin",
        // "sub/nested.bin" has index 6.
        if (c.expectedOffset >= 0)
            expected.emplace_back(static_cast<std::int32_t>(files.size()), c.expectedOffset);
        files.push_back(File(c.name, c.announcedSize));
    }
    // The final file itself is no part file, and a folder carrying the
    // part-file name is not one either.
    TestSupport::WriteFile(directory / "final.bin", std::string(8192, 'x'));
    files.push_back(File("final.bin", 8192));
    boost::filesystem::create_directories(directory / "folder.bin.veltrane_part");
    files.push_back(File("folder.bin", 8192));
    // Nor is a symbolic link in a part file's place, whatever it names.
    TestSupport::WriteFile(directory / "elsewhere", std::string(8192, 'x'));
    boost::filesystem::create_symlink(directory / "elsewhere", directory / "link.bin.veltrane_part");
    files.push_back(File("link.bin", 8192));

    // The three files added after the table must leave no entry, so the expected list holds those
    // of the table alone.
    EXPECT_EQ(CollectResumeData(directory.Path(), files), expected);
}

// A folder has no bytes to resume, whatever size the peer announces for it:
// a part file of its name, begun for that size and time, resumes the file
// of that name alone.
TEST(CollectResumeData, AFolderResumesNothing)
{
    TestSupport::TempDir directory;
    WritePartFile(directory / "photos.veltrane_part", 10000, 20000);
    const std::vector<RelativeFileInformation> files = {
        RelativeFileInformation("photos", 20000, 0755, Modified, true), File("photos", 20000)};
    // The folder and the file have the same path, size and time. Index 1 shows that the entry
    // belongs to the file.
    EXPECT_EQ(CollectResumeData(directory.Path(), files), (std::vector<ResumeData>{{1, 8192}}));
}

// A part file continues only the source it was begun for: one begun for a
// file of another size or time, or one that does not say, is started
// afresh, with a trace naming the file as the list does, or in the
// receiving folder.
TEST(CollectResumeData, OnlyAPartFileOfTheSameSourceIsResumed)
{
    struct Case {
        const char* name;
        boost::optional<std::string> record; // none: no record at all
    };
    // Encodes the source that each file below is announced with; the other records differ from it
    // in one respect.
    const PartFileSource same(20000, Modified);
    // A single byte or second of difference is enough to refuse a part file, in either direction
    // of time. "1 20000" lacks its third number, and the last record has its leading "1" replaced
    // by "2"; neither decodes, so both count as having no record.
    const std::vector<Case> cases = {
        {"same.bin", same.Encode()},
        {"smaller.bin", PartFileSource(19999, Modified).Encode()},
        {"older.bin", PartFileSource(20000, Pal::Time::UtcDateTime::AddWholeSeconds(Modified, -1)).Encode()},
        {"newer.bin", PartFileSource(20000, Pal::Time::UtcDateTime::AddWholeSeconds(Modified, 1)).Encode()},
        {"unrecorded.bin", boost::none},
        {"garbled.bin", std::string("1 20000")},
        {"other version.bin", "2" + same.Encode().substr(1)},
    };
    TestSupport::TempDir directory;
    std::vector<RelativeFileInformation> files;
    for (const auto& c : cases) {
        const std::string part = directory / ("sub/" + std::string(c.name) + ".veltrane_part");
        // All part files hold the same 10000 bytes, fewer than the 20000 announced, so the length
        // alone would let each of them resume and the record makes the difference.
        TestSupport::WriteFile(part, std::string(10000, 'x'));
        if (c.record) {
            const int descriptor = ::open(part.c_str(), O_RDONLY);
            // Written straight to the attribute, so that the test can store texts which
            // PartFileSource itself would not produce.
            ASSERT_TRUE(Pal::IO::ExtendedAttributes::Set(descriptor, PartFileSource::AttributeName(), *c.record));
            ::close(descriptor);
        }
        files.push_back(File("sub/" + std::string(c.name), 20000));
    }
    const std::vector<ResumeData> sameOnly = {{0, 8192}};
    const auto afresh = [](const std::string& what, const std::string& path) {
        return TestSupport::TraceCapture::Line{3, what + " is started afresh: " + path};
    };
    const std::string other = "A part file begun for another source";
    const std::string without = "A part file without a record of its source";
    {
        // The block ends this capture before the next one begins, so the traces of the two calls
        // stay apart.
        TestSupport::TraceCapture traces(Pal::Diagnostics::TraceLevel::Info);
        EXPECT_EQ(CollectResumeData(directory.Path(), files), sameOnly);
        // The traces come in the order of the list, and "same.bin" has none because it resumes.
        EXPECT_EQ(traces.Lines(), (std::vector<TestSupport::TraceCapture::Line>{
                                      afresh(other, "sub/smaller.bin"), afresh(other, "sub/older.bin"),
                                      afresh(other, "sub/newer.bin"), afresh(without, "sub/unrecorded.bin"),
                                      afresh(without, "sub/garbled.bin"), afresh(without, "sub/other version.bin")}));
    }
    TestSupport::TraceCapture traces(Pal::Diagnostics::TraceLevel::Info);
    // Asked for names in the receiving folder, the trace gives the full path instead of the one in
    // the list.
    EXPECT_EQ(CollectResumeData(directory.Path(), {files[1]}, ResumeNames::InReceivingFolder),
              std::vector<ResumeData>{});
    EXPECT_EQ(traces.Lines(),
              std::vector<TestSupport::TraceCapture::Line>{afresh(other, directory / "sub/smaller.bin")});
}

// A part file that a running transfer holds is neither resumed nor started
// afresh by another: the list fails at once, naming the file; once the
// holder lets go it resumes as before.
TEST(CollectResumeData, APartFileHeldByARunningTransferFailsTheListNamingIt)
{
    TestSupport::TempDir directory;
    const std::string part = directory / "sub/held.bin.veltrane_part";
    WritePartFile(part, 8192, 20000);
    // "free.bin" has no part file and could be received, but the held file behind it still fails
    // the whole call.
    const std::vector<RelativeFileInformation> files = {File("free.bin", 10), File("sub/held.bin", 20000)};
    std::vector<ResumeData> resumed;
    {
        // The lock belongs to this descriptor, and the call below is shut out although it runs in
        // the same process, so no second process is needed. Closing the descriptor gives the lock
        // up.
        const int holder = ::open(part.c_str(), O_WRONLY);
        ASSERT_EQ(Pal::IO::FileLock::TryLockExclusive(holder), Pal::IO::FileLock::Result::Taken);
        EXPECT_EQ(TestSupport::FailureOfKind<PartFileInUseException>("PartFileInUseException",
                                                                     [&] { CollectResumeData(directory.Path(), files); }),
                  "\"sub/held.bin\" is being received by another transfer");
        // The slash binds tighter than the plus signs, so the path is joined first and the quotes
        // then go around all of it.
        EXPECT_EQ(TestSupport::FailureOf([&] {
                      CollectResumeData(directory.Path(), files, ResumeNames::InReceivingFolder);
                  }),
                  "\"" + directory / "sub/held.bin" + "\" is being received by another transfer");
        ::close(holder);
    }
    // The refused calls left the part file as it was: its 8192 bytes are two whole pages and
    // resume in full.
    EXPECT_EQ(CollectResumeData(directory.Path(), files), (std::vector<ResumeData>{{1, 8192}}));
    // The text is recognised by its form, which needs a name between two quotes. The second case
    // has no quotes, and the third has a single quote and no name.
    EXPECT_TRUE(IsPartFileInUseText("\"sub/held.bin\" is being received by another transfer"));
    EXPECT_FALSE(IsPartFileInUseText("sub/held.bin is being received by another transfer"));
    EXPECT_FALSE(IsPartFileInUseText("\" is being received by another transfer"));
}

// A path from a peer is checked before it can lead out of the folder, both by climbing and by
// starting at the root. One bad path fails the whole list, even with a good file before it.
TEST(CollectResumeData, RefusesPathsThatLeaveTheReceivingFolder)
{
    TestSupport::TempDir root;
    const std::string directory = root / "receiving";
    boost::filesystem::create_directories(directory);
    // A part file next to the receiving folder, which a peer's path must not
    // reach.
    TestSupport::WriteFile(root / "outside.bin.veltrane_part", std::string(8192, 'x'));
    struct Case {
        std::string path;
        std::string failure;
    };
    // The second path starts inside the folder and climbs out again. The check is on the ".."
    // element itself, wherever it stands in the path.
    const std::vector<Case> cases = {
        {"../outside.bin", "Cannot embed '..' in relative paths."},
        {"sub/../../outside.bin", "Cannot embed '..' in relative paths."},
        {root / "outside.bin", "Relative path cannot begin with /"},
    };
    for (const auto& c : cases) {
        const std::vector<RelativeFileInformation> files = {File("fine.bin", 1), File(c.path, 8192)};
        EXPECT_EQ(TestSupport::FailureOf([&] { CollectResumeData(directory, files); }), c.failure) << c.path;
    }
    // ".." inside a name is an ordinary name.
    WritePartFile(directory + "/a..b.veltrane_part", 4096, 8192);
    // The 4096 bytes are one whole page, so the file resumes there; this also shows that the name
    // was used unchanged.
    EXPECT_EQ(CollectResumeData(directory, {File("a..b", 8192)}), (std::vector<ResumeData>{{0, 4096}}));
}

TEST(ApplyResumeData, EveryFileGetsItsOffsetInOrder)
{
    const std::vector<AbsoluteFileInformation> files = {
        AbsoluteFileInformation("/a", 100, 0644, Pal::Time::UtcDateTime(), false),
        AbsoluteFileInformation("/b", 9000, 0644, Pal::Time::UtcDateTime(), false),
        AbsoluteFileInformation("/c", 9000, 0644, Pal::Time::UtcDateTime(), false),
    };
    // The later entry for an index wins; an offset may equal the size.
    const auto result = ApplyResumeData(files, {{1, 4096}, {2, 4096}, {2, 9000}});
    // Checked with an ASSERT, because the lines below index into the result.
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result[0].fileInformation, files[0]);
    // No entry names the first file, so it starts from the beginning.
    EXPECT_EQ(result[0].resumeOffset, 0);
    EXPECT_EQ(result[1].resumeOffset, 4096);
    EXPECT_EQ(result[2].fileInformation, files[2]);
    // Index 2 was given 4096 and then 9000. The later value stands, and as it equals the size
    // nothing of the file is left to send.
    EXPECT_EQ(result[2].resumeOffset, 9000);

    // For relative entries the result is a list of pairs, with the same rules: every file appears,
    // in order, with offset 0 unless an entry says otherwise.
    const std::vector<RelativeFileInformation> relative = {File("x", 10), File("y", 5000)};
    const auto pairs = ApplyResumeData(relative, {{1, 4096}});
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], std::make_pair(relative[0], std::int64_t{0}));
    EXPECT_EQ(pairs[1], std::make_pair(relative[1], std::int64_t{4096}));

    EXPECT_TRUE(ApplyResumeData(std::vector<RelativeFileInformation>(), {}).empty());
}

TEST(ApplyResumeData, RefusesEntriesThatDoNotFitTheList)
{
    // Two files, so the valid indexes are 0 and 1 and the entries below can miss at either end.
    const std::vector<RelativeFileInformation> files = {File("x", 10), File("y", 5000)};
    const std::vector<AbsoluteFileInformation> absolute = {
        AbsoluteFileInformation("/data/x", 10, 0644, Pal::Time::UtcDateTime(), false)};
    struct Case {
        ResumeData entry;
        std::string failure;
    };
    // The cases stand just outside the limits: index 2 is one past the end, and 5001 is one byte
    // past a file of 5000. An index of -1 must be refused as well and not wrap to a large
    // position.
    const std::vector<Case> cases = {
        {{2, 0}, BadIndex},
        {{-1, 0}, BadIndex},
        {{1, -1}, "Invalid resume offset -1 for 'y' of size 5000, expected a value from 0 to the size."},
        {{1, 5001}, "Invalid resume offset 5001 for 'y' of size 5000, expected a value from 0 to the size."},
    };
    for (const auto& c : cases) {
        // The entry before the faulty one is valid, so the failure comes from the second. Its
        // offset of 4 is no whole page and is accepted, as rounding to pages is done when the data
        // is collected.
        EXPECT_EQ(TestSupport::FailureOf([&] { ApplyResumeData(files, {{0, 4}, c.entry}); }), c.failure)
            << c.entry.index << " " << c.entry.resumeOffset;
    }
    // The list of full paths follows the same limits, and its message names the file by its full
    // path.
    EXPECT_EQ(TestSupport::FailureOf([&] { ApplyResumeData(absolute, {{0, 11}}); }),
              "Invalid resume offset 11 for '/data/x' of size 10, expected a value from 0 to the size.");
    EXPECT_EQ(TestSupport::FailureOf([&] { ApplyResumeData(absolute, {{1, 0}}); }), BadIndex);
}

// The argument is the number of elements in the list, so index 1 is already outside a list of one,
// and an empty list has no valid index, not even 0.
TEST(ResumeData, ValidateIndexAcceptsOnlyPositionsOfTheList)
{
    EXPECT_EQ(TestSupport::FailureOf([] { ResumeData(0, 0).ValidateIndex(1); }), "<no failure>");
    EXPECT_EQ(TestSupport::FailureOf([] { ResumeData(1, 0).ValidateIndex(1); }), BadIndex);
    EXPECT_EQ(TestSupport::FailureOf([] { ResumeData(0, 0).ValidateIndex(0); }), BadIndex);
}

} // namespace
