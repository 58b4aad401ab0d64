#include "core/common/segments/file_handle_holder.h"

#include "core/common/filer/filer_work_unit.h"
#include "core/common/segments/stream.h"
#include "core/types/io/part_file.h"
#include "core/types/io/part_file_source.h"
#include "core/types/io/wire_page.h"
#include "pal/diagnostics/exception.h"

#include <cstring>

namespace Veltrane::Core::Common::Segments {
namespace {

// Files that carry no permissions of their own get the system's default.
constexpr std::uint32_t DefaultPermissions = 0644;
// Only permission bits travel: no set-id or sticky bits from a peer.
constexpr std::uint32_t PermissionMask = 0777;

} // namespace

FileHandleHolder::FileHandleHolder(std::unique_ptr<IStream>&& stream) : stream_(std::move(stream)) {}

FileHandleHolder::~FileHandleHolder()
{
    Close();
}

bool FileHandleHolder::IsOpen() const
{
    return stream_ && stream_->IsOpen();
}

void FileHandleHolder::SetFromUnit(const Filer::FilerWorkUnit& unit, bool writing, bool shortSegment,
                                   std::int32_t length)
{
    const auto& information = unit.GetFile().fileInformation;
    writing_ = writing;
    finalizeOnClose_ = writing && !shortSegment && !unit.ContinuesInNextSegment();
    keepOpen_ = unit.ContinuesInNextSegment() && !shortSegment;
    permissions_ = information.GetPermissions() != 0 ? information.GetPermissions() : DefaultPermissions;
    modificationTime_ = information.GetLastWriteTime();
    fileSize_ = information.GetSize();
    length_ = length;
    segmentOffset_ = unit.GetSegmentOffset();
}

// Units start on wire pages and the segment is a whole number of them, so a
// count rounded up to the wire page stays inside the segment.
std::int32_t FileHandleHolder::TransferCount() const
{
    if (!stream_->IsDirectIO())
        return length_;
    return static_cast<std::int32_t>(Types::IO::RoundUpToWirePage(length_));
}

void FileHandleHolder::WriteToFile(const void* segmentData)
{
    const auto* bytes = static_cast<const std::uint8_t*>(segmentData) + segmentOffset_;
    stream_->Write(bytes, TransferCount());
}

void FileHandleHolder::ReadFromFile(void* segmentData)
{
    auto* bytes = static_cast<std::uint8_t*>(segmentData) + segmentOffset_;
    const std::int32_t count = TransferCount();
    if (stream_->IsSimulated()) {
        stream_->Read(bytes, count);
        return;
    }
    // A file that shrank since it was listed must not put stale segment
    // bytes on the wire.
    std::int64_t got = 0;
    while (got < length_) {
        const std::int64_t read = stream_->Read(bytes + got, static_cast<std::int32_t>(count - got));
        if (read <= 0)
            break;
        got += read;
    }
    if (got < length_) {
        auto m = Pal::MessageStream();
        m << "Short read from file '" << stream_->GetPath() << "': " << got << " of " << length_ << " bytes";
        Pal::ThrowRuntimeException(m);
    }
    const std::int64_t padded = Types::IO::RoundUpToWirePage(length_);
    std::memset(bytes + length_, 0, static_cast<std::size_t>(padded - length_));
}

bool FileHandleHolder::CloseAndReport(const Types::Identifiers::TransferID& transferID,
                                      const boost::optional<Pal::IO::FileOwner>& owner,
                                      std::uint32_t& filesCompleted, std::int64_t& bytesCompleted,
                                      const FileCompletedCallback& onFileCompleted)
{
    if (!IsOpen())
        return false;
    const bool finalize = finalizeOnClose_;
    if (finalize) {
        // The length after finalizing, without the padding of direct I/O.
        bytesCompleted += stream_->IsSimulated() ? 0 : fileSize_;
        Finalize(transferID, owner, onFileCompleted);
    } else {
        bytesCompleted += stream_->GetLength();
        const boost::filesystem::path path = stream_->GetPath();
        stream_->Close();
        if (onFileCompleted)
            onFileCompleted(transferID, writing_ ? Types::Transfer::FileEnd::Unfinished : Types::Transfer::FileEnd::Sent,
                            path);
    }
    ++filesCompleted;
    return finalize;
}

void FileHandleHolder::Finalize(const Types::Identifiers::TransferID& transferID,
                                const boost::optional<Pal::IO::FileOwner>& owner,
                                const FileCompletedCallback& onFileCompleted)
{
    const std::string partPath = stream_->GetPath();
    const std::string finalPath = Types::IO::PartFile::RemoveSuffix(partPath);
    if (stream_->IsSimulated()) {
        stream_->Close();
        return;
    }

    // The length, permissions, time and owner go to the open part file, and
    // the rename follows links only if the stream's open did: a folder of
    // the path that a local user replaced by a link since leads nowhere.
    // Always cut to the announced size: the padding of direct writes goes,
    // and so does anything an older part file held beyond it.
    if (!stream_->SetLength(fileSize_)) {
        stream_->Close();
        auto m = Pal::MessageStream();
        m << "Cannot set the length of part file '" << partPath << "' to " << fileSize_;
        Pal::ThrowRuntimeException(m);
    }
    // The record of the part file's source belongs to the part file: the
    // finished file is the user's, without it.
    stream_->RemoveAttribute(Types::IO::PartFileSource::AttributeName());
    if (!stream_->Rename(finalPath)) {
        stream_->Close();
        auto m = Pal::MessageStream();
        m << "Cannot rename part file '" << partPath << "' to '" << finalPath << "'";
        Pal::ThrowRuntimeException(m);
    }
    stream_->SetPermissions(permissions_ & PermissionMask);
    stream_->SetLastWriteTime(modificationTime_.WholeSeconds());
    if (owner)
        stream_->ChangeOwner(*owner);
    stream_->Close();
    if (onFileCompleted)
        onFileCompleted(transferID, Types::Transfer::FileEnd::Completed, finalPath);
}

void FileHandleHolder::Close()
{
    if (stream_)
        stream_->Close();
}

void SeekToResumeOffset(IStream& stream, std::int64_t offset)
{
    if (offset == 0 || stream.IsSimulated())
        return;
    if (stream.GetLength() < offset) {
        auto m = Pal::MessageStream();
        m << "Resume offset exceeds the physical size of the file.";
        Pal::ThrowRuntimeException(m);
    }
    stream.Seek(offset);
}

} // namespace Veltrane::Core::Common::Segments
