// A peer's file list and resume data, as the two ends of a transfer apply
// them. The receiving end takes the list as the peer sends it (a download's
// listing, an upload request): it collects its resume data from the part
// files of its receiving folder, applies it, refuses what it has no room
// for, places the list under its folder and plans the stream. The sending
// end takes the list as its own files and applies the resume data the peer
// answered with, then plans the stream. Either end may refuse; a plan that
// is made must hold every promise of the plan (each file's bytes once, in
// order, in whole pages of whole segments), and resume offsets must lie
// inside their files. The input's form is in fuzz/README.md.

#include "core/common/filer/file_information_lists.h"
#include "core/common/filer/work_unit_list.h"
#include "core/types/io/part_file.h"
#include "core/types/io/part_file_source.h"
#include "core/types/io/resume_data.h"
#include "core/types/io/space_to_receive.h"
#include "core/types/io/wire_page.h"
#include "fuzz/fuzz_support.h"
#include "pal/io/extended_attributes.h"
#include "pal/io/file_handle.h"
#include "pal/io/file_lock.h"

#include <boost/filesystem/operations.hpp>

#include <exception>
#include <string>
#include <vector>

namespace {

namespace fs = boost::filesystem;
namespace IO = Veltrane::Core::Types::IO;
namespace Filer = Veltrane::Core::Common::Filer;

// The room the receiving end has: a plan for more is refused before it is
// made, as the receivers refuse what their disk cannot hold. The sending
// end's files are real files, which a disk of that size bounds too.
constexpr std::int64_t FreeBytes = std::int64_t{64} << 30;
constexpr std::size_t MostFiles = 64;
constexpr std::int64_t SourceSeconds = 1600000000;

Pal::Time::UtcDateTime AtSeconds(std::uint32_t seconds)
{
    return Pal::Time::UtcDateTime::FromWholeSeconds(seconds);
}

// Part files of the receiving folder: the names of their files in the
// list, and what the fixture gives each.
struct PartFileSpec {
    const char* name;
    std::int64_t length;
    std::int64_t recordedSize; // the source's size in the record; -1: no record
};
const PartFileSpec partFiles[] = {
    {"kept.bin", 3 * IO::WirePageSize + 100, 20000},      // begun for a file of 20000 bytes
    {"folder/deep.bin", 2 * IO::WirePageSize, 2 * IO::WirePageSize + 1},
    {"longer.bin", 3 * IO::WirePageSize, 100},             // longer than its source
    {"other.bin", IO::WirePageSize, 5},                    // begun for another source
    {"bare.bin", IO::WirePageSize, -1},                    // no record
    {"busy.bin", IO::WirePageSize, 9000},                  // held by a running transfer
};

// The receiving folder, once for the process. It holds the part files
// above and a link in the place of a part file; the part file of
// "busy.bin" is held by the lock that a transfer writing it holds.
class ReceivingFolder {
public:
    ReceivingFolder()
    {
        for (const PartFileSpec& spec : partFiles) {
            const std::string path = folder_ / IO::PartFile::AddSuffix(spec.name);
            TestSupport::WriteFile(path, std::string(static_cast<std::size_t>(spec.length), 'p'));
            Pal::IO::FileHandle part;
            part.Open(path, Pal::IO::OpenFlags::ReadWrite);
            if (spec.recordedSize >= 0)
                Pal::IO::ExtendedAttributes::Set(part.GetDescriptor(), IO::PartFileSource::AttributeName(),
                                                 IO::PartFileSource(spec.recordedSize, AtSeconds(SourceSeconds)).Encode());
        }
        busy_.Open(folder_ / IO::PartFile::AddSuffix("busy.bin"), Pal::IO::OpenFlags::ReadWrite);
        Pal::IO::FileLock::TryLockExclusive(busy_.GetDescriptor());
        fs::create_symlink(folder_ / IO::PartFile::AddSuffix("kept.bin"),
                           folder_ / IO::PartFile::AddSuffix("linked.bin"));
    }

