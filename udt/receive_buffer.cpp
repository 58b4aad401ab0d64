#include "udt/receive_buffer.h"

#include "udt/exception.h"
#include "udt/ticker.h"
#include "udt/unit_queue.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ostream>

namespace Udt {

namespace {

constexpr std::int32_t boundaryFirst = 2; // bits 31-30 of the message word
constexpr std::int32_t boundaryLast = 1;
constexpr std::int32_t boundarySolo = 3;
// Units a read frees before it counts them out of the queue.
constexpr std::int32_t releaseBatch = 64;

} // namespace

struct UdtReceiveBuffer::Impl {
    UdtUnitQueue& queue;
    std::int32_t capacity;
    std::unique_ptr<std::atomic<UdtUnit*>[]> slots; // written by both threads, each on its own side of the positions
    std::atomic<std::int32_t> start{0};             // next slot to read; the reader's
    std::atomic<std::int32_t> acknowledged{0};      // one past the last acknowledged slot; the receiver's
    std::atomic<std::int32_t> maxPosition{0};       // largest offset past acknowledged that got a unit; the receiver's
    std::int32_t notch = 0;                          // bytes of the unit at start already read; the reader's

    Impl(UdtUnitQueue& q, std::int32_t slotCount)
        : queue(q)
        , capacity(slotCount)
        , slots(std::make_unique<std::atomic<UdtUnit*>[]>(static_cast<std::size_t>(slotCount)))
    {
        for (std::int32_t i = 0; i < capacity; ++i)
            slots[i].store(nullptr);
    }

    std::int32_t Next(std::int32_t position) const { return position + 1 == capacity ? 0 : position + 1; }

    std::int32_t DataSize() const
    {
        const std::int32_t s = start.load(std::memory_order_acquire);
        const std::int32_t a = acknowledged.load(std::memory_order_acquire);
        return a >= s ? a - s : capacity + a - s;
    }

    UdtUnit* At(std::int32_t position) const { return slots[position].load(std::memory_order_acquire); }

    // Frees the unit at position: true when there was one. Counting it out
    // of the queue is the caller's when counted is false.
    bool Release(std::int32_t position, bool counted = true)
    {
        UdtUnit* unit = slots[position].exchange(nullptr, std::memory_order_acq_rel);
        if (unit == nullptr)
            return false;
        unit->PointBack();
        unit->state.store(UdtUnitState::Free, std::memory_order_release);
        if (counted)
            queue.RemoveUsed(1);
        return true;
    }

    static bool Unread(const UdtUnit* unit)
    {
        return unit != nullptr && unit->state.load(std::memory_order_acquire) == UdtUnitState::Unread;
    }

    static std::int32_t Boundary(const UdtUnit* unit) { return unit->packet.GetMessageBoundary(); }

    // A message starting at position that is whole up to its last unit or
    // up to the acknowledged position, without holes or unusable units.
    bool GoodMessageAt(std::int32_t position) const
    {
        const std::int32_t ack = acknowledged.load(std::memory_order_acquire);
        for (std::int32_t seen = 0; seen < capacity; ++seen) {
            const UdtUnit* unit = At(position);
            if (!Unread(unit))
                return false;
            const std::int32_t boundary = Boundary(unit);
            if (boundary == boundaryLast || boundary == boundarySolo)
                return true;
            position = Next(position);
            if (position == ack)
                return true;
        }
        return false;
    }

