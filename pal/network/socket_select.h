#pragma once

#include <cstdint>
#include <set>

namespace Pal::Network {

class Socket;

// Sockets to wait on; the caller owns them, the set only points to them.
using SocketSet = std::set<Socket*>;

namespace NetworkUtilities {

// Waits until a socket of the read, write or error set (each may be null) is
// ready, for at most timeoutSeconds (negative: no limit). On success every
// valid socket that is not ready is removed from its set; the result tells
// whether any set still has entries. A time-out or an interruption gives
// false and leaves the sets alone. Throws "Socket select failed: " and the
// system's text.
bool Select(SocketSet* readSet, SocketSet* writeSet, SocketSet* errorSet, std::int64_t timeoutSeconds);

} // namespace NetworkUtilities
} // namespace Pal::Network
