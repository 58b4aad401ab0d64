#pragma once

#include "core/types/identifiers.h"
#include "core/types/network/bandwidth_bits_per_second.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <future>
#include <memory>

namespace Veltrane::Core::Common::Filer {
class WorkUnitList;
}
namespace Veltrane::Core::Common::Segments {
class SegmentBuffer;
}

namespace Veltrane::Core::Common::Channel {

// What one segment operation of a tributary moved: the last chunk.
struct TributaryResult {
    std::uint8_t failed = 0;
    // Offset in the segment of the last chunk moved.
    std::int64_t offset = 0;
    std::int32_t length = 0;

    // The bytes moved when the chunks cover the segment from offset 0.
    std::int64_t GetEnd() const { return offset + length; }
};

// One data connection of a transfer, moving whole segments over a byte
// stream with no framing: both ends know each segment's length from the
// work-unit plan.
class ITributary {
public:
    virtual ~ITributary() = default;

    // The plan must outlive the run that follows.
    virtual void Start(const Types::Identifiers::TransferID& transferID,
                       const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit,
                       const Filer::WorkUnitList& plan) = 0;
    // Waits for the worker to end.
    virtual void Stop() = 0;
    // Does not wait.
    virtual void Cancel() = 0;
    // Ends the connection at once, from any thread: a blocked write or read
    // returns, and the peer sees the connection end. The owner still closes
    // it. Does not wait.
    virtual void Disconnect() = 0;
    virtual std::future<TributaryResult> SendSegmentAsync(std::shared_ptr<Segments::SegmentBuffer> segment) = 0;
    virtual std::future<TributaryResult> ReceiveSegmentAsync(std::shared_ptr<Segments::SegmentBuffer> segment) = 0;
    // Bytes per second received; 0 on a sending tributary.
    virtual double GetThroughput() const = 0;
    virtual void SetBandwidthLimit(const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit) = 0;
    // Bytes of the segment in progress moved so far.
    virtual std::uint32_t GetCurrentSegmentBytes() const = 0;
    // Back to 0 before the next segment is asked for, so that the count of
    // the one before is never taken for the next one's.
    virtual void ResetCurrentSegmentBytes() = 0;
    virtual void ResetThroughput() = 0;
};

} // namespace Veltrane::Core::Common::Channel