    // Copies from the read position; write(data, size) returns false when
    // the destination refused the bytes.
    template <typename Write>
    std::int32_t ReadBytes(std::int32_t length, Write write)
    {
        if (length <= 0)
            return 0;
        std::int32_t p = start.load(std::memory_order_relaxed);
        const std::int32_t ack = acknowledged.load(std::memory_order_acquire);
        std::int32_t remaining = length;
        // The queue's count of units in use is shared with the receive
        // worker: it is brought down a few dozen units at a time, not per
        // unit, which costs the two processors a cache line each time.
        std::int32_t released = 0;
        while (p != ack && remaining > 0) {
            UdtUnit* unit = At(p);
            if (unit == nullptr) { // a hole that a dropped message left: nothing to read there
                p = Next(p);
                notch = 0;
                continue;
            }
            const std::int32_t left = std::max(unit->packet.GetLength() - notch, 0);
            const std::int32_t size = std::min(left, remaining);
            if (!write(unit->packet.GetPayload() + notch, size))
                break;
            if (remaining >= left) {
                if (Release(p, false) && ++released == releaseBatch) {
                    queue.RemoveUsed(released);
                    released = 0;
                }
                p = Next(p);
                notch = 0;
                // Each slot counts as free as soon as it is emptied, not
                // when the whole read ends: a read of thousands of units
                // takes milliseconds, and the ACKs sent meanwhile would
                // name a window that shrinks to nothing.
                start.store(p, std::memory_order_release);
            } else {
                notch += remaining;
            }
            remaining -= size;
        }
        queue.RemoveUsed(released);
        start.store(p, std::memory_order_release);
        return length - remaining;
    }
};

UdtReceiveBuffer::UdtReceiveBuffer(UdtUnitQueue& queue, std::int32_t slotCount)
{
    if (slotCount < 2)
        throw UdtException(UdtErrorCode::BadParameters);
    impl_ = std::make_unique<Impl>(queue, slotCount);
}

UdtReceiveBuffer::~UdtReceiveBuffer()
{
    for (std::int32_t i = 0; i < impl_->capacity; ++i)
        impl_->Release(i);
}

int UdtReceiveBuffer::AddUnit(UdtUnit* unit, std::int32_t offset)
{
    Impl& b = *impl_;
    if (unit == nullptr || offset < 0 || offset >= AvailableSize())
        return -1;
    const std::int32_t slot =
        static_cast<std::int32_t>((std::int64_t{b.acknowledged.load(std::memory_order_relaxed)} + offset) % b.capacity);
    if (offset > b.maxPosition.load(std::memory_order_relaxed))
        b.maxPosition.store(offset, std::memory_order_release);
    if (b.At(slot) != nullptr)
        return -1;
    unit->state.store(UdtUnitState::Unread, std::memory_order_release);
    b.slots[slot].store(unit, std::memory_order_release);
    b.queue.AddUsed();
    return 0;
}

std::int32_t UdtReceiveBuffer::Read(char* destination, std::int32_t length)
{
    std::int32_t copied = 0;
    return impl_->ReadBytes(length, [&](const char* data, std::int32_t size) {
        // Landed in place, or elsewhere in the same lent bytes.
        if (data != destination + copied)
            std::memmove(destination + copied, data, static_cast<std::size_t>(size));
        copied += size;
        return true;
    });
}

void UdtReceiveBuffer::TakeBackPlaced()
{
    Impl& b = *impl_;
    // Every slot: the receiving thread may fill empty ones meanwhile, but
    // no longer with a unit that landed in lent bytes.
    for (std::int32_t p = 0; p < b.capacity; ++p) {
        UdtUnit* unit = b.At(p);
        if (unit != nullptr && unit->Placed())
            unit->TakeBackPayload();
    }
}

std::int32_t UdtReceiveBuffer::ReadToStream(std::ostream& stream, std::int32_t length)
{
    return impl_->ReadBytes(length, [&](const char* data, std::int32_t size) {
        stream.write(data, size);
        return !stream.bad() && !stream.fail();
    });
}

void UdtReceiveBuffer::Ack(std::int32_t slots)
{
    Impl& b = *impl_;
    const std::int32_t n = std::clamp(slots, 0, AvailableSize());
    b.acknowledged.store((b.acknowledged.load(std::memory_order_relaxed) + n) % b.capacity, std::memory_order_release);
    b.maxPosition.store(std::max(b.maxPosition.load(std::memory_order_relaxed) - n, 0), std::memory_order_release);
    Ticker::TriggerEvent();
}

std::int32_t UdtReceiveBuffer::DataSize() const
{
    return impl_->DataSize();
}

std::int32_t UdtReceiveBuffer::AvailableSize() const
{
    return impl_->capacity - impl_->DataSize() - 1;
}

void UdtReceiveBuffer::DropMessage(std::int32_t messageNumber)
{
    Impl& b = *impl_;
    const std::int32_t end = static_cast<std::int32_t>(
        (std::int64_t{b.acknowledged.load(std::memory_order_relaxed)} + b.maxPosition.load(std::memory_order_relaxed))
        % b.capacity);
    for (std::int32_t p = b.start.load(std::memory_order_acquire); p != end; p = b.Next(p)) {
        UdtUnit* unit = b.At(p);
        if (unit == nullptr || unit->packet.GetMessageNumber() != messageNumber)
            continue;
        // Only a unit still held: the reader may free units at the same time.
        for (auto held : {UdtUnitState::Unread, UdtUnitState::Read}) {
            auto expected = held;
            if (unit->state.compare_exchange_strong(expected, UdtUnitState::Dropped))
                break;
        }
    }
}

bool UdtReceiveBuffer::ScanMessage(std::int32_t& head, std::int32_t& tail, bool& pastAck)
{
    Impl& b = *impl_;
    const std::int32_t ack = b.acknowledged.load(std::memory_order_acquire);
    std::int32_t start = b.start.load(std::memory_order_relaxed);
    if (start == ack && b.maxPosition.load(std::memory_order_acquire) < 1)
        return false;

    // Skip what cannot be read at the read position.
    const std::int32_t readPosition = start;
    while (start != ack) {
        const UdtUnit* unit = b.At(start);
        if (unit == nullptr) {
            start = b.Next(start);
            continue;
        }
        if (Impl::Unread(unit)) {
            const std::int32_t boundary = Impl::Boundary(unit);
            if ((boundary == boundaryFirst || boundary == boundarySolo) && b.GoodMessageAt(start))
                break;
        }
        b.Release(start);
        start = b.Next(start);
    }
    if (start != readPosition) {
        b.start.store(start, std::memory_order_release);
        b.notch = 0;
    }

    head = -1;
    tail = start;
    pastAck = start == ack;
    bool found = false;
    const std::int64_t slotsToVisit =
        std::min<std::int64_t>(std::int64_t{b.maxPosition.load(std::memory_order_acquire)} + b.DataSize() + 1, b.capacity);
    for (std::int64_t i = 0; i < slotsToVisit; ++i) {
        const UdtUnit* unit = b.At(tail);
        if (!Impl::Unread(unit)) {
            head = -1; // a hole restarts the search
        } else {
            const std::int32_t boundary = Impl::Boundary(unit);
            if (boundary == boundarySolo) {
                head = tail;
                found = true;
            } else if (boundary == boundaryFirst) {
                head = tail;
            } else if (boundary == boundaryLast && head != -1) {
                found = true;
            }
        }
        if (found) {
            // Past the acknowledged position only an out-of-order message may be read.
            if (!pastAck || !b.At(tail)->packet.GetInOrderFlag())
                break;
            found = false;
        }
        tail = b.Next(tail);
        if (tail == ack)
            pastAck = true;
    }
    // A message larger than the whole buffer.
    if (!found && head != -1 && b.Next(tail) == head)
        found = true;
    return found;
}

std::int32_t UdtReceiveBuffer::MessageCount()
{
    std::int32_t head = 0;
    std::int32_t tail = 0;
    bool pastAck = false;
    return ScanMessage(head, tail, pastAck) ? 1 : 0;
}

std::int32_t UdtReceiveBuffer::ReadMessage(char* destination, std::int32_t length)
{
    Impl& b = *impl_;
    if (length < 0)
        return 0;
    std::int32_t head = 0;
    std::int32_t tail = 0;
    bool pastAck = false;
    if (!ScanMessage(head, tail, pastAck))
        return 0;

    const std::int32_t end = b.Next(tail);
    if (!pastAck) // nothing before the message may stay behind the new read position
        for (std::int32_t p = b.start.load(std::memory_order_relaxed); p != head; p = b.Next(p))
            b.Release(p);
    std::int32_t copied = 0;
    for (std::int32_t p = head; p != end; p = b.Next(p)) {
        UdtUnit* unit = b.At(p);
        if (unit == nullptr)
            continue;
        const std::int32_t size = std::min(std::max(unit->packet.GetLength(), 0), length - copied);
        std::memcpy(destination + copied, unit->packet.GetPayload(), static_cast<std::size_t>(size));
        copied += size;
        if (!pastAck)
            b.Release(p);
        else
            unit->state.store(UdtUnitState::Read, std::memory_order_release); // read, but its slot is not acknowledged yet
    }
    if (!pastAck)
        b.start.store(end, std::memory_order_release);
    return copied;
}

} // namespace Udt
