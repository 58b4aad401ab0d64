// The sender plans from its local files, the receiver from the relative list
// it was sent joined to its own folder: both must cut the stream alike, or
// bytes land in the wrong files.

#include "core/common/filer/file_information_lists.h"
#include "core/common/filer/work_unit_list.h"
#include "core/types/io/resume_data.h"
#include "pal/io/file_operations.h"

#include "support/part_file_record.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <string>
#include <tuple>
#include <vector>

using Veltrane::Core::Common::Filer::BuildFileInformationList;
using Veltrane::Core::Common::Filer::MakeAbsoluteFileInformationsWithResumeOffset;
using Veltrane::Core::Common::Filer::WorkUnitList;
using Veltrane::Core::Types::IO::AbsoluteFileInformation;
using Veltrane::Core::Types::IO::RelativeFileInformation;
using Veltrane::Core::Types::IO::ResumeData;

namespace {

constexpr std::int64_t Mebibyte = 1048576;

// A file of the given size that takes no room on disk.
void MakeSparseFile(const std::string& path, std::int64_t size)
{
    TestSupport::WriteFile(path, "");
    ASSERT_TRUE(Pal::IO::FileSystem::SetFileLength(path, size));
}

using Layout = std::vector<std::vector<std::tuple<std::int32_t, std::int64_t, std::int64_t, std::int64_t, bool>>>;

// Returns one inner list per segment and one tuple per unit: file index, segment offset, length,
// resume offset, continues flag. Tuples compare member by member, so one EXPECT_EQ covers the
// whole cut. Paths are left out, as they differ between the two ends.
Layout LayoutOf(const WorkUnitList& plan)
{
    Layout layout;
    for (const auto& units : plan.GetSegments()) {
        layout.emplace_back();
        for (const auto& unit : units)
            layout.back().emplace_back(unit.GetFileIndex(), unit.GetSegmentOffset(), unit.GetLength(),
                                       unit.GetResumeOffset(), unit.ContinuesInNextSegment());
    }
    return layout;
}

// Payload sizes are rounded up to whole pages, which the tuples of LayoutOf don't show, so they
// are compared on their own.
std::vector<std::int64_t> PayloadSizesOf(const WorkUnitList& plan)
{
    std::vector<std::int64_t> sizes;
    for (std::int32_t s = 0; s < plan.GetSegmentCount(); ++s)
        sizes.push_back(plan.GetSegmentPayloadSize(s));
    return sizes;
}

// Lists one source tree in both forms, absolute for the sender and relative for the receiver.
// Resume entries name a file by its position, so both lists must hold the same entries in the same
// order; the tests apply one resume table to both.
class PlanAgreement : public ::testing::Test {
protected:
    void SetUp() override
    {
        // In listing order (folders first, then by name): the folder "tree"
        // and below it, by depth, its files.
        MakeSparseFile(source / "tree/a_crossing", 40 * Mebibyte + 123);
        MakeSparseFile(source / "tree/b_one_segment", 32 * Mebibyte);
        MakeSparseFile(source / "tree/c_empty", 0);
        boost::filesystem::create_directories(source / "tree/d_folder");
        MakeSparseFile(source / "tree/d_folder/e_small", 5000);
        // Two segments hold 64 MiB, so 70 MiB and a byte need at least three wherever the file
        // starts.
        MakeSparseFile(source / "tree/f_two_boundaries", 70 * Mebibyte + 1);
        MakeSparseFile(source / "single", 33 * Mebibyte + 1);

        // Gives seven entries: the six files and d_folder. The folder "tree" gets none of its own,
        // and the relative paths start with "in".
        BuildFileInformationList({source / "tree", source / "single"}, "in", true, absolute, relative);
    }

    // A linear search by relative path. An unknown name is recorded as a failure and gives -1,
    // which is no position in the lists.
    std::int32_t IndexOf(const std::string& name) const
    {
        for (std::size_t i = 0; i < relative.size(); ++i)
            if (relative[i].GetPath() == name)
                return static_cast<std::int32_t>(i);
        ADD_FAILURE() << "no entry " << name;
        return -1;
    }

