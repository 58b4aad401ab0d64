#pragma once

#include "core/common/segments/file_handle_holder.h"
#include "core/common/segments/segment_processor.h"
#include "pal/threading/annotated_mutex.h"

#include <map>
#include <memory>
#include <string>

namespace Veltrane::Core::Server {

// One disk segment processor, with its one disk thread, per share and kind
// of I/O: every transfer to a share shares it, so their disk work runs one
// task at a time. Entries are made on first use; the real-disk ones go when
// the server stops, the simulated ones live as long as the registry. They
// follow no symbolic link in the paths they write.
class SegmentProcessorRegistry {
public:
    // The share's processor; a new one keeps onFileCompleted, an existing
    // one the function it was made with.
    std::shared_ptr<Common::Segments::ISegmentProcessor> GetOrCreateSharedEntry(
        const std::string& share, bool simulated, Common::Segments::FileCompletedCallback&& onFileCompleted);
    void ClearRealDiskEntries();

private:
    using Entries = std::map<std::string, std::shared_ptr<Common::Segments::ISegmentProcessor>>;

    Pal::Threading::Mutex mutex_;
    Entries simulated_ GUARDED_BY(mutex_);
    Entries realDisk_ GUARDED_BY(mutex_);
};

} // namespace Veltrane::Core::Server
