#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

namespace Udt {

// A listener's cookie for a requester's address in one minute of the
// listener's life: the first word of the MD5 digest of the secret (as hex),
// the address's numeric host and port, and the minute. The secret makes it
// unguessable; the requester only echoes it.
std::uint32_t MakeHandshakeCookie(const std::uint8_t* secret, std::size_t secretLength, const sockaddr* address,
    int ipVersion, std::int64_t minute);

} // namespace Udt
