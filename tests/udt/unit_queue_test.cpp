#include "udt/exception.h"
#include "udt/unit_queue.h"

#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace {

using Udt::UdtUnit;
using Udt::UdtUnitQueue;
using Udt::UdtUnitState;

// What a receive buffer does when it keeps a unit.
void Take(UdtUnitQueue& queue, UdtUnit* unit)
{
    unit->state = UdtUnitState::Unread;
    queue.AddUsed();
}

TEST(UdtUnitQueue, RefusesEmptyBlocksAndUnits)
{
    UdtUnitQueue queue;
    for (auto [count, size] : {std::pair{0, 1456}, std::pair{32, 0}, std::pair{-1, 10}}) {
        try {
            queue.Init(count, size, AF_INET);
            ADD_FAILURE() << count << " x " << size;
        } catch (const Udt::UdtException& e) {
            EXPECT_EQ(e.GetErrorCode(), 5003);
        }
    }
    EXPECT_EQ(queue.NextAvailableUnit(), nullptr); // never initialised
}

TEST(UdtUnitQueue, HandsOutDistinctAlignedSlicesOfOneBlock)
{
    UdtUnitQueue queue;
    ASSERT_EQ(queue.Init(32, 1357, AF_INET6), 0);
    EXPECT_EQ(queue.GetSize(), 32);
    EXPECT_EQ(queue.GetIpVersion(), AF_INET6);

    std::set<char*> payloads;
    for (int i = 0; i < 28; ++i) {
        UdtUnit* unit = queue.NextAvailableUnit();
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->packet.GetLength(), 1357);
        EXPECT_FALSE(unit->packet.OwnsPayload());
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(unit->packet.GetPayload()) % 8, 0u);
        payloads.insert(unit->packet.GetPayload());
        Take(queue, unit);
    }
    EXPECT_EQ(payloads.size(), 28u);
    EXPECT_EQ(queue.GetUsedCount(), 28);
}

TEST(UdtUnitQueue, AFreeUnitIsHandedOutAgainUntilTaken)
{
    UdtUnitQueue queue;
    queue.Init(4, 16, AF_INET);
    UdtUnit* first = queue.NextAvailableUnit();
    first->packet.SetLength(3); // a receive that the buffer did not keep
    EXPECT_EQ(queue.NextAvailableUnit(), first);
    EXPECT_EQ(first->packet.GetLength(), 16);
    Take(queue, first);
    EXPECT_NE(queue.NextAvailableUnit(), first);

    first->state = UdtUnitState::Free; // freed by a reader
    queue.RemoveUsed(1);
    EXPECT_EQ(queue.GetUsedCount(), 0);
}

TEST(UdtUnitQueue, GrowsByOneBlockAtNineTenthsInUse)
{
    const struct {
        int inUse;
        std::int32_t sizeAfter;
    } cases[] = {{28, 32}, {29, 64}, {31, 64}};
    for (const auto& c : cases) {
        UdtUnitQueue queue;
        queue.Init(32, 64, AF_INET);
        for (int i = 0; i < c.inUse; ++i)
            Take(queue, queue.NextAvailableUnit());
        UdtUnit* unit = queue.NextAvailableUnit();
        EXPECT_NE(unit, nullptr) << c.inUse;
        EXPECT_EQ(queue.GetSize(), c.sizeAfter) << c.inUse;
    }
}

TEST(UdtUnitQueue, FullPoolGivesNothingAndGrowsForTheNextRequest)
{
    UdtUnitQueue queue;
    queue.Init(8, 32, AF_INET);
    for (int i = 0; i < 8; ++i)
        queue.NextAvailableUnit()->state = UdtUnitState::Unread; // held, but not counted yet
    EXPECT_EQ(queue.NextAvailableUnit(), nullptr);
    EXPECT_EQ(queue.GetUsedCount(), 8); // recounted by the attempt to grow
    EXPECT_EQ(queue.GetSize(), 16);
    UdtUnit* unit = queue.NextAvailableUnit();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->state.load(), UdtUnitState::Free);
}

TEST(UdtUnitQueue, GrowRefusesBelowNineTenths)
{
    UdtUnitQueue queue;
    queue.Init(10, 8, AF_INET);
    for (int i = 0; i < 8; ++i)
        Take(queue, queue.NextAvailableUnit());
    EXPECT_EQ(queue.Grow(), -1);
    Take(queue, queue.NextAvailableUnit());
    EXPECT_EQ(queue.Grow(), 0);
    EXPECT_EQ(queue.GetSize(), 20);
}