    const std::string& Path() const { return folder_.Path(); }

private:
    TestSupport::TempDir folder_;
    Pal::IO::FileHandle busy_;
};

struct Input {
    std::vector<IO::RelativeFileInformation> files;
    std::vector<IO::ResumeData> resumeData; // the peer's, for the sending end
};

// False for a list that no reader of a peer's list would give: a negative
// size fails there.
bool Read(FuzzSupport::InputReader& reader, Input* input)
{
    const std::size_t count = reader.Byte() % (MostFiles + 1);
    try {
        for (std::size_t i = 0; i < count && !reader.Empty(); ++i) {
            const bool isDirectory = (reader.Byte() & 1) != 0;
            const std::int64_t size = reader.Int64();
            const std::uint32_t seconds = reader.Word32();
            const std::string path = reader.Bytes(reader.Byte());
            input->files.emplace_back(path, size, 0644, AtSeconds(seconds), isDirectory);
        }
    } catch (const std::exception&) {
        return false;
    }
    while (!reader.Empty()) {
        const std::int32_t index = reader.Int32();
        input->resumeData.emplace_back(index, reader.Int64());
    }
    return true;
}

std::int64_t RemainingBytes(const IO::AbsoluteFileInformationWithResumeOffset& entry)
{
    return entry.fileInformation.IsDirectory() ? 0 : entry.fileInformation.GetSize() - entry.resumeOffset;
}

// The plan's promises, checked against the list it was made from.
void CheckPlan(const Filer::WorkUnitList& plan, const Filer::WorkUnitList::FileList& files)
{
    FuzzSupport::Expect(plan.GetFiles().size() == files.size(), "the plan keeps every file of its list");
    std::vector<std::int64_t> planned(files.size(), 0);
    std::vector<int> units(files.size(), 0);
    std::int64_t resumed = 0;
    for (const auto& entry : files)
        resumed += entry.resumeOffset;
    FuzzSupport::Expect(plan.GetResumedBytes() == resumed, "the plan's resumed bytes are its offsets' sum");

    std::int32_t lastIndex = 0;
    bool continues = false; // the last unit goes on at the start of the next segment
    for (std::int32_t s = 0; s < plan.GetSegmentCount(); ++s) {
        const Filer::FilerWorkUnitList& segment = plan.GetSegmentUnits(s);
        FuzzSupport::Expect(!segment.empty(), "no segment of a plan is empty");
        std::int64_t end = 0; // where the segment's next unit may start
        for (const Filer::FilerWorkUnit& unit : segment) {
            const std::int32_t index = unit.GetFileIndex();
            FuzzSupport::Expect(index >= lastIndex && static_cast<std::size_t>(index) < files.size(),
                                "units name the files in list order");
            FuzzSupport::Expect(!continues || (index == lastIndex && unit.GetSegmentOffset() == 0),
                                "a file that goes on does so at the start of the next segment");
            FuzzSupport::Expect(units[static_cast<std::size_t>(index)] == 0 || index == lastIndex,
                                "a file's units follow one another");
            FuzzSupport::Expect(unit.GetSegmentOffset() % IO::WirePageSize == 0 && unit.GetSegmentOffset() >= end,
                                "a unit starts on a page, after the one before");
            FuzzSupport::Expect(unit.GetLength() >= 0 && unit.GetLength() <= Filer::SegmentSize - unit.GetSegmentOffset(),
                                "a unit lies inside its segment");
            FuzzSupport::Expect(unit.GetResumeOffset() == files[static_cast<std::size_t>(index)].resumeOffset,
                                "a unit carries its file's resume offset");
            continues = unit.ContinuesInNextSegment();
            FuzzSupport::Expect(!continues || unit.GetSegmentOffset() + unit.GetLength() == Filer::SegmentSize,
                                "a file goes on in the next segment only from the end of this one");
            planned[static_cast<std::size_t>(index)] += unit.GetLength();
            ++units[static_cast<std::size_t>(index)];
            lastIndex = index;
            end = IO::RoundUpToWirePage(unit.GetSegmentOffset() + unit.GetLength());
        }
        FuzzSupport::Expect(plan.GetSegmentPayloadSize(s) == end && end <= Filer::SegmentSize,
                            "a segment's payload is its units in whole pages");
    }
    FuzzSupport::Expect(!continues, "the last unit ends its file");
    for (std::size_t i = 0; i < files.size(); ++i)
        FuzzSupport::Expect(units[i] > 0 && planned[i] == RemainingBytes(files[i]),
                            "every file has units that carry its remaining bytes once");
    const std::int64_t streamLength =
        plan.GetSegmentCount() == 0 ? 0
                                    : std::int64_t{plan.GetSegmentCount() - 1} * Filer::SegmentSize +
                                          plan.GetPastEndOffset(plan.GetSegmentCount() - 1);
    FuzzSupport::Expect(plan.GetStreamLength() == streamLength, "the stream ends with the last unit");
}

template <typename Entry>
void CheckOffsets(const std::vector<Entry>& applied, std::size_t count)
{
    FuzzSupport::Expect(applied.size() == count, "resume data keeps every file of the list");
    for (const auto& [file, offset] : applied)
        FuzzSupport::Expect(offset >= 0 && offset <= file.GetSize(), "a resume offset lies inside its file");
}

void Receive(const ReceivingFolder& folder, const std::vector<IO::RelativeFileInformation>& files)
{
    std::vector<IO::ResumeData> collected;
    try {
        collected = IO::CollectResumeData(folder.Path(), files);
    } catch (const std::exception&) {
        return;
    }
    std::int32_t last = -1;
    for (const IO::ResumeData& entry : collected) {
        FuzzSupport::Expect(entry.index > last && static_cast<std::size_t>(entry.index) < files.size(),
                            "collected resume data names files of the list in order, once each");
        const IO::RelativeFileInformation& file = files[static_cast<std::size_t>(entry.index)];
        FuzzSupport::Expect(!file.IsDirectory(), "a folder resumes nothing");
        FuzzSupport::Expect(entry.resumeOffset >= 0 && entry.resumeOffset <= file.GetSize() &&
                                entry.resumeOffset % IO::WirePageSize == 0,
                            "a collected offset is whole pages of the file");
        last = entry.index;
    }
    try {
        const auto resumed = IO::ApplyResumeData(files, collected);
        CheckOffsets(resumed, files.size());
        IO::CheckSpaceToReceive("the receiving folder", IO::BytesToReceive(resumed), FreeBytes);
        const auto placed = Filer::MakeAbsoluteFileInformationsWithResumeOffset(folder.Path(), resumed);
        CheckPlan(Filer::WorkUnitList("received", placed), placed);
    } catch (const std::exception&) {
    }
}

void Send(const std::vector<IO::RelativeFileInformation>& files, const std::vector<IO::ResumeData>& answered)
{
    std::vector<IO::AbsoluteFileInformation> own;
    std::int64_t total = 0;
    for (const IO::RelativeFileInformation& file : files) {
        const std::int64_t size = file.IsDirectory() ? 0 : file.GetSize();
        if (size > FreeBytes - total)
            return;
        total += size;
        own.emplace_back("/sent/" + file.GetPath(), size, file.GetPermissions(), file.GetLastWriteTime(),
                         file.IsDirectory());
    }
    try {
        const auto applied = IO::ApplyResumeData(own, answered);
        CheckOffsets(applied, own.size());
        CheckPlan(Filer::WorkUnitList("sent", applied), applied);
    } catch (const std::exception&) {
    }
}

std::vector<FuzzSupport::Seed> MakeSeeds();

} // namespace

