#pragma once

// Whether the peer of a data connection sees the server end it: the end of
// the stream, or the transport's failure, within the time. Data that comes
// first is read and dropped.

#include "pal/network/network_error.h"
#include "pal/network/socket.h"
#include "pal/network/udt_socket.h"

#include <chrono>

namespace ServerTest {

inline bool SeesTheConnectionEnd(Pal::Network::Socket& socket, std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        if (!socket.Poll(100, 0))
            continue;
        Pal::Network::NetworkError error;
        if (socket.Read(buffer, sizeof buffer, &error) <= 0)
            return true;
    }
    return false;
}

inline bool SeesTheConnectionEnd(Pal::Network::UdtSocket& socket, std::chrono::milliseconds within)
{
    socket.SetReceiveTimeout(1);
    const auto deadline = std::chrono::steady_clock::now() + within;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        Pal::Network::NetworkError error;
        if (socket.Receive(buffer, sizeof buffer, &error) < 0 &&
            error.GetCode() != Pal::Network::NetworkErrorCode::Timeout)
            return true;
    }
    return false;
}

} // namespace ServerTest
