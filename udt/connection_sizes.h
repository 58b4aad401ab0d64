#pragma once

// Sizes a connection derives its packets and windows from; shared by the
// files of UdtConnection only.

#include "udt/handshake.h"
#include "udt/packet.h"

#include <cstdint>

namespace Udt {

inline constexpr std::int32_t ipUdpHeaderBytes = 28;
inline constexpr std::int32_t smallestMss = UdtHandshake::Size + ipUdpHeaderBytes; // 76
inline constexpr std::int32_t largestFlowWindow = 1 << 24;
// Slots a receive buffer holds beyond the packets it is set to. A full
// buffer still names a window of 2 in its ACKs, and each ACK of what that
// let in names 2 more: the reserve keeps 32 such rounds, a reader away for
// about a third of a second, from being dropped and reported lost, which
// would cut the sender's rate though nothing was lost on the way. ACKs name
// only the free slots outside it.
inline constexpr std::int32_t smallestWindowReserve = 64;

constexpr std::int32_t PayloadSizeOf(std::int32_t mss)
{
    return mss - ipUdpHeaderBytes - UdtPacket::HeaderSize;
}

} // namespace Udt