VELTRANE_FUZZ_SEED_WRITER(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ReceivingFolder folder;
    FuzzSupport::InputReader reader(data, size);
    Input input;
    if (!Read(reader, &input))
        return 0;
    Receive(folder, input.files);
    Send(input.files, input.resumeData);
    return 0;
}

// Seeds: lists that BuildFileInformationList makes of real trees, with the
// resume data that CollectResumeData finds for them in the receiving
// folder, and a few with one value where a peer may put it.
namespace {

std::string InputOf(const std::vector<IO::RelativeFileInformation>& files, const std::vector<IO::ResumeData>& resume)
{
    FuzzSupport::InputWriter writer;
    writer.Byte(static_cast<std::uint8_t>(files.size()));
    for (const IO::RelativeFileInformation& file : files) {
        writer.Byte(file.IsDirectory() ? 1 : 0)
            .Word64(static_cast<std::uint64_t>(file.GetSize()))
            .Word32(static_cast<std::uint32_t>(file.GetLastWriteTime().WholeSeconds()))
            .Byte(static_cast<std::uint8_t>(file.GetPath().size()))
            .Bytes(file.GetPath());
    }
    for (const IO::ResumeData& entry : resume)
        writer.Word32(static_cast<std::uint32_t>(entry.index)).Word64(static_cast<std::uint64_t>(entry.resumeOffset));
    return writer.Text();
}

// The list of a tree with files of the given sizes (and an empty folder),
// as the sending end makes it.
std::vector<IO::RelativeFileInformation> ListOfTree(const std::vector<std::int64_t>& sizes)
{
    const TestSupport::TempDir tree;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        TestSupport::WriteFile(tree / ("tree/sub/file" + std::to_string(i)),
                               std::string(static_cast<std::size_t>(sizes[i]), 'x'));
    fs::create_directories(tree / "tree/empty");
    std::vector<IO::AbsoluteFileInformation> absolute;
    std::vector<IO::RelativeFileInformation> relative;
    Filer::BuildFileInformationList({tree / "tree"}, "incoming", true, absolute, relative);
    return relative;
}

// The files of the receiving folder's part files, as a listing announces
// them: each with the size its record holds.
std::vector<IO::RelativeFileInformation> ListOfPartFiles()
{
    std::vector<IO::RelativeFileInformation> files;
    for (const PartFileSpec& spec : partFiles)
        files.emplace_back(spec.name, spec.recordedSize < 0 ? spec.length : spec.recordedSize, 0644,
                           AtSeconds(SourceSeconds), false);
    files.emplace_back("linked.bin", 20000, 0644, AtSeconds(SourceSeconds), false);
    return files;
}

// Resume data of the first half of each file's whole pages, as a receiver
// that holds them answers.
std::vector<IO::ResumeData> HalfOfEachFile(const std::vector<IO::RelativeFileInformation>& files)
{
    std::vector<IO::ResumeData> resume;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i].IsDirectory() && files[i].GetSize() >= 2 * IO::WirePageSize)
            resume.emplace_back(static_cast<std::int32_t>(i), IO::RoundDownToWirePage(files[i].GetSize() / 2));
    }
    return resume;
}

