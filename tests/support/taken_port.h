#pragma once

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace TestSupport {

// A plain socket of the kind (SOCK_STREAM listening, or SOCK_DGRAM) on the
// loopback port, without address reuse: nothing else listens there while
// it lives.
class TakenPort {
public:
    TakenPort(int type, int port) : descriptor_(::socket(AF_INET, type, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(0, ::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)));
        if (type == SOCK_STREAM) {
            EXPECT_EQ(0, ::listen(descriptor_, 1));
        }
    }
    ~TakenPort() { ::close(descriptor_); }
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;

private:
    int descriptor_;
};

} // namespace TestSupport