TEST(UdtUnitQueue, FindsFreedUnitsInEarlierBlocks)
{
    UdtUnitQueue queue;
    queue.Init(4, 8, AF_INET);
    UdtUnit* units[8] = {};
    for (auto& unit : units) {
        unit = queue.NextAvailableUnit();
        ASSERT_NE(unit, nullptr);
        Take(queue, unit);
    }
    EXPECT_GE(queue.GetSize(), 8);
    units[1]->state = UdtUnitState::Free;
    queue.RemoveUsed(1);
    // Whatever is free is found, wherever the search stands.
    std::set<UdtUnit*> seen;
    for (int i = 0; i < 3; ++i) {
        UdtUnit* unit = queue.NextAvailableUnit();
        ASSERT_NE(unit, nullptr);
        seen.insert(unit);
        Take(queue, unit);
    }
    EXPECT_EQ(seen.size(), 3u);
}

// A port's units follow the payload its connections agree: a smaller size
// makes the new blocks smaller and keeps handing out the larger units; a
// larger one hands out only units that hold it, from new blocks when need
// be. A datagram never meets a unit too small for what was agreed.
TEST(UdtUnitQueueBatch, HandsOutOnlyUnitsThatHoldTheUnitSizeAskedFor)
{
    UdtUnitQueue queue;
    queue.Init(8, 100, AF_INET);
    queue.SetUnitSize(50);
    for (int i = 0; i < 8; ++i) {
        UdtUnit* unit = queue.NextAvailableUnit();
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->packet.GetLength(), 100) << "the larger units still serve";
        Take(queue, unit);
    }
    UdtUnit* units[8] = {};
    ASSERT_EQ(queue.AvailableUnits(units, 8), 8); // a new block, of the smaller size
    for (UdtUnit* unit : units) {
        EXPECT_EQ(unit->packet.GetLength(), 50);
        Take(queue, unit);
    }
    units[0]->state = UdtUnitState::Free;
    queue.RemoveUsed(1);
    queue.RaiseUnitSize(40); // never lowers it
    EXPECT_EQ(queue.NextAvailableUnit(), units[0]);

    queue.RaiseUnitSize(200);
    UdtUnit* large[4] = {};
    ASSERT_EQ(queue.AvailableUnits(large, 4), 4);
    for (UdtUnit* unit : large) {
        EXPECT_EQ(unit->packet.GetLength(), 200);
        EXPECT_NE(unit, units[0]);
    }
    EXPECT_EQ(queue.GetSize(), 8) << "only units that hold 200 bytes count";
}

} // namespace

// A batch of receives needs distinct free units, each of the full unit
// size, and must skip the ones a receive buffer holds.
TEST(UdtUnitQueueBatch, HandsOutDistinctFreeUnitsOfFullSizeAroundHeldOnes)
{
    UdtUnitQueue queue;
    queue.Init(16, 64, AF_INET);
    UdtUnit* held = queue.NextAvailableUnit();
    Take(queue, held);
    UdtUnit* first = queue.NextAvailableUnit();
    first->packet.SetLength(5); // a datagram of five bytes that no buffer kept

    UdtUnit* units[8] = {};
    ASSERT_EQ(queue.AvailableUnits(units, 8), 8);
    std::set<UdtUnit*> distinct(units, units + 8);
    EXPECT_EQ(distinct.size(), 8u);
    EXPECT_EQ(distinct.count(held), 0u);
    EXPECT_EQ(units[0], first); // units left free come first
    for (UdtUnit* unit : units) {
        EXPECT_EQ(unit->state.load(), UdtUnitState::Free);
        EXPECT_EQ(unit->packet.GetLength(), 64);
    }
}

TEST(UdtUnitQueueBatch, GivesWhatIsFreeWhenFewerThanAskedAndGrowsWhenFull)
{
    UdtUnitQueue queue;
    queue.Init(8, 32, AF_INET);
    for (int i = 0; i < 5; ++i)
        Take(queue, queue.NextAvailableUnit());
    UdtUnit* units[8] = {};
    EXPECT_EQ(queue.AvailableUnits(units, 8), 3);

    for (int i = 0; i < 3; ++i)
        Take(queue, units[i]);
    EXPECT_EQ(queue.AvailableUnits(units, 8), 8); // a new block
    EXPECT_EQ(queue.GetSize(), 16);
}

// A receive that fills many units from one system call asks for them
// before it reads: the pool grows until that many are free, not in use.
TEST(UdtUnitQueueBatch, EnsureFreeGrowsUntilThatManyUnitsAreFree)
{
    UdtUnitQueue queue;
    queue.Init(8, 32, AF_INET);
    for (int i = 0; i < 5; ++i)
        Take(queue, queue.NextAvailableUnit());
    queue.EnsureFree(3); // three are free already
    EXPECT_EQ(queue.GetSize(), 8);
    queue.EnsureFree(20);
    EXPECT_EQ(queue.GetSize(), 32); // 27 free: three blocks more
    UdtUnit* units[20] = {};
    EXPECT_EQ(queue.AvailableUnits(units, 20), 20);
    EXPECT_EQ(std::set<UdtUnit*>(units, units + 20).size(), 20u);
}
