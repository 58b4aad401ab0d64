#pragma once

#include <cstdint>

namespace Udt {

// What UDT::socket_state reports. Broken and NonExistent are derived, never
// stored: an open socket whose engine broke, and an id nobody holds.
enum class UdtSocketStatus : std::int32_t {
    Init = 1,
    Opened = 2,
    Listening = 3,
    Connecting = 4,
    Connected = 5,
    Broken = 6,
    Closed = 8,
    NonExistent = 9,
};

} // namespace Udt
