#pragma once

#include "core/types/io/absolute_file_information_with_resume_offset.h"

#include <cstdint>
#include <vector>

namespace Veltrane::Core::Common::Filer {

// One contiguous run of one file's bytes inside one segment of a transfer's
// stream. Units of a file that spans segments share its file entry.
class FilerWorkUnit {
public:
    FilerWorkUnit(const Types::IO::AbsoluteFileInformationWithResumeOffset& file, std::int64_t resumeOffset,
                  std::int64_t length, std::int64_t segmentOffset, std::int32_t fileIndex,
                  bool continuesInNextSegment)
        : file_(file),
          resumeOffset_(resumeOffset),
          length_(length),
          segmentOffset_(segmentOffset),
          fileIndex_(fileIndex),
          continuesInNextSegment_(continuesInNextSegment)
    {
    }

    const Types::IO::AbsoluteFileInformationWithResumeOffset& GetFile() const { return file_; }
    // Where reading or writing of the file starts when it is first opened;
    // the same in every unit of the file.
    std::int64_t GetResumeOffset() const { return resumeOffset_; }
    // The file's bytes in this unit; 0 for a directory, an empty file or a
    // file that is already complete.
    std::int64_t GetLength() const { return length_; }
    // Always on a page boundary of the segment.
    std::int64_t GetSegmentOffset() const { return segmentOffset_; }
    // The entry's position in the plan's list; directories count.
    std::int32_t GetFileIndex() const { return fileIndex_; }
    // More of the file follows, as the first unit of the next segment.
    bool ContinuesInNextSegment() const { return continuesInNextSegment_; }

private:
    Types::IO::AbsoluteFileInformationWithResumeOffset file_;
    std::int64_t resumeOffset_;
    std::int64_t length_;
    std::int64_t segmentOffset_;
    std::int32_t fileIndex_;
    bool continuesInNextSegment_;
};

using FilerWorkUnitList = std::vector<FilerWorkUnit>;

// Segment offset plus length of the list's last unit. An empty list fails
// with "Get past end work unit list offset - empty work unit list".
std::int64_t GetUnitListPastEndOffset(const FilerWorkUnitList& units);
// The list's last unit; fails as GetUnitListPastEndOffset does.
const FilerWorkUnit& GetLastUnit(const FilerWorkUnitList& units);

} // namespace Veltrane::Core::Common::Filer
