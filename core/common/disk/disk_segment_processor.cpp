#include "core/common/disk/disk_segment_processor.h"

#include "core/common/channel/service_thread_pool.h"
#include "core/common/disk/disk_stream.h"
#include "core/common/disk/simulated_stream.h"
#include "core/common/segments/additional_segment_state.h"
#include "core/common/segments/segment_buffer.h"
#include "core/common/segments/stream.h"
#include "core/types/io/part_file.h"
#include "core/types/io/part_file_in_use.h"
#include "core/types/io/part_file_source.h"
#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/io/file_handle.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "pal/io/path.h"
#include "pal/text/peer_text.h"

#include <utility>

namespace Veltrane::Core::Common::Disk {
namespace {

using Segments::AdditionalSegmentState;
using Segments::FileHandleHolder;
using Segments::IStream;

constexpr std::int32_t ReadFlags = Pal::IO::OpenFlags::Direct | Pal::IO::OpenFlags::ReadOnly;
// A part file is never opened through a symbolic link, so nothing is ever
// written or created where one points.
constexpr std::int32_t StartPartFileFlags = Pal::IO::OpenFlags::Direct | Pal::IO::OpenFlags::Truncate |
                                            Pal::IO::OpenFlags::Create | Pal::IO::OpenFlags::WriteOnly |
                                            Pal::IO::OpenFlags::NoFollow;
constexpr std::int32_t ContinuePartFileFlags =
    Pal::IO::OpenFlags::Direct | Pal::IO::OpenFlags::WriteOnly | Pal::IO::OpenFlags::NoFollow;
constexpr std::uint32_t CreatedFilePermissions = 0644;

// The path a continued holder holds for the unit: the file's own on the
// sending side, the part file on the receiving side.
bool ServesPath(const std::string& held, const std::string& unitPath)
{
    if (held == unitPath)
        return true;
    if (held.size() <= unitPath.size() + 1 || held.compare(0, unitPath.size(), unitPath) != 0 ||
        held[unitPath.size()] != '.')
        return false;
    return held.find_first_of("./", unitPath.size() + 1) == std::string::npos;
}

} // namespace

class DiskSegmentProcessorImplementation {
public:
    DiskSegmentProcessorImplementation(bool simulatedIO, Segments::FileCompletedCallback&& onFileCompleted,
                                       FollowLinks followLinks)
        : simulated(simulatedIO),
          followsLinks(followLinks == FollowLinks::Yes),
          onFileCompleted(std::move(onFileCompleted)),
          worker(1, "DiskSegmentProcessor")
    {
    }

    std::unique_ptr<IStream> MakeStream() const
    {
        if (simulated)
            return std::make_unique<SimulatedStream>();
        return std::make_unique<DiskStream>();
    }

    // A write task (receiving side) or a read task (sending side).
    Segments::ISegmentProcessor::SegmentFuture Enqueue(bool writing, const Filer::FilerWorkUnitList& units,
                                                       std::shared_ptr<Segments::SegmentBuffer> segment,
                                                       const Types::Identifiers::TransferID& transferID,
                                                       AdditionalSegmentState* state, std::atomic<bool>& running,
                                                       std::function<void()>&& notification)
    {
        Pal::ThrowIfNull(state, "state");
        return worker.Post(
            [this, writing, &units, segment = std::move(segment), transferID, state, &running]() {
                if (running.load()) {
                    if (writing)
                        WriteSegment(units, *segment, transferID, *state);
                    else
                        ReadSegment(units, *segment, transferID, *state);
                }
                return segment;
            },
            std::move(notification));
    }

    void WriteSegment(const Filer::FilerWorkUnitList& units, Segments::SegmentBuffer& segment,
                      const Types::Identifiers::TransferID& transferID, AdditionalSegmentState& state) const
    {
        if (!simulated) {
            for (const auto& unit : units)
                if (unit.GetFile().fileInformation.IsDirectory())
                    MakeDirectory(unit.GetFile().fileInformation.GetPath(), state);
        }
        MoveSegmentFiles(units, segment, segment.GetReceivedBytes(), true, transferID, state);
    }

    void ReadSegment(const Filer::FilerWorkUnitList& units, Segments::SegmentBuffer& segment,
                     const Types::Identifiers::TransferID& transferID, AdditionalSegmentState& state) const
    {
        MoveSegmentFiles(units, segment, segment.GetPayloadSize(), false, transferID, state);
    }

    const bool simulated;
    const bool followsLinks;
    const Segments::FileCompletedCallback onFileCompleted;
    // Last, so that it is stopped and joined before the members above go.
    Channel::ServiceThreadPool worker;

private:
    void MakeDirectory(const boost::filesystem::path& path, const AdditionalSegmentState& state) const
    {
        if (followsLinks)
            Pal::IO::FileSystem::MakeDirectory(path, state.owner);
        else
            Pal::IO::FileSystem::MakeDirectoryFollowingNoLinks(path, state.owner);
    }

