#pragma once

#include <cstdint>

namespace Udt {

// How a transport socket delivers data. Its number goes into the handshake,
// and the callers that make a socket pass the same numbers as the system's
// SOCK_STREAM and SOCK_DGRAM.
enum class UdtSocketType : std::int32_t {
    // A handshake that names no type: the answer to a peer that has not
    // seen ours yet, and the response a connecting socket has not had yet.
    None = 0,
    Stream = 1,
    Datagram = 2,
};

} // namespace Udt
