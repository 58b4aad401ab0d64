/*
 * Checks how a list of files and folders is laid out as one stream cut into segments of 32 MiB.
 * Entries become units in list order; a unit starts on a page of 4096 bytes, and a file that
 * doesn't fit goes on at offset 0 of the next segment. The part of a file before its resume offset
 * is left out of the stream. The tests compare units, past-end offsets, payload sizes and totals
 * with worked figures, then try bad input, moves and the general rules of a plan.
 */
#include "core/common/filer/work_unit_list.h"

#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Veltrane::Core::Common::Filer::FilerWorkUnit;
using Veltrane::Core::Common::Filer::WorkUnitList;
using Veltrane::Core::Types::IO::AbsoluteFileInformation;
using Veltrane::Core::Types::IO::AbsoluteFileInformationWithResumeOffset;

namespace {

constexpr std::int64_t MiB = 1048576;
constexpr std::int64_t Segment = 32 * MiB;

AbsoluteFileInformationWithResumeOffset File(const std::string& path, std::int64_t size, std::int64_t resume = 0)
{
    return {AbsoluteFileInformation(path, size, 0644, Pal::Time::UtcDateTime(), false), resume};
}

// A folder has size 0 and offset 0, so it gets a unit of length 0 that takes no room in the
// stream.
AbsoluteFileInformationWithResumeOffset Folder(const std::string& path)
{
    return {AbsoluteFileInformation(path, 0, 0755, Pal::Time::UtcDateTime(), true), 0};
}

// The figures of one unit that both ends must agree on.
struct Unit {
    std::int32_t fileIndex;
    std::int64_t segmentOffset;
    std::int64_t length;
    std::int64_t resumeOffset;
    bool continues;

    friend bool operator==(const Unit& a, const Unit& b)
    {
        return a.fileIndex == b.fileIndex && a.segmentOffset == b.segmentOffset && a.length == b.length &&
               a.resumeOffset == b.resumeOffset && a.continues == b.continues;
    }
    friend std::ostream& operator<<(std::ostream& stream, const Unit& u)
    {
        return stream << "{file " << u.fileIndex << " at " << u.segmentOffset << " length " << u.length
                      << " resume " << u.resumeOffset << (u.continues ? " continues}" : "}");
    }
};

std::vector<Unit> UnitsOf(const WorkUnitList& plan, std::int32_t segment)
{
    std::vector<Unit> units;
    for (const FilerWorkUnit& unit : plan.GetSegmentUnits(segment))
        units.push_back({unit.GetFileIndex(), unit.GetSegmentOffset(), unit.GetLength(), unit.GetResumeOffset(),
                         unit.ContinuesInNextSegment()});
    return units;
}

} // namespace

TEST(WorkUnitList, LaysOutTheWorkedExample)
{
    const WorkUnitList plan("example", {File("/src/A", 10 * MiB), File("/src/B", 30 * MiB + 100), Folder("/src/K"),
                                        File("/src/L", 0), File("/src/M", 5000)});
    EXPECT_EQ(plan.GetName(), "example");
    ASSERT_EQ(plan.GetSegmentCount(), 2);

    // A ends at 10 MiB, already a page boundary, so B starts there. 22 MiB of B fill the segment
    // and the other 8 MiB + 100 go to the next.
    EXPECT_EQ(UnitsOf(plan, 0), (std::vector<Unit>{{0, 0, 10 * MiB, 0, false}, {1, 10 * MiB, 22 * MiB, 0, true}}));
    EXPECT_EQ(plan.GetPastEndOffset(0), 32 * MiB);
    EXPECT_EQ(plan.GetSegmentPayloadSize(0), 32 * MiB);

    // B's rest ends at 8 MiB + 100, which rounds up to the next page. The folder and the empty
    // file take no room, so K, L and M share this offset.
    const std::int64_t afterB = 8 * MiB + 4096;
    EXPECT_EQ(UnitsOf(plan, 1), (std::vector<Unit>{{1, 0, 8 * MiB + 100, 0, false},
                                                   {2, afterB, 0, 0, false},
                                                   {3, afterB, 0, 0, false},
                                                   {4, afterB, 5000, 0, false}}));
    // The past-end offset is the end of the last unit, 4096 + 5000 = 9096 beyond 8 MiB; the
    // payload size rounds it up to three pages, 12288.
    EXPECT_EQ(plan.GetPastEndOffset(1), 8 * MiB + 9096);
    EXPECT_EQ(plan.GetSegmentPayloadSize(1), 8 * MiB + 12288);

    // One full segment plus the past-end offset of the last: the gap between B and M counts, the
    // padding after M doesn't.
    EXPECT_EQ(plan.GetStreamLength(), 40 * MiB + 9096);
    EXPECT_EQ(plan.GetResumedBytes(), 0);
    // The units share the entries of the plan's own list.
    EXPECT_EQ(plan.GetSegmentUnits(1)[0].GetFile().fileInformation.GetPath(), "/src/B");
    EXPECT_EQ(plan.GetFiles().size(), 5u);
}

