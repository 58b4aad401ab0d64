#pragma once

#include "core/types/identifiers.h"
#include "core/types/io/channel_type.h"
#include "core/types/job/pending_job_snapshot.h"
#include "core/types/job/upload_download.h"
#include "pal/diagnostics/non_copyable.h"
#include "pal/threading/annotated_mutex.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace Veltrane::Core::Client {

// The transfer jobs waiting or running on one client, first in, first out.
// The queue owns its jobs; the pointers it hands out are borrowed and stay
// valid until the job is removed or the queue goes (last job first).
//
// Its lock only keeps the list whole: the status report reads the first
// jobs on another thread than the one that adds and removes them.
class TransferQueue : private Pal::NonCopyable {
public:
    TransferQueue() = default;
    ~TransferQueue();

    void Enqueue(std::unique_ptr<Types::Job::IUploadDownload>&& job);
    // Erases and destroys the first job with that address and nulls the
    // pointer; without such a job nothing changes.
    void Remove(Types::Job::IUploadDownload*& job);
    // The first job, or null; "Null pointer: transfer" for a null out-pointer.
    bool Peek(Types::Job::IUploadDownload** transfer) const;
    // The first job whose transfer ID is set and equal; "Null pointer: ret".
    bool Find(const Types::Identifiers::TransferID& transferID, Types::Job::IUploadDownload** ret) const;
    std::size_t GetCount() const;
    // The first jobs, at most maximumCount, front to back, as a status
    // report carries them; every job with the given channel type.
    std::vector<Types::Job::PendingJobSnapshot> Snapshots(std::size_t maximumCount,
                                                          Types::IO::ChannelType channelType) const;

private:
    mutable Pal::Threading::Mutex mutex_;
    std::vector<std::unique_ptr<Types::Job::IUploadDownload>> jobs_ GUARDED_BY(mutex_);
};

} // namespace Veltrane::Core::Client
