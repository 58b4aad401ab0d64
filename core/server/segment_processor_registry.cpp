#include "core/server/segment_processor_registry.h"

#include "core/common/disk/disk_segment_processor.h"

#include <utility>

namespace Veltrane::Core::Server {

std::shared_ptr<Common::Segments::ISegmentProcessor> SegmentProcessorRegistry::GetOrCreateSharedEntry(
    const std::string& share, bool simulated, Common::Segments::FileCompletedCallback&& onFileCompleted)
{
    Pal::Threading::LockGuard lock(mutex_);
    Entries& entries = simulated ? simulated_ : realDisk_;
    auto& entry = entries[share];
    // A link planted in a share while a transfer runs leads nowhere.
    if (!entry)
        entry = std::make_shared<Common::Disk::DiskSegmentProcessor>(simulated, std::move(onFileCompleted),
                                                                     Common::Disk::FollowLinks::No);
    return entry;
}

void SegmentProcessorRegistry::ClearRealDiskEntries()
{
    Entries cleared;
    {
        Pal::Threading::LockGuard lock(mutex_);
        cleared.swap(realDisk_);
    }
    // The processors that no transfer holds any more stop here, outside
    // the lock.
}

} // namespace Veltrane::Core::Server