    // Builds both plans from the same resume table. The sender applies it to the absolute list;
    // the receiver applies it to the relative list first and then joins the result to its own
    // folder.
    void ExpectSamePlans(const std::vector<ResumeData>& resume)
    {
        const WorkUnitList sending("agreement", Veltrane::Core::Types::IO::ApplyResumeData(absolute, resume));
        const WorkUnitList receiving(
            "agreement", MakeAbsoluteFileInformationsWithResumeOffset(
                             target.Path(), Veltrane::Core::Types::IO::ApplyResumeData(relative, resume)));
        EXPECT_EQ(LayoutOf(sending), LayoutOf(receiving));
        EXPECT_EQ(PayloadSizesOf(sending), PayloadSizesOf(receiving));
        EXPECT_EQ(sending.GetStreamLength(), receiving.GetStreamLength());
        EXPECT_EQ(sending.GetResumedBytes(), receiving.GetResumedBytes());
        // The layouts carry no paths, so this checks that the receiver's entries lie below its own
        // folder; d_folder comes first in the list.
        EXPECT_EQ(receiving.GetFiles().at(0).fileInformation.GetPath().string(), target / "in/tree/d_folder");
    }

    TestSupport::TempDir source;
    TestSupport::TempDir target;
    std::vector<AbsoluteFileInformation> absolute;
    std::vector<RelativeFileInformation> relative;
};

} // namespace

TEST_F(PlanAgreement, BothEndsCutTheStreamAlike)
{
    ASSERT_EQ(relative.size(), 7u);
    const std::int32_t crossing = IndexOf("in/tree/a_crossing");
    const std::int32_t oneSegment = IndexOf("in/tree/b_one_segment");
    const std::int32_t twoBoundaries = IndexOf("in/tree/f_two_boundaries");
    const std::int32_t small = IndexOf("in/tree/d_folder/e_small");
    const std::int32_t single = IndexOf("in/single");

    // Pairs of file index and resume offset. 12 MiB into a_crossing leaves 28 MiB and 123 bytes to
    // send. An offset equal to the size, such as 5000 for e_small, leaves nothing to send, yet the
    // file keeps a unit of length 0.
    const std::vector<std::vector<ResumeData>> resumeTables = {
        {},
        {{crossing, 0}, {oneSegment, 0}},
        {{crossing, 12 * Mebibyte}, {twoBoundaries, 40 * Mebibyte}},
        {{oneSegment, 32 * Mebibyte}, {small, 5000}},
        {{single, 33 * Mebibyte + 1}, {crossing, 40 * Mebibyte + 123}, {twoBoundaries, 4096}},
    };
    for (std::size_t t = 0; t < resumeTables.size(); ++t) {
        SCOPED_TRACE(t);
        ExpectSamePlans(resumeTables[t]);
    }
}

TEST_F(PlanAgreement, ReceiverResumesFromItsPartFiles)
{
    // What an interrupted run left behind: page-aligned prefixes after
    // rounding down, and one part file longer than its file (not resumed).
    // Each begun for the file listed now.
    const auto leftBehind = [&](const std::string& path, std::int64_t length) {
        const std::string part = target / (path + ".veltrane_part");
        MakeSparseFile(part, length);
        const RelativeFileInformation& file = relative[static_cast<std::size_t>(IndexOf(path))];
        TestSupport::RecordPartFileSource(
            part, Veltrane::Core::Types::IO::PartFileSource(file.GetSize(), file.GetLastWriteTime()));
    };
    // 10000 is two pages of 4096 and 1808 bytes over, so the offset becomes 20 MiB + 8192; 100
    // bytes hold no whole page and give 0.
    leftBehind("in/tree/a_crossing", 20 * Mebibyte + 10000);
    leftBehind("in/tree/d_folder/e_small", 100);
    leftBehind("in/single", 34 * Mebibyte);

    const std::vector<ResumeData> resume = Veltrane::Core::Types::IO::CollectResumeData(target.Path(), relative);
    // The part file of 34 MiB exceeds the 33 MiB + 1 of in/single and yields no entry, while the
    // one rounded down to 0 still does.
    ASSERT_EQ(resume.size(), 2u);
    EXPECT_EQ(resume[0].resumeOffset, 20 * Mebibyte + 8192);
    EXPECT_EQ(resume[1].resumeOffset, 0);
    ExpectSamePlans(resume);
}
