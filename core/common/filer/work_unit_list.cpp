/*
 * Lays the files of a transfer into fixed-size segments and answers questions about the result.
 * The constructor checks the whole list first, then walks it once, cutting each file's remaining
 * bytes into units and opening a segment when one is needed. The layout depends only on the order,
 * sizes, folder flags and resume offsets of the entries, so equal input gives an equal plan. The
 * lookups then take a sequence number, which is the index of a segment, and reject one outside the
 * plan.
 */
#include "core/common/filer/work_unit_list.h"

#include "core/types/io/resume_data.h"
#include "core/types/io/wire_page.h"
#include "pal/diagnostics/exception.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace Veltrane::Core::Common::Filer {

using Types::IO::AbsoluteFileInformationWithResumeOffset;

namespace {

// Sequence numbers are 32-bit. Zero-length units after the last full segment
// may open one more segment, hence the one spare.
constexpr std::int64_t LargestStream =
    (static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) - 1) * SegmentSize;

// Folders count as 0 whatever size they report. For files the result is not negative once the
// resume offset has been checked against the size.
std::int64_t RemainingBytes(const AbsoluteFileInformationWithResumeOffset& entry)
{
    const auto& file = entry.fileInformation;
    return file.IsDirectory() ? 0 : file.GetSize() - entry.resumeOffset;
}

// Checks every entry in list order before anything is planned, so that a
// peer's list can neither overflow the counters nor demand an unaddressable
// number of segments.
void CheckEntries(const WorkUnitList::FileList& files)
{
    std::int64_t streamBytes = 0;
    for (const auto& entry : files) {
        const auto& file = entry.fileInformation;
        if (file.GetPath().empty()) {
            auto message = Pal::MessageStream();
            message << "Files must have a name.";
            Pal::ThrowRuntimeException(message);
        }
        if (file.GetSize() < 0) {
            auto message = Pal::MessageStream();
            message << "Files cannot not have a negative size.";
            Pal::ThrowRuntimeException(message);
        }
        // Has to precede the subtraction below, which relies on an offset between 0 and the size.
        Types::IO::CheckResumeOffset(file.GetPath().string(), entry.resumeOffset, file.GetSize());
        const std::int64_t remaining = RemainingBytes(entry);
        // The unrounded size is compared first, so that rounding up is never tried on a number
        // close to the 64-bit limit. Comparing with the room left, rather than adding to the
        // total, keeps the sum from overflowing too.
        if (remaining > LargestStream - streamBytes ||
            Types::IO::RoundUpToWirePage(remaining) > LargestStream - streamBytes) {
            auto message = Pal::MessageStream();
            message << "Transfer too large: the stream reaches past " << LargestStream << " bytes at '"
                    << file.GetPath().string() << "'.";
            Pal::ThrowRuntimeException(message);
        }
        streamBytes += Types::IO::RoundUpToWirePage(remaining);
    }
}

void ThrowOutOfRange(const char* text, std::int32_t sequenceNumber)
{
    auto message = Pal::MessageStream();
    message << text << sequenceNumber;
    Pal::ThrowRuntimeException(message);
}

} // namespace

std::int32_t DefaultSegmentSize()
{
    return SegmentSize;
}

WorkUnitList::WorkUnitList() = default;

WorkUnitList::WorkUnitList(const std::string& name, const FileList& files) : files_(files), name_(name)
{
    CheckEntries(files_);

    std::vector<FilerWorkUnitList> segments;
    std::size_t segment = 0;       // the segment being filled
    std::int64_t segmentOffset = 0; // where its next unit starts
    std::int64_t resumed = 0;
    std::int32_t fileIndex = 0;
    for (const auto& entry : files_) {
        resumed += entry.resumeOffset;
        std::int64_t remaining = RemainingBytes(entry);
        // Every entry gets a unit, even one that carries no bytes.
        do {
            // Segments are opened only when a unit is about to go in, so a stream that ends
            // exactly on a boundary leaves no empty segment behind.
            if (segment == segments.size()) {
                segments.emplace_back();
                segmentOffset = 0;
            }
            // A file of 33559432 bytes starting at offset 0 gives a unit of 33554432 bytes that
            // fills segment 0 and continues, then one of 5000 bytes at offset 0 of segment 1. The
            // next unit starts there at 8192.
            const std::int64_t length = std::min(remaining, SegmentSize - segmentOffset);
            remaining -= length;
            segments[segment].emplace_back(entry, entry.resumeOffset, length, segmentOffset, fileIndex,
                                           remaining > 0);
            // A segment is a whole number of pages, so rounding can reach its end but not pass it,
            // and the equality test below is enough. A unit of length 0 does not move the offset,
            // so the next unit shares its start.
            segmentOffset += Types::IO::RoundUpToWirePage(length);
            if (segmentOffset == SegmentSize)
                ++segment;
        } while (remaining > 0);
        ++fileIndex;
    }

    segments_ = std::move(segments);
    resumedBytes_ = resumed;
    // Earlier segments count in full, padding included, while the last counts to its final byte:
    // the two segments of 33554432 and 5000 bytes give 33559432.
    streamLength_ = segments_.empty() ? 0
                                      : static_cast<std::int64_t>(segments_.size() - 1) * SegmentSize +
                                            GetUnitListPastEndOffset(segments_.back());
}

WorkUnitList::WorkUnitList(WorkUnitList&& other) noexcept
    : files_(std::move(other.files_)),
      segments_(std::move(other.segments_)),
      streamLength_(other.streamLength_),
      resumedBytes_(other.resumedBytes_),
      name_(std::move(other.name_))
{
}

WorkUnitList& WorkUnitList::operator=(WorkUnitList&& other) noexcept
{
    // Swapping hands this plan's old files and segments to other, which frees them when it is
    // destroyed, and makes assigning a plan to itself harmless.
    files_.swap(other.files_);
    segments_.swap(other.segments_);
    name_.swap(other.name_);
    streamLength_ = other.streamLength_;
    resumedBytes_ = other.resumedBytes_;
    return *this;
}

const FilerWorkUnitList& WorkUnitList::GetSegmentUnits(std::int32_t sequenceNumber) const
{
    if (sequenceNumber < 0 || sequenceNumber >= GetSegmentCount()) {
        auto message = Pal::MessageStream();
        message << "SequenceNumber value out of range " << sequenceNumber << ", total size " << GetSegmentCount();
        Pal::ThrowRuntimeException(message);
    }
    // The reference points into this plan and is valid only while the plan lives and is not
    // assigned or moved.
    return segments_[static_cast<std::size_t>(sequenceNumber)];
}

std::int64_t WorkUnitList::GetPastEndOffset(std::int32_t sequenceNumber) const
{
    if (sequenceNumber < 0 || sequenceNumber >= GetSegmentCount())
        ThrowOutOfRange("Get past end offset out of range for SequenceNumber:", sequenceNumber);
    const auto& units = segments_[static_cast<std::size_t>(sequenceNumber)];
    if (units.empty())
        ThrowOutOfRange("Get past end offset - empty work unit list for segment ID: ", sequenceNumber);
    return GetUnitListPastEndOffset(units);
}

std::int64_t WorkUnitList::GetSegmentPayloadSize(std::int32_t sequenceNumber) const
{
    // A past-end offset of 5000 gives 8192, because the padding after the last unit travels with
    // the segment.
    return Types::IO::RoundUpToWirePage(GetPastEndOffset(sequenceNumber));
}

} // namespace Veltrane::Core::Common::Filer
