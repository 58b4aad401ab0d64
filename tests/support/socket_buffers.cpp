/*
 * Finds a socket of this process by type and local port among the entries of /proc/self/fd, and
 * asks the kernel for its buffer sizes.
 */
#include "support/socket_buffers.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <string>

namespace TestSupport {

boost::optional<SocketBuffers> BuffersOfPort(int type, int port)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int descriptor = std::stoi(entry.path().filename().string());
        int kind = 0;
        socklen_t length = sizeof(kind);
        // Descriptors that are no sockets, such as open files, fail here and are passed over.
        if (::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &kind, &length) != 0 || kind != type)
            continue;
        sockaddr_in address{};
        socklen_t size = sizeof(address);
        if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size) != 0
            || address.sin_family != AF_INET || ntohs(address.sin_port) != port)
            continue;
        size = sizeof(address);
        // Sockets accepted from a listener share its local port; the listener has no peer, so
        // getpeername fails on it.
        if (type == SOCK_STREAM && ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            continue;
        SocketBuffers sizes;
        length = sizeof(int);
        ::getsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &sizes.send, &length);
        length = sizeof(int);
        ::getsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &sizes.receive, &length);
        return sizes;
    }
    return boost::none;
}

} // namespace TestSupport
