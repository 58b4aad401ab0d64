#pragma once

#include <cstdint>

namespace Udt {

// Readiness kinds, as bits of an event mask.
enum UdtEpollEvent : std::int32_t {
    UdtEpollRead = 1,
    UdtEpollWrite = 4,
    UdtEpollError = 8,
};

} // namespace Udt
