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

constexpr std::int32_t PayloadSizeOf(std::int32_t mss)
{
    return mss - ipUdpHeaderBytes - UdtPacket::HeaderSize;
}

} // namespace Udt
