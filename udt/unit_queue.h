#pragma once

#include "pal/diagnostics/non_copyable.h"
#include "udt/unit.h"

#include <cstdint>
#include <memory>

namespace Udt {

// The receive units of one multiplexer, in blocks that form a ring. The pool
// grows by one block when nine tenths of its units are in use and never
// shrinks. Only the receive worker takes units; receive buffers count them
// in and out from any thread.
class UdtUnitQueue : Pal::NonCopyable {
public:
    UdtUnitQueue();
    ~UdtUnitQueue();

    // One block of unitCount units of unitSize payload bytes; 0. Both must be
    // positive (5003 otherwise).
    int Init(std::int32_t unitCount, std::int32_t unitSize, int ipVersion);

    // Recounts the units in use; adds a block when nine tenths are: 0, else -1.
    int Grow();

    // A free unit, with its payload length set to the unit size, or null.
    // The unit stays free until a receive buffer takes it, so the next call
    // hands out the same unit again.
    UdtUnit* NextAvailableUnit();
    // Up to count distinct free units, in ring order from the next one, for
    // a batch of receives; the number found. As with NextAvailableUnit, the
    // units stay free until a receive buffer takes them.
    int AvailableUnits(UdtUnit** units, int count);

    // The least payload a unit handed out from now on holds: new blocks are
    // made of units of that size, and the units of smaller blocks are no
    // longer handed out. Any thread; the receive worker takes it up before
    // its next batch.
    void SetUnitSize(std::int32_t unitSize);
    // As SetUnitSize, but never lowers it.
    void RaiseUnitSize(std::int32_t unitSize);

    // Adds blocks until at least count units are not in use, so that a
    // batch of receives that fills many units per system call finds them.
    void EnsureFree(std::int32_t count);

    void AddUsed();
    void RemoveUsed(std::int32_t count);

    int GetIpVersion() const;
    std::int32_t GetSize() const;      // units that are handed out, free or not
    std::int32_t GetUsedCount() const; // units counted in use

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Udt