    void DeleteStalePartFile(const std::string& partPath) const
    {
        if (!followsLinks)
            Pal::IO::FileSystem::DeleteFileOrLinkFollowingNoLinks(partPath);
        else if (!Pal::IO::FileSystem::DeleteSymbolicLink(partPath) && Pal::IO::FileSystem::IsFile(partPath))
            Pal::IO::FileSystem::DeleteFile(partPath);
    }

    std::unique_ptr<IStream> OpenForReceiving(const Filer::FilerWorkUnit& unit, const AdditionalSegmentState& state) const
    {
        const std::string path = unit.GetFile().fileInformation.GetPath().string();
        const std::string partPath = Types::IO::PartFile::AddSuffix(path);
        const std::int64_t resumeOffset = unit.GetResumeOffset();
        const std::int32_t noLinks = followsLinks ? 0 : Pal::IO::OpenFlags::NoLinks;
        std::unique_ptr<IStream> stream;
        if (simulated) {
            stream = MakeStream();
            stream->Open(partPath, resumeOffset == 0 ? StartPartFileFlags : ContinuePartFileFlags,
                         CreatedFilePermissions);
        } else {
            std::string directory;
            Pal::IO::Path::SplitPath(partPath, &directory, nullptr, nullptr);
            if (!directory.empty())
                MakeDirectory(directory, state);
            stream = resumeOffset == 0 ? StartAfresh(path, partPath, noLinks) : Continue(path, partPath, noLinks);
        }
        if (resumeOffset == 0)
            RecordSource(*stream, unit.GetFile().fileInformation);
        Segments::SeekToResumeOffset(*stream, resumeOffset);
        return stream;
    }

    // A part file is written only under its lock, taken on the open file
    // before a byte is written, and only while its path still names that
    // file: one that another transfer finished and renamed, or replaced,
    // between the open and the lock guards nothing.
    std::unique_ptr<IStream> OpenLocked(const std::string& path, const std::string& partPath,
                                        std::int32_t flags) const
    {
        auto stream = MakeStream();
        stream->Open(partPath, flags, CreatedFilePermissions);
        if (!stream->Lock() || !stream->IsStillAtPath())
            Types::IO::ThrowPartFileInUse(path);
        return stream;
    }

    std::unique_ptr<IStream> Continue(const std::string& path, const std::string& partPath,
                                      std::int32_t noLinks) const
    {
        return OpenLocked(path, partPath, ContinuePartFileFlags | noLinks);
    }

    // A stale part file is replaced, never written over (a name that a local
    // user linked to another file must not reach that file), and only once
    // no other transfer holds it; a link in its place goes as a link. The
    // new part file is made afresh: a name that another transfer has just
    // made again is that transfer's.
    std::unique_ptr<IStream> StartAfresh(const std::string& path, const std::string& partPath,
                                         std::int32_t noLinks) const
    {
        std::unique_ptr<IStream> stale;
        if (Pal::IO::FileSystem::IsFile(partPath) && !Pal::IO::FileSystem::IsSymbolicLink(partPath)) {
            stale = MakeStream();
            try {
                stale->Open(partPath, Pal::IO::OpenFlags::ReadOnly | Pal::IO::OpenFlags::NoFollow | noLinks);
            } catch (const std::exception&) {
                // Not readable, so not one of ours: nothing holds it.
                stale.reset();
            }
            if (stale && !stale->Lock())
                Types::IO::ThrowPartFileInUse(path);
        }
        // Removed under the stale file's lock, so that no transfer resumes
        // it in the meantime.
        DeleteStalePartFile(partPath);
        try {
            return OpenLocked(path, partPath, StartPartFileFlags | Pal::IO::OpenFlags::Exclusive | noLinks);
        } catch (const Types::IO::PartFileInUseException&) {
            throw;
        } catch (const std::exception&) {
            if (Pal::IO::FileSystem::IsFile(partPath) && !Pal::IO::FileSystem::IsSymbolicLink(partPath))
                Types::IO::ThrowPartFileInUse(path);
            throw;
        }
    }

