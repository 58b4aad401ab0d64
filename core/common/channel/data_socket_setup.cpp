#include "core/common/channel/data_socket_setup.h"

#include "pal/diagnostics/trace.h"
#include "pal/network/socket.h"

#include <limits>
#include <string>

namespace Veltrane::Core::Common::Channel {

namespace {

void TraceIfDifferent(const char* direction, std::uint32_t requested, int granted)
{
    if (static_cast<std::int64_t>(granted) != static_cast<std::int64_t>(requested) &&
        Pal::Diagnostics::IsTraceEnabled(2)) {
        Pal::Diagnostics::Trace(2, std::string("Requested TCP ") + direction + " buffer size: " +
                                       std::to_string(requested) +
                                       ", allocated buffer size: " + std::to_string(granted));
    }
}

} // namespace

Pal::Network::Socket MakeTcpDataSocket()
{
    Pal::Network::Socket socket;
    socket.SetProtocol(Pal::Network::SocketProtocol::Tcp);
    return socket;
}

void SetTcpBufferSizes(Pal::Network::Socket& socket, std::uint32_t size)
{
    if (size == 0)
        return;
    const std::uint32_t largest = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
    const int request = static_cast<int>(size > largest ? largest : size);

    int granted = 0;
    socket.SetSendBufferSize(request, &granted);
    TraceIfDifferent("send", size, granted);

    granted = 0;
    socket.SetReceiveBufferSize(request, &granted);
    TraceIfDifferent("receive", size, granted);
}

void SetSocketTimeouts(Pal::Network::Socket& socket, int mode)
{
    if (mode == SendAndReceiveTimeouts) {
        socket.SetSendTimeout(DataSocketTimeoutMilliseconds);
        socket.SetReceiveTimeout(DataSocketTimeoutMilliseconds);
    } else if (mode == ReceiveTimeoutOnly) {
        socket.SetReceiveTimeout(DataSocketTimeoutMilliseconds);
    }
}

void SetSocketBufferSizes(Pal::Network::Socket& socket, std::uint32_t size, int mode)
{
    SetTcpBufferSizes(socket, size);
    SetSocketTimeouts(socket, mode);
}

} // namespace Veltrane::Core::Common::Channel
