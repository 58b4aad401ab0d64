#pragma once

#include "udt/packet.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace Udt {

enum class UdtUnitState : std::int32_t {
    Free = 0,   // back in the unit queue
    Unread = 1, // held by a receive buffer, data not read yet
    Read = 2,   // read by a whole-message read before its slot was acknowledged
    Dropped = 3 // its message was abandoned by the sender
};

// One preallocated receive slot: a packet whose payload is a slice of its
// block's buffer. The receive worker takes free units; a receive buffer may
// keep one until the application has read it, then frees it on the reading
// thread, hence the atomic state.
struct UdtUnit {
    UdtPacket packet;
    std::atomic<UdtUnitState> state{UdtUnitState::Free};
    std::int64_t arrival = 0; // when the kernel received it, transport clock ns; 0 unknown
    // The unit's own payload bytes. The packet's payload points elsewhere
    // while its datagram landed where the reader wants it (in bytes the
    // application lent); whoever frees the unit points it back here.
    char* own = nullptr;

    bool Placed() const { return packet.GetPayload() != own; }
    void PointBack() { packet.SetPayload(own, false); }
    // A payload that landed elsewhere, copied into the unit's own bytes.
    void TakeBackPayload()
    {
        std::memcpy(own, packet.GetPayload(), static_cast<std::size_t>(std::max(packet.GetLength(), 0)));
        PointBack();
    }
};

} // namespace Udt
