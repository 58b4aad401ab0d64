/*
 * Listens on the loopback control port and keeps an accepted connection open without reading or
 * writing, until the destructor closes both sockets.
 */
#include "support/silent_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {

namespace {

constexpr int ControlPort = 30303;

} // namespace

SilentServer::SilentServer()
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(ControlPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed bind or listen does not throw; it leaves listening_ false, for the test to check.
    listening_ =
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(listener_, 4) == 0;
}

SilentServer::~SilentServer()
{
    if (accepted_ >= 0)
        ::close(accepted_);
    ::close(listener_);
}

bool SilentServer::Accept(std::chrono::milliseconds patience)
{
    pollfd ready{listener_, POLLIN, 0};
    // poll gives 0 when the time runs out and -1 on an error; both count as no connection.
    if (::poll(&ready, 1, static_cast<int>(patience.count())) != 1)
        return false;
    accepted_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return accepted_ >= 0;
}

} // namespace TestSupport
