#pragma once

#include "core/common/filer/filer_work_unit.h"
#include "core/types/io/absolute_file_information_with_resume_offset.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Veltrane::Core::Common::Filer {

// Bytes of one segment of a transfer's stream (32 MiB).
constexpr std::int32_t SegmentSize = 0x2000000;
// The segment size the data channel sizes its pool with.
std::int32_t DefaultSegmentSize();

// The plan of one transfer: its files laid end to end into a stream cut
// into 32 MiB segments, every unit starting on a wire page (4096 bytes, on
// every host). Both ends build it from the same list and resume offsets, so
// a segment's sequence number alone tells the receiver where its bytes
// belong. A file that does not fit the rest of a segment fills it to the end
// and goes on at offset 0 of the next; the gap after a unit up to the next
// page is padding that belongs to no file.
//
// Immutable once built; threads read it concurrently without a lock.
class WorkUnitList {
public:
    using FileList = std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset>;

    // No files, no segments.
    WorkUnitList();
    // Entries come from peers too and are checked in list order: an empty
    // path fails with "Files must have a name.", a negative size with "Files
    // cannot not have a negative size.", a resume offset outside 0 to the
    // size with "Invalid resume offset ", and a stream beyond the reach of
    // 32-bit sequence numbers with "Transfer too large: ". Nothing of the
    // plan survives a failure.
    WorkUnitList(const std::string& name, const FileList& files);
    WorkUnitList(WorkUnitList&& other) noexcept;
    // Exchanges files, segments and name with other; copies its counters.
    WorkUnitList& operator=(WorkUnitList&& other) noexcept;
    WorkUnitList(const WorkUnitList&) = delete;
    WorkUnitList& operator=(const WorkUnitList&) = delete;

    const std::string& GetName() const { return name_; }
    const FileList& GetFiles() const { return files_; }
    const std::vector<FilerWorkUnitList>& GetSegments() const { return segments_; }
    std::int32_t GetSegmentCount() const { return static_cast<std::int32_t>(segments_.size()); }

    // Fails with "SequenceNumber value out of range " outside 0 to count - 1.
    const FilerWorkUnitList& GetSegmentUnits(std::int32_t sequenceNumber) const;
    // Just past the segment's last unit, not rounded. Fails with "Get past
    // end offset out of range for SequenceNumber:" outside the segments.
    std::int64_t GetPastEndOffset(std::int32_t sequenceNumber) const;
    // The bytes the segment occupies on a tributary: the past-end offset
    // rounded up to the wire page. 0 for a segment of zero-length units.
    std::int64_t GetSegmentPayloadSize(std::int32_t sequenceNumber) const;

    // All segments but the last in full, plus the last one's past-end
    // offset; 0 without segments.
    std::int64_t GetStreamLength() const { return streamLength_; }
    // Sum of every entry's resume offset.
    std::int64_t GetResumedBytes() const { return resumedBytes_; }

private:
    FileList files_;
    std::vector<FilerWorkUnitList> segments_; // one per sequence number, never empty
    std::int64_t streamLength_ = 0;
    std::int64_t resumedBytes_ = 0;
    std::string name_;
};

} // namespace Veltrane::Core::Common::Filer
