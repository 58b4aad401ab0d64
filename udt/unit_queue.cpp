#include "udt/unit_queue.h"

#include "udt/exception.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

namespace Udt {

namespace {

// Payload slices start on 8-byte boundaries, so control words can be read in place.
constexpr std::int32_t sliceAlignment = 8;

struct Block {
    std::unique_ptr<UdtUnit[]> units;
    std::unique_ptr<char[]> buffer;
    std::int32_t count = 0;
};

} // namespace

struct UdtUnitQueue::Impl {
    std::vector<std::unique_ptr<Block>> blocks; // the ring, in ring order: growth appends after the last
    std::size_t currentBlock = 0;
    std::int32_t currentUnit = 0;
    std::int32_t size = 0; // total units
    std::atomic<std::int32_t> used{0};
    std::int32_t unitSize = 0;
    std::int32_t unitsPerBlock = 0;
    int ipVersion = 0;

    void AddBlock()
    {
        const std::int32_t stride = (unitSize + sliceAlignment - 1) / sliceAlignment * sliceAlignment;
        auto block = std::make_unique<Block>();
        block->units = std::make_unique<UdtUnit[]>(static_cast<std::size_t>(unitsPerBlock));
        // Not cleared: a unit's bytes are read only after a datagram filled
        // them, and clearing would touch every page of a pool that may never
        // be used whole.
        block->buffer.reset(new char[static_cast<std::size_t>(unitsPerBlock) * static_cast<std::size_t>(stride)]);
        block->count = unitsPerBlock;
        for (std::int32_t i = 0; i < unitsPerBlock; ++i) {
            UdtPacket& packet = block->units[i].packet;
            packet.SetPayload(block->buffer.get() + static_cast<std::size_t>(i) * static_cast<std::size_t>(stride), false);
            packet.SetLength(unitSize);
        }
        blocks.push_back(std::move(block));
        size += unitsPerBlock;
    }

    // Used beyond nine tenths of the size.
    bool NearlyFull(std::int64_t inUse) const { return inUse * 10 > std::int64_t{size} * 9; }
};

UdtUnitQueue::UdtUnitQueue()
    : impl_(std::make_unique<Impl>())
{
}

UdtUnitQueue::~UdtUnitQueue() = default;

int UdtUnitQueue::Init(std::int32_t unitCount, std::int32_t unitSize, int ipVersion)
{
    if (unitCount < 1 || unitSize < 1)
        throw UdtException(UdtErrorCode::BadParameters);
    impl_ = std::make_unique<Impl>();
    impl_->unitSize = unitSize;
    impl_->unitsPerBlock = unitCount;
    impl_->ipVersion = ipVersion;
    impl_->AddBlock();
    return 0;
}

int UdtUnitQueue::Grow()
{
    Impl& q = *impl_;
    if (q.blocks.empty())
        return -1;
    std::int32_t inUse = 0;
    for (const auto& block : q.blocks)
        for (std::int32_t i = 0; i < block->count; ++i)
            if (block->units[i].state.load(std::memory_order_acquire) != UdtUnitState::Free)
                ++inUse;
    q.used.store(inUse);
    if (std::int64_t{inUse} * 10 < std::int64_t{q.size} * 9)
        return -1;
    try {
        q.AddBlock();
    } catch (const std::bad_alloc&) {
        return -1; // keep receiving with the units we have
    }
    return 0;
}

UdtUnit* UdtUnitQueue::NextAvailableUnit()
{
    Impl& q = *impl_;
    if (q.blocks.empty())
        return nullptr;
    if (q.NearlyFull(q.used.load()))
        Grow();
    if (q.used.load() >= q.size)
        return nullptr;

    // Next fit: every unit once, in ring order, from the current one.
    for (std::int32_t visited = 0; visited < q.size; ++visited) {
        Block& block = *q.blocks[q.currentBlock];
        UdtUnit& unit = block.units[q.currentUnit];
        if (unit.state.load(std::memory_order_acquire) == UdtUnitState::Free) {
            unit.packet.SetLength(q.unitSize);
            return &unit;
        }
        if (++q.currentUnit == block.count) {
            q.currentUnit = 0;
            q.currentBlock = (q.currentBlock + 1) % q.blocks.size();
        }
    }
    Grow();
    return nullptr;
}

int UdtUnitQueue::AvailableUnits(UdtUnit** units, int count)
{
    UdtUnit* const first = NextAvailableUnit(); // grows the pool as one unit would
    if (first == nullptr || count < 1)
        return 0;
    Impl& q = *impl_;
    units[0] = first;
    int found = 1;
    // Onwards from the first without moving the ring's position, so that
    // units left free are handed out first next time. Units are taken and
    // freed in ring order, so the free ones follow each other: a short look
    // ahead finds them, and a ring of busy units is not walked per batch.
    std::size_t blockIndex = q.currentBlock;
    std::int32_t unitIndex = q.currentUnit;
    const std::int32_t lookAhead = std::min(q.size, 2 * count);
    for (std::int32_t visited = 1; visited < lookAhead && found < count; ++visited) {
        if (++unitIndex == q.blocks[blockIndex]->count) {
            unitIndex = 0;
            blockIndex = (blockIndex + 1) % q.blocks.size();
        }
        UdtUnit& unit = q.blocks[blockIndex]->units[unitIndex];
        if (unit.state.load(std::memory_order_acquire) == UdtUnitState::Free) {
            unit.packet.SetLength(q.unitSize);
            units[found++] = &unit;
        }
    }
    return found;
}

void UdtUnitQueue::EnsureFree(std::int32_t count)
{
    Impl& q = *impl_;
    if (q.blocks.empty())
        return;
    try {
        while (q.size - q.used.load() < count)
            q.AddBlock();
    } catch (const std::bad_alloc&) {
        // keep receiving with the units we have
    }
}

void UdtUnitQueue::AddUsed()
{
    impl_->used.fetch_add(1);
}

void UdtUnitQueue::RemoveUsed(std::int32_t count)
{
    if (count > 0)
        impl_->used.fetch_sub(count);
}

int UdtUnitQueue::GetIpVersion() const
{
    return impl_->ipVersion;
}

std::int32_t UdtUnitQueue::GetSize() const
{
    return impl_->size;
}

std::int32_t UdtUnitQueue::GetUsedCount() const
{
    return impl_->used.load();
}

} // namespace Udt
