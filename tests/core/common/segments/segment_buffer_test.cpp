/*
 * Checks how a segment buffer rounds its size up to whole pages, keeps its payload size within
 * that capacity and gives up its memory on a move. The pool tests then check that a pool refuses
 * sizes below one and, once initialised, hands out a queue of eight full-size buffers. The queue
 * can be asked for again, and it brings back the same buffers with their numbers restored.
 */
#include "core/common/segments/segment_buffer.h"
#include "core/common/segments/segment_pool.h"
#include "pal/system/system_info.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace Veltrane::Core::Common::Segments {
namespace {

using TestSupport::FailureOf;

constexpr std::int32_t SegmentSize = 33554432;

TEST(SegmentBuffer, CapacityIsTheSizeInWholePages)
{
    // The expected capacities below are multiples of 4096, so on a system with another page size
    // the test stops here.
    ASSERT_EQ(Pal::System::SystemInfo::PageSize(), 4096);
    struct Case {
        std::int32_t size;
        std::uint32_t capacity;
    };
    // A size of 4097 needs one byte of a second page, so the capacity becomes 8192 while the
    // payload size stays 4097.
    for (const Case c : {Case{1, 4096}, Case{4096, 4096}, Case{4097, 8192}, Case{SegmentSize, SegmentSize}}) {
        SegmentBuffer segment(c.size);
        EXPECT_EQ(segment.GetCapacity(), c.capacity) << c.size;
        EXPECT_EQ(segment.GetPayloadSize(), static_cast<std::uint32_t>(c.size));
        EXPECT_EQ(segment.GetSequenceNumber(), 0u);
        EXPECT_EQ(segment.GetReceivedBytes(), 0);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(segment.GetData()) % 4096, 0u);
    }
}

TEST(SegmentBuffer, PayloadSizeStaysWithinTheCapacity)
{
    SegmentBuffer segment(100);
    segment.SetPayloadSize(4096);
    EXPECT_EQ(segment.GetPayloadSize(), 4096u);
    EXPECT_EQ(FailureOf([&] { segment.SetPayloadSize(4097); }), "Payload size 4097 exceeds Segment capacity 4096");
    // The refused call must leave the earlier value in place.
    EXPECT_EQ(segment.GetPayloadSize(), 4096u);

    // Both fields get values that differ from the reset ones, so the reset has to change each:
    // payload 10 to 4096, sequence number 5 to 0.
    segment.SetPayloadSize(10);
    segment.SetSequenceNumber(5);
    EXPECT_EQ(segment.ResetToCapacity(), 4096u);
    EXPECT_EQ(segment.GetPayloadSize(), 4096u);
    EXPECT_EQ(segment.GetSequenceNumber(), 0u);
}

TEST(SegmentBuffer, MovingCarriesTheBlockAndItsFields)
{
    SegmentBuffer source(8192);
    source.SetSequenceNumber(3);
    source.SetReceivedBytes(4096);
    void* block = source.GetData();

    SegmentBuffer target(std::move(source));
    EXPECT_EQ(target.GetData(), block);
    EXPECT_EQ(target.GetCapacity(), 8192u);
    EXPECT_EQ(target.GetSequenceNumber(), 3u);
    EXPECT_EQ(target.GetReceivedBytes(), 4096);
    EXPECT_EQ(source.GetData(), nullptr);
    EXPECT_EQ(source.GetCapacity(), 0u);

    SegmentBuffer other(4096);
    other = std::move(target);
    EXPECT_EQ(other.GetData(), block);
    EXPECT_EQ(target.GetData(), nullptr);
}

TEST(SegmentPool, RefusesSizesBelowOne)
{
    SegmentPool pool;
    EXPECT_EQ(FailureOf([&] { pool.Initialise(0, SegmentSize); }), "payloadSizeWithSlop cannot be negative.");
    EXPECT_EQ(FailureOf([&] { pool.Initialise(SegmentSize, 0); }), "payloadSize cannot be negative.");
    EXPECT_EQ(pool.GetSegmentCount(), 0u);
}

TEST(SegmentPool, HandsOutItsEightSegmentsNumberedInPoolOrder)
{
    SegmentPool pool;
    pool.Initialise(SegmentSize, SegmentSize);
    ASSERT_EQ(pool.GetSegmentCount(), 8u);

    auto first = pool.GetSegmentQueue();
    ASSERT_EQ(first.size(), 8u);
    for (std::uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(first[i]->GetSequenceNumber(), i);
        EXPECT_EQ(first[i]->GetCapacity(), static_cast<std::uint32_t>(SegmentSize));
        EXPECT_EQ(first[i]->GetPayloadSize(), static_cast<std::uint32_t>(SegmentSize));
        // Spoils the numbers 0 to 7 with 100 to 107, so the second queue matches only if the pool
        // numbers its segments anew.
        first[i]->SetSequenceNumber(100 + i);
    }
    auto second = pool.GetSegmentQueue();
    for (std::uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(second[i], first[i]);
        EXPECT_EQ(second[i]->GetSequenceNumber(), i);
    }
}

} // namespace
} // namespace Veltrane::Core::Common::Segments
