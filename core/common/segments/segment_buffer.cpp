/*
 * Pairs one page-aligned memory block with the numbers that describe its use: capacity, payload
 * size, sequence number and received bytes. Capacity is fixed when the block is made and moves
 * with it, while the payload size may be changed within it.
 */
#include "core/common/segments/segment_buffer.h"

#include "pal/diagnostics/exception.h"
#include "pal/system/system_info.h"

#include <utility>

namespace Veltrane::Core::Common::Segments {

// With 4096-byte pages, a size of 5000 gives capacity 8192 and payload size 5000.
SegmentBuffer::SegmentBuffer(std::int32_t size)
    : memory_(size),
      capacity_(static_cast<std::uint32_t>(Pal::System::SystemInfo::RoundUpToPageSize(size))),
      payloadSize_(static_cast<std::uint32_t>(size))
{
}

// Zeroing the source's fields keeps it from reporting a capacity for memory it gave up.
SegmentBuffer::SegmentBuffer(SegmentBuffer&& other) noexcept
    : memory_(std::move(other.memory_)),
      capacity_(std::exchange(other.capacity_, 0)),
      payloadSize_(std::exchange(other.payloadSize_, 0)),
      sequenceNumber_(std::exchange(other.sequenceNumber_, 0)),
      receivedBytes_(std::exchange(other.receivedBytes_, 0))
{
}

SegmentBuffer& SegmentBuffer::operator=(SegmentBuffer&& other) noexcept
{
    if (this != &other) {
        memory_ = std::move(other.memory_);
        capacity_ = std::exchange(other.capacity_, 0);
        payloadSize_ = std::exchange(other.payloadSize_, 0);
        sequenceNumber_ = std::exchange(other.sequenceNumber_, 0);
        receivedBytes_ = std::exchange(other.receivedBytes_, 0);
    }
    return *this;
}

void SegmentBuffer::SetPayloadSize(std::int32_t size)
{
    // The bound is the rounded capacity, so a payload may exceed the size passed to the
    // constructor.
    if (size > static_cast<std::int32_t>(capacity_)) {
        auto m = Pal::MessageStream();
        m << "Payload size " << size << " exceeds Segment capacity " << capacity_;
        Pal::ThrowRuntimeException(m);
    }
    payloadSize_ = static_cast<std::uint32_t>(size);
}

std::uint32_t SegmentBuffer::ResetToCapacity()
{
    // The received byte count stays as it was.
    payloadSize_ = capacity_;
    sequenceNumber_ = 0;
    return capacity_;
}

} // namespace Veltrane::Core::Common::Segments
