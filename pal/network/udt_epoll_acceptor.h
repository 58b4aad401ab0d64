#pragma once

#include "pal/network/udt_socket.h"

#include <cstdint>
#include <functional>

namespace Pal::Network {

// Owns a listening transport socket and waits on it through the transport's
// epoll, handing each accepted socket to a callback.
class UdtEpollAcceptor {
public:
    // Takes the listener over; "epoll_create failure" or
    // "UDP::epoll_add_usock error" on failure.
    explicit UdtEpollAcceptor(UdtSocket listener);
    // Releases the epoll set, then closes the listener.
    ~UdtEpollAcceptor();
    UdtEpollAcceptor(UdtEpollAcceptor&& other) noexcept;
    UdtEpollAcceptor& operator=(UdtEpollAcceptor&& other) noexcept;
    UdtEpollAcceptor(const UdtEpollAcceptor&) = delete;
    UdtEpollAcceptor& operator=(const UdtEpollAcceptor&) = delete;

    // Waits up to the time-out for a connection and accepts at most one:
    // false when the time-out ran out, true when the wait woke up. A failure
    // of the accept or the callback is traced, then true after 100 ms.
    bool WaitAndAccept(const std::function<void(UdtSocket&&)>& onAccepted, std::int64_t timeoutSeconds);

private:
    void Release() noexcept;

    UdtSocket listener_;
    std::int32_t epollId_ = -1;
};

} // namespace Pal::Network
