#pragma once

// A TCP connection to the server from a chosen local address, for the tests
// of connections that never identify themselves.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace ServerTest {

// A TCP connection to the server from a chosen local address, which the
// platform layer does not offer: the server sees another client machine.
class RawConnection {
public:
    RawConnection(const char* sourceAddress, int port) : descriptor_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, sourceAddress, &source.sin_addr);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
        if (descriptor_ < 0 || ::bind(descriptor_, reinterpret_cast<sockaddr*>(&source), sizeof(source)) != 0 ||
            ::connect(descriptor_, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0)
            throw std::runtime_error("cannot connect from " + std::string(sourceAddress));
    }
    ~RawConnection() { ::close(descriptor_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void Send(const void* bytes, std::size_t length) { ::send(descriptor_, bytes, length, MSG_NOSIGNAL); }
    // The server closed it within the time.
    bool WaitUntilClosed(std::chrono::milliseconds timeout)
    {
        pollfd entry{descriptor_, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(timeout.count())) != 1)
            return false;
        char byte = 0;
        return ::recv(descriptor_, &byte, 1, 0) <= 0;
    }

private:
    int descriptor_;
};

} // namespace ServerTest
