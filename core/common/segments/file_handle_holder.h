#pragma once

#include "core/types/identifiers.h"
#include "core/types/transfer/file_end.h"
#include "pal/io/file_owner.h"
#include "pal/time/date_time_base.h"

#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <functional>
#include <memory>

namespace Veltrane::Core::Common::Filer {
class FilerWorkUnit;
}

namespace Veltrane::Core::Common::Segments {

class IStream;

// (transfer ID, how the file ended, path): a received file that took its
// final name, a file read for sending, or a part file left unfinished.
using FileCompletedCallback =
    std::function<void(const Types::Identifiers::TransferID&, Types::Transfer::FileEnd,
                       const boost::filesystem::path&)>;

// One open file of a running transfer: where the file's current unit lies in
// the segment buffer, and what becomes of the file after its last unit.
// Used on the disk segment processor's thread only.
class FileHandleHolder {
public:
    explicit FileHandleHolder(std::unique_ptr<IStream>&& stream);
    // Closes and releases the stream.
    ~FileHandleHolder();
    FileHandleHolder(const FileHandleHolder&) = delete;
    FileHandleHolder& operator=(const FileHandleHolder&) = delete;

    IStream* GetStream() const { return stream_.get(); }
    bool IsOpen() const;

    // Prepares the holder for the unit it serves in this segment, of which
    // the segment carries `length` bytes (`shortSegment`: fewer than the
    // unit's length).
    void SetFromUnit(const Filer::FilerWorkUnit& unit, bool writing, bool shortSegment, std::int32_t length);

    // Move the unit between the file and the segment data. With direct I/O
    // the count is rounded up to whole pages: a write may carry the padding
    // after the file's end (cut off when the file is finalized). A read
    // must deliver the unit's every byte, else it fails; the padding after
    // them is cleared, so only file bytes and zeros go on the wire.
    void WriteToFile(const void* segmentData);
    void ReadFromFile(void* segmentData);

    // Ends the file's part in the transfer: counts it, and finalizes a
    // received file whose last unit arrived whole (its final length, name,
    // permissions, time and owner) or reports it unfinished; a file read
    // for sending is reported sent. A failed
    // length change or rename fails. Returns whether the file was
    // finalized. Nothing when the stream is not open.
    bool CloseAndReport(const Types::Identifiers::TransferID& transferID,
                        const boost::optional<Pal::IO::FileOwner>& owner, std::uint32_t& filesCompleted,
                        std::int64_t& bytesCompleted, const FileCompletedCallback& onFileCompleted);
    // Closes without finalizing: a part file keeps its name for a resume.
    void Close();

    bool IsWriting() const { return writing_; }
    bool KeepOpen() const { return keepOpen_; }
    bool FinalizeOnClose() const { return finalizeOnClose_; }
    std::uint32_t GetPermissions() const { return permissions_; }

private:
    void Finalize(const Types::Identifiers::TransferID& transferID, const boost::optional<Pal::IO::FileOwner>& owner,
                  const FileCompletedCallback& onFileCompleted);
    std::int32_t TransferCount() const;

    std::unique_ptr<IStream> stream_;
    std::int64_t segmentOffset_ = 0;
    std::int32_t length_ = 0;
    std::int64_t fileSize_ = 0;
    bool writing_ = false;
    bool finalizeOnClose_ = false;
    std::uint32_t permissions_ = 0;
    Pal::Time::UtcDateTime modificationTime_;
    bool keepOpen_ = false;
};

// Positions a newly opened stream at the file's resume offset. Nothing for
// offset 0 or a simulated stream; a file shorter than the offset fails with
// "Resume offset exceeds the physical size of the file.".
void SeekToResumeOffset(IStream& stream, std::int64_t offset);

} // namespace Veltrane::Core::Common::Segments
