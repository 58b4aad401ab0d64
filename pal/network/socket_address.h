#pragma once

#include <memory>

struct sockaddr;
struct sockaddr_in;

namespace Pal::Network {

// One IPv4 socket address as received from or given to the system; all
// bytes zero when new.
class SocketAddress {
public:
    SocketAddress();
    ~SocketAddress();
    // The moved-from address may only be destroyed or assigned to.
    SocketAddress(SocketAddress&& other) noexcept;
    SocketAddress& operator=(SocketAddress&& other) noexcept;
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;

    void Clear();
    void Set(const sockaddr_in& address);
    sockaddr* Get();
    const sockaddr* Get() const;
    int GetLength() const;

    // An IPv4 address with a port other than 0.
    bool IsValid() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Pal::Network
