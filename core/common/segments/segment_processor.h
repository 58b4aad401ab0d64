#pragma once

#include "core/common/filer/filer_work_unit.h"
#include "core/types/identifiers.h"

#include <atomic>
#include <functional>
#include <future>
#include <memory>

namespace Veltrane::Core::Common::Segments {

class SegmentBuffer;
struct AdditionalSegmentState;

// Moves segments between a data channel's segment buffers and the files on
// disk, on a worker of its own, one task at a time in the order enqueued.
//
// The caller keeps the units, the state and the running flag alive until the
// future is ready. A task does its disk work only while the running flag is
// set; then its future yields the segment (or the failure), and after that
// the notification is called, also after a failure.
class ISegmentProcessor {
public:
    using SegmentFuture = std::future<std::shared_ptr<SegmentBuffer>>;

    virtual ~ISegmentProcessor() = default;

    // Writes the received bytes of the segment into its units' part files
    // and finalizes the files whose last unit it holds.
    virtual SegmentFuture EnqueueWriteSegmentToDisk(const Filer::FilerWorkUnitList& units,
                                                    std::shared_ptr<SegmentBuffer> segment,
                                                    const Types::Identifiers::TransferID& transferID,
                                                    AdditionalSegmentState* state, std::atomic<bool>& running,
                                                    std::function<void()>&& notification) = 0;
    // Reads the units' bytes from their files into the segment.
    virtual SegmentFuture EnqueueReadSegmentFromDisk(const Filer::FilerWorkUnitList& units,
                                                     std::shared_ptr<SegmentBuffer> segment,
                                                     const Types::Identifiers::TransferID& transferID,
                                                     AdditionalSegmentState* state, std::atomic<bool>& running,
                                                     std::function<void()>&& notification) = 0;
    virtual bool IsSimulated() const = 0;
};

} // namespace Veltrane::Core::Common::Segments