    // A part file begun afresh says which source it holds the bytes of, so
    // that only that same source resumes from it. Where the file system
    // keeps no such record, a later resume starts the file afresh: that
    // costs time, never bytes.
    static void RecordSource(IStream& stream, const Types::IO::AbsoluteFileInformation& file)
    {
        const Types::IO::PartFileSource source(file.GetSize(), file.GetLastWriteTime());
        if (!stream.SetAttribute(Types::IO::PartFileSource::AttributeName(), source.Encode()) &&
            Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Detail))
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Detail,
                "The file system keeps no record of the source of part file "
                    + Pal::PeerText::ForTrace(stream.GetPath()) + "; a resume will start it afresh");
    }

    std::unique_ptr<IStream> OpenForSending(const Filer::FilerWorkUnit& unit) const
    {
        auto stream = MakeStream();
        stream->Open(unit.GetFile().fileInformation.GetPath().string(), ReadFlags);
        Segments::SeekToResumeOffset(*stream, unit.GetResumeOffset());
        return stream;
    }

    // The segment's files one after the other: each is opened (or carried
    // over from the previous segment), its unit moved, and it is closed
    // unless it goes on in the next segment. So a segment of thousands of
    // small files holds one descriptor at a time, and the files before a
    // failure are done.
    void MoveSegmentFiles(const Filer::FilerWorkUnitList& units, Segments::SegmentBuffer& segment,
                          std::int64_t validBytes, bool writing, const Types::Identifiers::TransferID& transferID,
                          AdditionalSegmentState& state) const
    {
        if (state.openFiles.size() > 1)
            Pal::ThrowRuntimeException("More than one file left open between segments.");
        bool carriedOver = state.openFiles.size() == 1;
        for (const auto& unit : units) {
            if (unit.GetFile().fileInformation.IsDirectory())
                continue;
            const std::int64_t room = validBytes - unit.GetSegmentOffset();
            if (room < 0)
                break;
            const auto length = static_cast<std::int32_t>(std::min(unit.GetLength(), room));
            const bool shortSegment = length < unit.GetLength();
            state.lastUnitTruncated = shortSegment;
            if (carriedOver) {
                FileHandleHolder& holder = state.openFiles.front();
                // A closed stream has forgotten its path, so openness is
                // asked first.
                if (!holder.IsOpen())
                    Pal::ThrowRuntimeException("Continued file is not already opened.");
                if (!ServesPath(holder.GetStream()->GetPath(), unit.GetFile().fileInformation.GetPath().string()))
                    Pal::ThrowRuntimeException("Continued file path name does not match.");
                carriedOver = false;
            } else {
                state.openFiles.emplace_back(writing ? OpenForReceiving(unit, state) : OpenForSending(unit));
            }
            FileHandleHolder& holder = state.openFiles.back();
            holder.SetFromUnit(unit, writing, shortSegment, length);
            if (writing)
                holder.WriteToFile(segment.GetData());
            else
                holder.ReadFromFile(segment.GetData());
            CloseFinishedFiles(transferID, state);
        }
    }

    // Only a received file is finalized, so the owner reaches no file of
    // the sending side.
    void CloseFinishedFiles(const Types::Identifiers::TransferID& transferID, AdditionalSegmentState& state) const
    {
        auto& files = state.openFiles;
        while (!files.empty()) {
            FileHandleHolder& holder = files.front();
            if (files.size() == 1 && holder.KeepOpen())
                break;
            const bool wasOpen = holder.IsOpen();
            const bool finalized = holder.CloseAndReport(transferID, state.owner, state.filesCompleted,
                                                         state.bytesCompleted, onFileCompleted);
            if (wasOpen && holder.IsWriting() && !finalized)
                ++state.filesLeftUnfinished;
            files.pop_front();
        }
    }
};

DiskSegmentProcessor::DiskSegmentProcessor(bool simulatedIO, Segments::FileCompletedCallback&& onFileCompleted,
                                           FollowLinks followLinks)
    : impl_(std::make_unique<DiskSegmentProcessorImplementation>(simulatedIO, std::move(onFileCompleted),
                                                                 followLinks))
{
}

DiskSegmentProcessor::DiskSegmentProcessor(DiskSegmentProcessor&& other) noexcept : impl_(std::move(other.impl_)) {}

DiskSegmentProcessor& DiskSegmentProcessor::operator=(DiskSegmentProcessor&& other) noexcept
{
    impl_ = std::move(other.impl_);
    return *this;
}

DiskSegmentProcessor::~DiskSegmentProcessor() = default;

DiskSegmentProcessorImplementation& DiskSegmentProcessor::Implementation() const
{
    if (!impl_)
        Pal::ThrowRuntimeException("Object disposed.");
    return *impl_;
}

Segments::ISegmentProcessor::SegmentFuture DiskSegmentProcessor::EnqueueWriteSegmentToDisk(
    const Filer::FilerWorkUnitList& units, std::shared_ptr<Segments::SegmentBuffer> segment,
    const Types::Identifiers::TransferID& transferID, Segments::AdditionalSegmentState* state,
    std::atomic<bool>& running, std::function<void()>&& notification)
{
    return Implementation().Enqueue(true, units, std::move(segment), transferID, state, running,
                                    std::move(notification));
}

Segments::ISegmentProcessor::SegmentFuture DiskSegmentProcessor::EnqueueReadSegmentFromDisk(
    const Filer::FilerWorkUnitList& units, std::shared_ptr<Segments::SegmentBuffer> segment,
    const Types::Identifiers::TransferID& transferID, Segments::AdditionalSegmentState* state,
    std::atomic<bool>& running, std::function<void()>&& notification)
{
    return Implementation().Enqueue(false, units, std::move(segment), transferID, state, running,
                                    std::move(notification));
}

bool DiskSegmentProcessor::IsSimulated() const
{
    return Implementation().simulated;
}

void DiskSegmentProcessor::Stop()
{
    if (impl_)
        impl_->worker.Stop();
}

} // namespace Veltrane::Core::Common::Disk
