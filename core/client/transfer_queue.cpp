/*
 * Keeps the owned jobs in a vector whose index 0 is the oldest, and guards it with one mutex held
 * for the length of a list operation. Peek and Find lend raw pointers, which a caller can later
 * hand to Remove to end the job's life. Snapshots instead builds separate records while the lock
 * is held.
 */
#include "core/client/transfer_queue.h"

#include "core/common/channel/transfer_status_record.h"
#include "pal/diagnostics/exception.h"

#include <algorithm>

namespace Veltrane::Core::Client {

// Pops from the back to fix the order of destruction, which the standard leaves open for a vector.
// No lock is taken, so no other call may still be running.
TransferQueue::~TransferQueue()
{
    while (!jobs_.empty())
        jobs_.pop_back();
}

void TransferQueue::Enqueue(std::unique_ptr<Types::Job::IUploadDownload>&& job)
{
    Pal::Threading::LockGuard lock(mutex_);
    jobs_.push_back(std::move(job));
}

void TransferQueue::Remove(Types::Job::IUploadDownload*& job)
{
    // Declared outside the locked block, so that the job's destructor runs after the mutex is
    // released and cannot hold up other threads.
    std::unique_ptr<Types::Job::IUploadDownload> removed;
    {
        Pal::Threading::LockGuard lock(mutex_);
        const auto found = std::find_if(jobs_.begin(), jobs_.end(), [job](const auto& queued) {
            return queued.get() == job;
        });
        if (found == jobs_.end())
            return;
        // Ownership moves out first, so erase drops only an empty pointer. Removing B from A, B, C
        // leaves A, C in order.
        removed = std::move(*found);
        jobs_.erase(found);
    }
    job = nullptr;
}

bool TransferQueue::Peek(Types::Job::IUploadDownload** transfer) const
{
    Pal::ThrowIfNull(transfer, "transfer");
    Pal::Threading::LockGuard lock(mutex_);
    *transfer = jobs_.empty() ? nullptr : jobs_.front().get();
    return *transfer != nullptr;
}

bool TransferQueue::Find(const Types::Identifiers::TransferID& transferID, Types::Job::IUploadDownload** ret) const
{
    Pal::ThrowIfNull(ret, "ret");
    Pal::Threading::LockGuard lock(mutex_);
    *ret = nullptr;
    for (const auto& job : jobs_) {
        const auto& id = job->GetTransferID();
        // A job whose ID is not set yet is passed over.
        if (id && *id == transferID) {
            *ret = job.get();
            return true;
        }
    }
    return false;
}

std::size_t TransferQueue::GetCount() const
{
    Pal::Threading::LockGuard lock(mutex_);
    return jobs_.size();
}

std::vector<Types::Job::PendingJobSnapshot> TransferQueue::Snapshots(std::size_t maximumCount,
                                                                     Types::IO::ChannelType channelType) const
{
    Pal::Threading::LockGuard lock(mutex_);
    std::vector<Types::Job::PendingJobSnapshot> snapshots;
    // With 2 jobs, a maximum of 5 gives 2 records and a maximum of 0 gives none.
    const std::size_t count = std::min(maximumCount, jobs_.size());
    for (std::size_t i = 0; i < count; ++i) {
        // The job is read under the lock, so a Remove on another thread cannot destroy it halfway
        // through its record.
        const Types::Job::IUploadDownload& job = *jobs_[i];
        snapshots.emplace_back(job.GetVeltraneID(), job.GetClientID(), job.GetNumberOfItems(), channelType,
                               job.IsUpload() ? Common::Channel::DataTransferDirection::Upload
                                              : Common::Channel::DataTransferDirection::Download,
                               job.GetProposedBandwidthLimit(), job.IsRecursive(), job.GetStartTime(), job.GetName(),
                               job.GetSourceLabel(), job.GetDestinationLabel(), job.GetSourceMountPoint(),
                               job.GetDestinationMountPoint());
    }
    return snapshots;
}

} // namespace Veltrane::Core::Client
