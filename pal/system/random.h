#pragma once

#include <cstddef>
#include <cstdint>

// Process-wide draws from the C library's random(), seeded once from the
// kernel's generator on first use. Not for secrets: use FillSecureBytes.
namespace Pal::Random {

// From 0.0 to 1.0, both included.
double NextDouble();
std::uint16_t NextUInt16();
std::uint8_t NextByte();

// Bytes from the kernel's generator (getrandom), for identifiers, seeds and
// secrets. Fails only when the kernel offers none.
void FillSecureBytes(void* buffer, std::size_t length);

} // namespace Pal::Random