std::vector<FuzzSupport::Seed> MakeSeeds()
{
    const ReceivingFolder folder;
    const auto tree = ListOfTree({0, 1, IO::WirePageSize, 3 * IO::WirePageSize + 100, 70000});
    const auto segments = ListOfTree({Filer::SegmentSize - 1, Filer::SegmentSize + 1, 10});
    std::vector<IO::RelativeFileInformation> parts = ListOfPartFiles();
    std::vector<IO::RelativeFileInformation> unheld;
    for (const auto& file : parts) {
        if (file.GetPath() != "busy.bin")
            unheld.push_back(file);
    }
    const auto resumed = IO::CollectResumeData(folder.Path(), unheld);

    std::vector<IO::RelativeFileInformation> huge = tree;
    huge.emplace_back("incoming/huge", std::int64_t{1} << 40, 0644, AtSeconds(SourceSeconds), false);
    const auto last = static_cast<std::int32_t>(tree.size() - 1);
    std::vector<IO::RelativeFileInformation> empties(40, IO::RelativeFileInformation("incoming/empty", false));

    return {
        {"tree", InputOf(tree, {})},
        {"tree_resumed_by_the_peer", InputOf(tree, HalfOfEachFile(tree))},
        {"files_around_a_segment", InputOf(segments, {{1, Filer::SegmentSize}})},
        {"part_files_of_the_receiving_folder", InputOf(unheld, resumed)},
        {"part_file_held_by_a_transfer", InputOf(parts, {})},
        {"resume_index_past_the_list", InputOf(tree, {{static_cast<std::int32_t>(tree.size()), 0}})},
        {"resume_index_negative", InputOf(tree, {{-1, 0}})},
        {"resume_offset_past_the_file", InputOf(tree, {{last, tree.back().GetSize() + 1}})},
        {"resume_offset_negative", InputOf(tree, {{last, -IO::WirePageSize}})},
        {"file_larger_than_the_free_space", InputOf(huge, {})},
        {"many_empty_files", InputOf(empties, {{39, 0}})},
    };
}

} // namespace
