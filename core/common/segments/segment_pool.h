#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace Veltrane::Core::Common::Segments {

class SegmentBuffer;

// The eight segments of one data channel, made once when the channel opens
// and reused for every segment of its transfer: nothing is allocated while
// data flows.
class SegmentPool {
public:
    static constexpr int SegmentCount = 8;

    // Fails with "payloadSizeWithSlop cannot be negative." or
    // "payloadSize cannot be negative." for sizes below 1, before anything
    // is allocated. Replaces the segments of an earlier call.
    void Initialise(std::int32_t payloadSizeWithSlop, std::int32_t payloadSize);

    // Every segment in pool order, renumbered 0, 1, ...; the pool keeps its
    // own references.
    std::deque<std::shared_ptr<SegmentBuffer>> GetSegmentQueue() const;
    std::size_t GetSegmentCount() const { return segments_.size(); }

private:
    std::vector<std::shared_ptr<SegmentBuffer>> segments_;
};

} // namespace Veltrane::Core::Common::Segments
