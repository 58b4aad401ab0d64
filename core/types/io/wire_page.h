#pragma once

#include <cstdint>

namespace Veltrane::Core::Types::IO {

// The page that resume offsets and the work-unit plan are aligned to. It is
// fixed, not the host's page size, so both ends of a transfer compute the
// same offsets and the same plan on any machines.
constexpr std::int64_t WirePageSize = 4096;

// For non-negative sizes.
constexpr std::int64_t RoundDownToWirePage(std::int64_t size) { return size - size % WirePageSize; }
constexpr std::int64_t RoundUpToWirePage(std::int64_t size)
{
    return RoundDownToWirePage(size + WirePageSize - 1);
}

} // namespace Veltrane::Core::Types::IO
