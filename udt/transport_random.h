#pragma once

#include <cstddef>
#include <cstdint>

namespace Udt {

// Randomness of the transport's own choosing (initial sequence numbers,
// socket ids, cookie secrets), from the system's generator; nothing a peer
// sends ever seeds it.
namespace TransportRandom {

void Fill(void* buffer, std::size_t length);
// A random 31-bit sequence number.
std::int32_t NextSequence();

} // namespace TransportRandom

} // namespace Udt
