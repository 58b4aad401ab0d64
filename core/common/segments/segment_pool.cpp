/*
 * Makes a fixed set of segments once and hands them out as a numbered queue of shared pointers.
 * Before Initialise has succeeded, that queue is empty.
 */
#include "core/common/segments/segment_pool.h"

#include "core/common/segments/segment_buffer.h"
#include "pal/diagnostics/exception.h"

namespace Veltrane::Core::Common::Segments {

void SegmentPool::Initialise(std::int32_t payloadSizeWithSlop, std::int32_t payloadSize)
{
    if (payloadSizeWithSlop < 1)
        Pal::ThrowRuntimeException("payloadSizeWithSlop cannot be negative.");
    if (payloadSize < 1)
        Pal::ThrowRuntimeException("payloadSize cannot be negative.");

    // Built aside and moved in last: if an allocation or SetPayloadSize throws, the pool keeps its
    // earlier segments.
    std::vector<std::shared_ptr<SegmentBuffer>> segments;
    segments.reserve(SegmentCount);
    for (int i = 0; i < SegmentCount; ++i) {
        segments.push_back(std::make_shared<SegmentBuffer>(payloadSizeWithSlop));
        // Throws when payloadSize exceeds the page-rounded capacity.
        segments.back()->SetPayloadSize(payloadSize);
    }
    segments_ = std::move(segments);
}

std::deque<std::shared_ptr<SegmentBuffer>> SegmentPool::GetSegmentQueue() const
{
    std::deque<std::shared_ptr<SegmentBuffer>> queue;
    std::uint32_t number = 0;
    for (const auto& segment : segments_) {
        // Numbers are written into the shared segments, so holders of an earlier queue see them
        // change too.
        segment->SetSequenceNumber(number++);
        queue.push_back(segment);
    }
    return queue;
}

} // namespace Veltrane::Core::Common::Segments
