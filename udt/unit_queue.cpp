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
    std::int32_t unitSize = 0; // payload bytes each unit holds
};

} // namespace

struct UdtUnitQueue::Impl {
    std::vector<std::unique_ptr<Block>> blocks; // the ring, in ring order: growth appends after the last
    std::size_t currentBlock = 0;
    std::int32_t currentUnit = 0;
    std::int32_t size = 0;  // units handed out, those of blocks of at least unitSize
    std::int32_t total = 0; // units of all blocks
    std::atomic<std::int32_t> used{0};
    // The receive worker's: the payload of the units it makes and the least
    // a unit it hands out holds. It takes up wantedUnitSize at its next look.
    std::int32_t unitSize = 0;
    std::atomic<std::int32_t> wantedUnitSize{0};
    // Units in use of blocks no longer handed out, as last counted. `used`
    // counts them too; they come back as their buffers read them, and a
    // count above the truth would make a pool with free units look full.
    std::int32_t retiredInUse = 0;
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
            UdtUnit& unit = block->units[i];
            unit.own = block->buffer.get() + static_cast<std::size_t>(i) * static_cast<std::size_t>(stride);
            unit.PointBack();
            unit.packet.SetLength(unitSize);
        }
        block->unitSize = unitSize;
        blocks.push_back(std::move(block));
        size += unitsPerBlock;
        total += unitsPerBlock;
    }

    bool Usable(const Block& block) const { return block.unitSize >= unitSize; }

    // Units of smaller blocks are handed out no more: they stay with the
    // receive buffers that hold them, and are never taken again.
    void ApplyUnitSize()
    {
        const std::int32_t wanted = wantedUnitSize.load(std::memory_order_acquire);
        if (wanted == unitSize)
            return;
        unitSize = wanted;
        size = 0;
        for (const auto& block : blocks)
            if (Usable(*block))
                size += block->count;
        Count();
    }

    // The units in use of every block; those of blocks no longer handed out
    // are counted into retiredInUse as well.
    std::int32_t Count()
    {
        std::int32_t inUse = 0;
        retiredInUse = 0;
        for (const auto& block : blocks)
            for (std::int32_t i = 0; i < block->count; ++i)
                if (block->units[i].state.load(std::memory_order_acquire) != UdtUnitState::Free) {
                    ++inUse;
                    retiredInUse += Usable(*block) ? 0 : 1;
                }
        return inUse;
    }

    // Units in use of the blocks handed out; at most the truth.
    std::int32_t InUse() const { return std::max(used.load() - retiredInUse, 0); }

    // The ring position moves on one unit.
    void Step(std::size_t& blockIndex, std::int32_t& unitIndex) const
    {
        if (++unitIndex == blocks[blockIndex]->count) {
            unitIndex = 0;
            blockIndex = (blockIndex + 1) % blocks.size();
        }
    }

    // The unit, ready for a datagram, when it is free and of a usable block.
    UdtUnit* Offer(std::size_t blockIndex, std::int32_t unitIndex) const
    {
        Block& block = *blocks[blockIndex];
        UdtUnit& unit = block.units[unitIndex];
        if (!Usable(block) || unit.state.load(std::memory_order_acquire) != UdtUnitState::Free)
            return nullptr;
        unit.packet.SetLength(block.unitSize);
        return &unit;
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
    impl_->wantedUnitSize.store(unitSize);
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
    q.ApplyUnitSize();
    q.used.store(q.Count());
    if (std::int64_t{q.InUse()} * 10 < std::int64_t{q.size} * 9)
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
    q.ApplyUnitSize();
    if (q.size == 0 || q.NearlyFull(q.InUse()))
        Grow();
    if (q.InUse() >= q.size)
        return nullptr;

    // Next fit: every unit once, in ring order, from the current one.
    for (std::int32_t visited = 0; visited < q.total; ++visited) {
        if (UdtUnit* unit = q.Offer(q.currentBlock, q.currentUnit))
            return unit;
        q.Step(q.currentBlock, q.currentUnit);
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
    const std::int32_t lookAhead = std::min(q.total, 2 * count);
    for (std::int32_t visited = 1; visited < lookAhead && found < count; ++visited) {
        q.Step(blockIndex, unitIndex);
        if (UdtUnit* unit = q.Offer(blockIndex, unitIndex))
            units[found++] = unit;
    }
    return found;
}

void UdtUnitQueue::SetUnitSize(std::int32_t unitSize)
{
    if (unitSize < 1)
        throw UdtException(UdtErrorCode::BadParameters);
    impl_->wantedUnitSize.store(unitSize, std::memory_order_release);
}

void UdtUnitQueue::RaiseUnitSize(std::int32_t unitSize)
{
    std::int32_t wanted = impl_->wantedUnitSize.load();
    while (wanted < unitSize && !impl_->wantedUnitSize.compare_exchange_weak(wanted, unitSize)) {
    }
}

void UdtUnitQueue::EnsureFree(std::int32_t count)
{
    Impl& q = *impl_;
    if (q.blocks.empty())
        return;
    q.ApplyUnitSize();
    try {
        while (q.size - q.InUse() < count)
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
