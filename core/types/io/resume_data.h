#pragma once

#include "core/types/io/absolute_file_information.h"
#include "core/types/io/absolute_file_information_with_resume_offset.h"
#include "core/types/io/relative_file_information.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Veltrane::Core::Types::IO {

// The receiver's word that file `index` of a transfer's list resumes at
// `resumeOffset`.
struct ResumeData {
    ResumeData() = default;
    ResumeData(std::int32_t index, std::int64_t resumeOffset)
        : index(index)
        , resumeOffset(resumeOffset)
    {
    }

    // Fails with "Invalid index for resume offset, value is outside the size
    // of the collection it is intended for." unless 0 <= index < size.
    void ValidateIndex(std::int32_t size) const;

    friend bool operator==(const ResumeData& left, const ResumeData& right)
    {
        return left.index == right.index && left.resumeOffset == right.resumeOffset;
    }
    friend bool operator!=(const ResumeData& left, const ResumeData& right) { return !(left == right); }

    std::int32_t index = 0;
    std::int64_t resumeOffset = 0;
};

// A file to receive, with the offset its transfer resumes at.
using RelativeFileInformationWithResumeOffset = std::pair<RelativeFileInformation, std::int64_t>;

// Refuses a resume offset outside 0 to the file's size with "Invalid resume
// offset " followed by the offset, the path and the size.
void CheckResumeOffset(const std::string& path, std::int64_t offset, std::int64_t size);

// How the traces and failures of CollectResumeData name a file: by its
// path in the list (a server names what its share holds the way the client
// does), or joined to the receiving folder (a client names its own files).
enum class ResumeNames { AsListed, InReceivingFolder };

// The receiver's side: for each announced file, in list order, whose part
// file lies in the receiving folder and was begun for that same source (its
// PartFileSource record holds the announced size and modification time),
// its index and the part file's size rounded down to the wire page,
// provided that does not exceed the announced size. Folders, and files
// without a usable part file, get no entry (files start afresh); a part
// file of another source, or one without a record (a file system that
// keeps none, an older version's), is traced at level 3 as started afresh.
// A part file that a running transfer holds (Pal::IO::FileLock) fails the
// whole list with PartFileInUseException, naming the file. The paths come
// from the peer: one that could leave the folder fails as
// Pal::IO::Path::ValidateRelativePath does, before anything is looked at.
std::vector<ResumeData> CollectResumeData(const std::string& receivingDirectory,
                                          const std::vector<RelativeFileInformation>& files,
                                          ResumeNames shown = ResumeNames::AsListed);

// Every file with offset 0, then each entry's offset at its index (a later
// entry for the same index wins). Entries come from the peer and are
// checked: an index outside the list fails as ValidateIndex does, and an
// offset outside 0 to the file's size fails with "Invalid resume offset ".
std::vector<AbsoluteFileInformationWithResumeOffset> ApplyResumeData(
    const std::vector<AbsoluteFileInformation>& files, const std::vector<ResumeData>& resumeData);
std::vector<RelativeFileInformationWithResumeOffset> ApplyResumeData(
    const std::vector<RelativeFileInformation>& files, const std::vector<ResumeData>& resumeData);

} // namespace Veltrane::Core::Types::IO