TEST(WorkUnitList, ResumedFileStartsAtItsOffset)
{
    const WorkUnitList plan("resumed", {File("/src/A", 40 * MiB, 12 * MiB), File("/src/B", 30 * MiB + 100)});
    ASSERT_GE(plan.GetSegmentCount(), 1);
    // 12 of A's 40 MiB are left out, so its unit is 28 MiB long and starts the stream at offset 0;
    // B adds 30 MiB + 100, which gives 58 MiB + 100.
    EXPECT_EQ(UnitsOf(plan, 0).front(), (Unit{0, 0, 28 * MiB, 12 * MiB, false}));
    EXPECT_EQ(plan.GetResumedBytes(), 12 * MiB);
    EXPECT_EQ(plan.GetStreamLength(), 58 * MiB + 100);
}

TEST(WorkUnitList, EdgeCasesOfTheLayout)
{
    struct Case {
        const char* name;
        WorkUnitList::FileList files;
        std::vector<std::vector<Unit>> segments;
        std::vector<std::int64_t> payloadSizes;
        std::int64_t streamLength;
        std::int64_t resumedBytes;
    };
    // A file that fills the segment leaves the next entry, even an empty one, to a new segment,
    // whose payload is then 0. A file resumed midway carries the same resume offset in both of its
    // units: /b sends 12 MiB in segment 0 and 28 MiB - 8192 in segment 1, both marked 8192. A /b
    // of 100 bytes after 5000 starts at 8192, so the stream ends at 8292 and the payload takes
    // three pages.
    const Case cases[] = {
        {"empty list", {}, {}, {}, 0, 0},
        {"one empty file", {File("/e", 0)}, {{{0, 0, 0, 0, false}}}, {0}, 0, 0},
        {"exactly one segment, then an empty file",
         {File("/full", Segment), File("/e", 0)},
         {{{0, 0, Segment, 0, false}}, {{1, 0, 0, 0, false}}},
         {Segment, 0},
         Segment,
         0},
        {"one byte more than a segment",
         {File("/big", Segment + 1)},
         {{{0, 0, Segment, 0, true}}, {{0, 0, 1, 0, false}}},
         {Segment, 4096},
         Segment + 1,
         0},
        {"resumed at its size", {File("/done", 9000, 9000)}, {{{0, 0, 0, 9000, false}}}, {0}, 0, 9000},
        {"resumed mid-file across a boundary",
         {File("/a", 20 * MiB), File("/b", 40 * MiB, 8192)},
         {{{0, 0, 20 * MiB, 0, false}, {1, 20 * MiB, 12 * MiB, 8192, true}},
          {{1, 0, 28 * MiB - 8192, 8192, false}}},
         {Segment, 28 * MiB - 8192},
         Segment + 28 * MiB - 8192,
         8192},
        {"next unit starts on the next page",
         {File("/a", 5000), File("/b", 100)},
         {{{0, 0, 5000, 0, false}, {1, 8192, 100, 0, false}}},
         {12288},
         8292,
         0},
        {"resumed at 0 is a fresh file", {File("/a", 100, 0)}, {{{0, 0, 100, 0, false}}}, {4096}, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WorkUnitList plan(c.name, c.files);
        // Asserted, as the loop below indexes the expected lists by segment.
        ASSERT_EQ(plan.GetSegmentCount(), static_cast<std::int32_t>(c.segments.size()));
        for (std::int32_t s = 0; s < plan.GetSegmentCount(); ++s) {
            EXPECT_EQ(UnitsOf(plan, s), c.segments[static_cast<std::size_t>(s)]);
            EXPECT_EQ(plan.GetSegmentPayloadSize(s), c.payloadSizes[static_cast<std::size_t>(s)]);
        }
        EXPECT_EQ(plan.GetStreamLength(), c.streamLength);
        EXPECT_EQ(plan.GetResumedBytes(), c.resumedBytes);
    }
}

TEST(WorkUnitList, LookupsOutsideTheSegmentsFail)
{
    const WorkUnitList empty;
    EXPECT_EQ(empty.GetSegmentCount(), 0);
    EXPECT_EQ(empty.GetStreamLength(), 0);
    EXPECT_EQ(TestSupport::FailureOf([&] { empty.GetSegmentUnits(0); }),
              "SequenceNumber value out of range 0, total size 0");

    // One byte beyond a segment gives two segments, numbered 0 and 1, so 2 is the first number
    // past the end. The payload size fails with the text of the past-end offset.
    const WorkUnitList plan("two", {File("/a", Segment + 1)});
    EXPECT_EQ(TestSupport::FailureOf([&] { plan.GetSegmentUnits(2); }),
              "SequenceNumber value out of range 2, total size 2");
    EXPECT_EQ(TestSupport::FailureOf([&] { plan.GetPastEndOffset(-1); }),
              "Get past end offset out of range for SequenceNumber:-1");
    EXPECT_EQ(TestSupport::FailureOf([&] { plan.GetPastEndOffset(2); }),
              "Get past end offset out of range for SequenceNumber:2");
    EXPECT_EQ(TestSupport::FailureOf([&] { plan.GetSegmentPayloadSize(2); }),
              "Get past end offset out of range for SequenceNumber:2");
    EXPECT_EQ(TestSupport::FailureOf([] { Veltrane::Core::Common::Filer::GetLastUnit({}); }),
              "Get past end work unit list offset - empty work unit list");
    EXPECT_EQ(TestSupport::FailureOf([] { Veltrane::Core::Common::Filer::GetUnitListPastEndOffset({}); }),
              "Get past end work unit list offset - empty work unit list");
}

TEST(WorkUnitList, RefusesBadEntriesFromAPeer)
{
    struct Case {
        const char* name;
        WorkUnitList::FileList files;
        std::string failure;
    };
    // The size itself is a permitted offset, so 11 is the first bad one for 10 bytes, and a folder
    // of size 0 allows just 0. The stream limit of 72057593970819072 bytes is 2147483646 segments
    // of 32 MiB; two files of 2^55 bytes each fit alone but together reach 2^56, 64 MiB past it,
    // so the second is named.
    const Case cases[] = {
        {"no name", {File("/a", 10), File("", 10)}, "Files must have a name."},
        {"offset past the size", {File("/a", 10, 11)},
         "Invalid resume offset 11 for '/a' of size 10, expected a value from 0 to the size."},
        {"negative offset", {File("/a", 10, -4096)},
         "Invalid resume offset -4096 for '/a' of size 10, expected a value from 0 to the size."},
        {"folder with an offset",
         {{AbsoluteFileInformation("/d", 0, 0755, Pal::Time::UtcDateTime(), true), 1}},
         "Invalid resume offset 1 for '/d' of size 0, expected a value from 0 to the size."},
        // A bad entry is reported in list order, before a later one.
        {"first bad entry wins", {File("/a", 10, 20), File("", 0)},
         "Invalid resume offset 20 for '/a' of size 10, expected a value from 0 to the size."},
        {"size beyond 32-bit sequence numbers", {File("/huge", INT64_MAX)},
         "Transfer too large: the stream reaches past 72057593970819072 bytes at '/huge'."},
        {"sum beyond 32-bit sequence numbers",
         {File("/a", INT64_C(1) << 55), File("/b", INT64_C(1) << 55)},
         "Transfer too large: the stream reaches past 72057593970819072 bytes at '/b'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TestSupport::FailureOf([&] { WorkUnitList("bad", c.files); }), c.failure);
    }
}

TEST(WorkUnitList, MoveHandsThePlanOver)
{
    WorkUnitList plan("first", {File("/a", Segment + 1)});
    WorkUnitList held;
    // Assigning over a default plan and then constructing from the result must carry the segments
    // along with the name and totals; the second segment's single byte still rounds up to a page.
    held = std::move(plan);
    EXPECT_EQ(held.GetName(), "first");
    EXPECT_EQ(held.GetSegmentCount(), 2);
    EXPECT_EQ(held.GetStreamLength(), Segment + 1);

    WorkUnitList taken(std::move(held));
    EXPECT_EQ(taken.GetSegmentPayloadSize(1), 4096);
}

// Every invariant the two ends rely on, checked on plans of many shapes:
// files in list order, one or more units each, units on page boundaries
// that never cross a segment's end, and a split file carried on at offset 0
// of the next segment exactly where it stopped.
TEST(WorkUnitList, EveryPlanKeepsItsInvariants)
{
    // In the second list /a ends a byte short of the segment; rounding up to a page reaches the
    // segment's end, so /b starts the next one. The last list has nothing to send and still yields
    // units.
    const std::vector<WorkUnitList::FileList> lists = {
        {File("/a", 3 * Segment + 7), File("/b", 1), Folder("/c"), File("/d", Segment - 4096), File("/e", 4096)},
        {File("/a", Segment - 1), File("/b", 2), File("/c", 0), File("/d", 2 * Segment)},
        {File("/a", 100 * MiB, 50 * MiB), File("/b", 64 * MiB, 64 * MiB), File("/c", 5, 0),
         File("/d", Segment + 4097, 4096)},
        {Folder("/x"), Folder("/x/y"), File("/x/y/z", 0)},
    };
    for (std::size_t l = 0; l < lists.size(); ++l) {
        SCOPED_TRACE(l);
        const auto& files = lists[l];
        const WorkUnitList plan("invariants", files);
        std::vector<std::int64_t> covered(files.size(), 0);
        std::vector<int> unitCount(files.size(), 0);
        // Starting at -1 makes the first unit belong to file 0.
        std::int32_t lastIndex = -1;
        bool expectContinuation = false;
        for (std::int32_t s = 0; s < plan.GetSegmentCount(); ++s) {
            const auto& units = plan.GetSegmentUnits(s);
            ASSERT_FALSE(units.empty());
            std::int64_t lastOffset = 0;
            for (std::size_t u = 0; u < units.size(); ++u) {
                const FilerWorkUnit& unit = units[u];
                const auto index = static_cast<std::size_t>(unit.GetFileIndex());
                if (expectContinuation) {
                    // A unit that continues must be the last of its segment: what follows it is
                    // unit 0 of the next.
                    EXPECT_EQ(u, 0u);
                    EXPECT_EQ(unit.GetSegmentOffset(), 0);
                    EXPECT_EQ(unit.GetFileIndex(), lastIndex);
                }
                EXPECT_GE(unit.GetFileIndex(), lastIndex);
                // Steps of 0 or 1 mean that no file is skipped or taken out of order.
                EXPECT_LE(unit.GetFileIndex(), lastIndex + 1);
                EXPECT_EQ(unit.GetSegmentOffset() % 4096, 0);
                // Equal offsets are allowed, since a unit of length 0 leaves the next one where it
                // stood.
                EXPECT_GE(unit.GetSegmentOffset(), lastOffset);
                EXPECT_LE(unit.GetSegmentOffset() + unit.GetLength(), Segment);
                if (unit.ContinuesInNextSegment()) {
                    EXPECT_EQ(unit.GetSegmentOffset() + unit.GetLength(), Segment);
                }
                EXPECT_EQ(unit.GetResumeOffset(), files[index].resumeOffset);
                covered[index] += unit.GetLength();
                ++unitCount[index];
                lastIndex = unit.GetFileIndex();
                lastOffset = unit.GetSegmentOffset();
                expectContinuation = unit.ContinuesInNextSegment();
            }
            EXPECT_LE(plan.GetSegmentPayloadSize(s), Segment);
        }
        // The last unit of a plan must not announce a continuation.
        EXPECT_FALSE(expectContinuation);
        for (std::size_t i = 0; i < files.size(); ++i) {
            const auto& file = files[i].fileInformation;
            // The units of a file add up to its size less the resume offset; folders and fully
            // resumed files add nothing but still need a unit.
            EXPECT_GE(unitCount[i], 1) << i;
            EXPECT_EQ(covered[i], file.IsDirectory() ? 0 : file.GetSize() - files[i].resumeOffset) << i;
        }
    }
}
