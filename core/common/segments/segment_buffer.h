#pragma once

#include "pal/system/page_aligned_buffer.h"

#include <cstdint>

namespace Veltrane::Core::Common::Segments {

// One block of a data channel's segment pool: page aligned, a whole number
// of pages long, so direct disk I/O and the tributary work in place on it.
// One stage at a time works on a segment; the futures that hand it from
// stage to stage order the accesses, so it has no lock.
class SegmentBuffer {
public:
    // Capacity is the size rounded up to the page size; the payload size is
    // the size itself. An allocation failure propagates.
    explicit SegmentBuffer(std::int32_t size);

    // Carry the block and all fields; the source keeps no memory.
    SegmentBuffer(SegmentBuffer&& other) noexcept;
    SegmentBuffer& operator=(SegmentBuffer&& other) noexcept;
    SegmentBuffer(const SegmentBuffer&) = delete;
    SegmentBuffer& operator=(const SegmentBuffer&) = delete;

    void* GetData() { return memory_.Data(); }
    const void* GetData() const { return memory_.Data(); }

    std::uint32_t GetCapacity() const { return capacity_; }
    std::uint32_t GetPayloadSize() const { return payloadSize_; }
    // Fails with "Payload size <n> exceeds Segment capacity <c>".
    void SetPayloadSize(std::int32_t size);

    std::uint32_t GetSequenceNumber() const { return sequenceNumber_; }
    void SetSequenceNumber(std::uint32_t sequenceNumber) { sequenceNumber_ = sequenceNumber; }

    // Receiving side: how many leading bytes hold received data.
    std::int64_t GetReceivedBytes() const { return receivedBytes_; }
    void SetReceivedBytes(std::int64_t receivedBytes) { receivedBytes_ = receivedBytes; }

    // Payload size := capacity, sequence number := 0; returns the capacity.
    std::uint32_t ResetToCapacity();

private:
    Pal::PageAlignedBuffer memory_;
    std::uint32_t capacity_ = 0;
    std::uint32_t payloadSize_ = 0;
    std::uint32_t sequenceNumber_ = 0;
    std::int64_t receivedBytes_ = 0;
};

} // namespace Veltrane::Core::Common::Segments
