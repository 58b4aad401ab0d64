/*
 * Does the work of select with poll: the sets are flattened into one list of entries, polled once,
 * and then walked again in the same order to drop the sockets that are not ready. A socket in two
 * sets gets two entries, each judged by its own set's events.
 */
#include "pal/network/socket_select.h"

#include "pal/diagnostics/exception.h"
#include "pal/network/host_lookup.h"
#include "pal/network/socket.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace Pal::Network::NetworkUtilities {

namespace {

// What select would report for each kind of set.
constexpr short ReadReady = POLLIN | POLLHUP | POLLERR;
constexpr short WriteReady = POLLOUT | POLLHUP | POLLERR;
// Errors and hang-ups count for the read and write sets; this one reacts only to urgent data and
// similar conditions.
constexpr short ErrorReady = POLLPRI;

struct Watched {
    SocketSet* set;
    short ready;
};

} // namespace

bool Select(SocketSet* readSet, SocketSet* writeSet, SocketSet* errorSet, std::int64_t timeoutSeconds)
{
    const Watched sets[] = {{readSet, ReadReady}, {writeSet, WriteReady}, {errorSet, ErrorReady}};
    std::vector<pollfd> entries;
    for (const Watched& watched : sets) {
        if (watched.set == nullptr)
            continue;
        for (Socket* socket : *watched.set) {
            if (socket != nullptr && socket->IsValid())
                entries.push_back(pollfd{socket->GetDescriptor(), watched.ready, 0});
        }
    }

    const int timeoutMilliseconds =
        timeoutSeconds < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(timeoutSeconds * 1000, 0x7FFFFFFF));
    // Without entries poll merely sleeps for the given time.
    const int result = poll(entries.data(), entries.size(), timeoutMilliseconds);
    if (result < 0 && errno == EINTR)
        return false;
    if (result < 0) {
        auto message = Pal::MessageStream();
        message << "Socket select failed: " << LastErrorText();
        Pal::ThrowRuntimeException(message);
    }
    if (result == 0)
        return false;

    // The entries follow the sets' order, so one walk pairs them up again.
    bool anyLeft = false;
    std::size_t next = 0;
    for (const Watched& watched : sets) {
        if (watched.set == nullptr)
            continue;
        for (auto it = watched.set->begin(); it != watched.set->end();) {
            Socket* socket = *it;
            // Must be the same test as in the first walk, or the entries shift against the
            // sockets. Null and invalid sockets have no entry, stay in their set and count as
            // left.
            if (socket != nullptr && socket->IsValid()) {
                // The mask matters because poll reports POLLERR and POLLHUP unasked: a socket in
                // the error set with only those is removed.
                const bool ready = (entries[next++].revents & watched.ready) != 0;
                if (!ready) {
                    it = watched.set->erase(it);
                    continue;
                }
            }
            ++it;
        }
        anyLeft = anyLeft || !watched.set->empty();
    }
    return anyLeft;
}

} // namespace Pal::Network::NetworkUtilities
