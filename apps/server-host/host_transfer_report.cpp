/*
 * Writes one tab-separated log line per restart, transfer start and file end, and works out which
 * files of a broken-off upload nobody reported. WriteTransferStart keeps the upload's planned
 * paths under its transfer ID, WriteFileCompleted ticks names off, and WriteTransferEnd takes the
 * entry out and writes the rest as unfinished. The mutex guards that map and its counters alone;
 * log lines are written without holding it.
 */
#include "apps/server-host/host_transfer_report.h"

#include "core/common/channel/transfer_status_record.h"
#include "core/types/io/part_file.h"
#include "pal/threading/annotated_mutex.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Veltrane::Applications::ServerHost {

namespace Ids = Core::Types::Identifiers;
using Core::Types::Transfer::FileEnd;

namespace {

const char* FileEndText(FileEnd end)
{
    switch (end) {
    case FileEnd::Completed:
        return "file done";
    case FileEnd::Sent:
        return "file sent";
    case FileEnd::Unfinished:
        break;
    }
    return "file unfinished";
}

// An upload from its start to its end: its files in plan order, and those
// a line was written for, by their final names.
struct FollowedUpload {
    // A serial number, not a time: the first followed upload gets 1, and the smallest number marks
    // the oldest for eviction.
    std::uint64_t started = 0;
    std::vector<std::string> files;
    std::size_t pathBytes = 0;
    std::set<std::string> reported;
};

} // namespace

struct HostTransferReport::Impl {
    explicit Impl(LogFile& file) : log(file) {}

    void WriteFileLine(const Ids::TransferID& transferID, FileEnd end, const std::string& path)
    {
        log.Append(LogFile::Now() + "\t" + FileEndText(end) + "\ttransfer=" + transferID.ToString() +
                   "\tpath=" + LogFile::Field(path));
    }

    // The iterator must point at an entry, not at end(). The entry is moved out before erase
    // destroys it, and its path bytes leave the total with it.
    FollowedUpload Take(std::map<Ids::TransferID, FollowedUpload>::iterator found) REQUIRES(mutex)
    {
        FollowedUpload upload = std::move(found->second);
        uploads.erase(found);
        pathBytes -= upload.pathBytes;
        return upload;
    }

    LogFile& log;
    Pal::Threading::Mutex mutex;
    std::map<Ids::TransferID, FollowedUpload> uploads GUARDED_BY(mutex);
    std::uint64_t startedUploads GUARDED_BY(mutex) = 0;
    std::size_t pathBytes GUARDED_BY(mutex) = 0;
};

HostTransferReport::HostTransferReport(LogFile& log) : impl_(std::make_unique<Impl>(log))
{
}

HostTransferReport::~HostTransferReport() = default;

void HostTransferReport::WriteRestartBanner()
{
    impl_->log.Append(LogFile::Now() + "\tserver started");
}

void HostTransferReport::WriteTransferStart(
    const Ids::TransferID& transferID, bool isDownload,
    const std::vector<Core::Types::IO::AbsoluteFileInformationWithResumeOffset>& files, const std::string& share)
{
    std::int64_t bytes = 0;
    // Counts what is left to send: a 1000-byte file resumed at 400 adds 600.
    for (const auto& file : files)
        bytes += file.fileInformation.GetSize() - file.resumeOffset;
    impl_->log.Append(LogFile::Now() + "\t" + (isDownload ? "download" : "upload") +
                      "\ttransfer=" + transferID.ToString() + "\tshare=" + LogFile::Field(share) +
                      "\tfiles=" + std::to_string(files.size()) + "\tbytes=" + std::to_string(bytes));
    if (isDownload)
        return;
    FollowedUpload upload;
    for (const auto& file : files) {
        if (file.fileInformation.IsDirectory())
            continue;
        upload.files.push_back(file.fileInformation.GetPath().string());
        upload.pathBytes += upload.files.back().size();
        // Only the start line remains of this upload. Storing it would make the loop below evict
        // every older upload and then this one too.
        if (upload.pathBytes > MostFollowedPathBytes)
            return; // too large to follow
    }
    Impl& impl = *impl_;
    Pal::Threading::LockGuard lock(impl.mutex);
    upload.started = ++impl.startedUploads;
    impl.pathBytes += upload.pathBytes;
    impl.uploads[transferID] = std::move(upload);
    // The map is ordered by ID, so the oldest is searched by serial number. With 4096 uploads
    // held, one more drops the lowest number; the new one would go last.
    while (impl.uploads.size() > MostFollowedUploads || impl.pathBytes > MostFollowedPathBytes) {
        impl.Take(std::min_element(impl.uploads.begin(), impl.uploads.end(), [](const auto& a, const auto& b) {
            return a.second.started < b.second.started;
        }));
    }
}

void HostTransferReport::WriteFileCompleted(const Ids::TransferID& transferID, FileEnd end,
                                            const boost::filesystem::path& path)
{
    Impl& impl = *impl_;
    impl.WriteFileLine(transferID, end, path.string());
    Pal::Threading::LockGuard lock(impl.mutex);
    // Downloads, forgotten uploads and ended ones are not in the map; their line above is written
    // all the same.
    const auto upload = impl.uploads.find(transferID);
    if (upload == impl.uploads.end())
        return;
    const std::string& name = path.string();
    // Stored without the part-file suffix, to match the planned names. Any end counts as reported,
    // even Unfinished, so WriteTransferEnd adds no second line for the file.
    upload->second.reported.insert(Core::Types::IO::PartFile::HasSuffix(name)
                                       ? Core::Types::IO::PartFile::RemoveSuffix(name)
                                       : name);
}

void HostTransferReport::WriteTransferEnd(const Core::Types::Transfer::TransferData& transfer)
{
    Impl& impl = *impl_;
    FollowedUpload upload;
    {
        Pal::Threading::LockGuard lock(impl.mutex);
        const auto found = impl.uploads.find(transfer.GetTransferID());
        if (found == impl.uploads.end())
            return;
        // Taken out for a completed upload too, which frees its paths; a second end for the same
        // ID finds nothing.
        upload = impl.Take(found);
    }
    if (transfer.GetTransferState() == Core::Common::Channel::TransferState::Completed)
        return;
    // Planned a, b and c with only a reported gives lines for b and c, in that order.
    for (const std::string& path : upload.files) {
        if (upload.reported.count(path) == 0)
            impl.WriteFileLine(transfer.GetTransferID(), FileEnd::Unfinished, path);
    }
}

} // namespace Veltrane::Applications::ServerHost
