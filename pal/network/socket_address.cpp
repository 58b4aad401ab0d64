/*
 * Keeps one sockaddr_in behind a pointer, so that users of the header need no system network
 * headers, and hands it out as the generic sockaddr that the socket calls take.
 */
#include "pal/network/socket_address.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace Pal::Network {

struct SocketAddress::Impl {
    sockaddr_in address = {};
};

SocketAddress::SocketAddress()
    : impl_(std::make_unique<Impl>())
{
}

SocketAddress::~SocketAddress() = default;
SocketAddress::SocketAddress(SocketAddress&& other) noexcept = default;

SocketAddress& SocketAddress::operator=(SocketAddress&& other) noexcept
{
    if (this != &other)
        impl_ = std::move(other.impl_);
    return *this;
}

void SocketAddress::Clear()
{
    std::memset(&impl_->address, 0, sizeof(impl_->address));
}

void SocketAddress::Set(const sockaddr_in& address)
{
    std::memcpy(&impl_->address, &address, sizeof(impl_->address));
}

sockaddr* SocketAddress::Get()
{
    return reinterpret_cast<sockaddr*>(&impl_->address);
}

const sockaddr* SocketAddress::Get() const
{
    return reinterpret_cast<const sockaddr*>(&impl_->address);
}

int SocketAddress::GetLength() const
{
    return static_cast<int>(sizeof(sockaddr_in));
}

bool SocketAddress::IsValid() const
{
    // The port is in network byte order, but 0 is 0 in either order, so it needs no conversion. A
    // new or cleared address fails already on its family, which is 0.
    return impl_->address.sin_family == AF_INET && impl_->address.sin_port != 0;
}

} // namespace Pal::Network
