/*
 * Applies buffer sizes and time-outs to the sockets of data connections, over TCP and over UDT.
 * Both kinds take their time-out from DataSocketTimeout, TCP in milliseconds and UDT in whole
 * seconds, and both pass their buffer sizes through ToInt32, since the setters take signed values.
 * For TCP the size that was granted is compared with the one requested, and a difference is traced
 * without stopping the setup.
 */
#include "core/common/channel/data_socket_setup.h"

#include "core/common/channel/stream_tributary.h"

#include "pal/diagnostics/trace.h"
#include "pal/network/socket.h"
#include "pal/network/udt_socket.h"

#include <algorithm>
#include <limits>
#include <string>

namespace Veltrane::Core::Common::Channel {

namespace {

void TraceIfDifferent(const char* direction, std::uint32_t requested, int granted)
{
    // Compared as 64-bit values, because in 32 bits a granted -1 would equal a requested
    // 4294967295.
    if (static_cast<std::int64_t>(granted) != static_cast<std::int64_t>(requested) &&
        Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning)) {
        Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning,
            std::string("Requested TCP ") + direction + " buffer size: " + std::to_string(requested)
                + ", allocated buffer size: " + std::to_string(granted));
    }
}

// Sizes above the largest int are asked for as that.
std::int32_t ToInt32(std::uint32_t size)
{
    const auto largest = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    // A bare cast would turn 3000000000 into -1294967296; here it becomes 2147483647.
    return static_cast<std::int32_t>(size > largest ? largest : size);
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
    const int request = ToInt32(size);

    int granted = 0;
    socket.SetSendBufferSize(request, &granted);
    // Compared with the size before capping, so a request above the largest int is traced even
    // when the capped size was granted in full.
    TraceIfDifferent("send", size, granted);

    // Cleared so that the figure for the send buffer cannot pass for that of the receive buffer.
    granted = 0;
    socket.SetReceiveBufferSize(request, &granted);
    TraceIfDifferent("receive", size, granted);
}

std::chrono::milliseconds DataSocketTimeout()
{
    return std::min(std::chrono::milliseconds(DataSocketTimeoutMilliseconds), GetDataConnectionIdleLimit());
}

void SetSocketTimeouts(Pal::Network::Socket& socket, int mode)
{
    const std::int64_t milliseconds = DataSocketTimeout().count();
    if (mode == SendAndReceiveTimeouts) {
        socket.SetSendTimeout(milliseconds);
        socket.SetReceiveTimeout(milliseconds);
    } else if (mode == ReceiveTimeoutOnly) {
        socket.SetReceiveTimeout(milliseconds);
    }
}

void SetSocketBufferSizes(Pal::Network::Socket& socket, std::uint32_t size, int mode)
{
    // A size of 0 skips only the buffers; the time-outs of the mode are still set.
    SetTcpBufferSizes(socket, size);
    SetSocketTimeouts(socket, mode);
}

void SetUdtSocketBufferSizes(Pal::Network::UdtSocket& socket, std::uint32_t size, int /*unused*/)
{
    if (size == 0)
        return;
    const std::int32_t bytes = ToInt32(size);
    socket.SetUdpSendBufferSize(bytes);
    socket.SetUdpReceiveBufferSize(bytes);
}

Pal::Network::UdtSocket MakeUdtDataSocket(std::int32_t maximumSegmentSize, std::uint32_t bufferSize)
{
    Pal::Network::UdtSocket socket;
    socket.SetLinger(false);
    // The division drops the fraction: 5000 ms gives 5 and 1500 ms gives 1, while 300 ms would
    // give 0 and is raised to 1.
    const auto seconds = static_cast<std::int32_t>(std::max<std::int64_t>(DataSocketTimeout().count() / 1000, 1));
    socket.SetSendTimeout(seconds);
    socket.SetReceiveTimeout(seconds);
    socket.SetMaximumSegmentSize(maximumSegmentSize);
    // Unlike in SetUdtSocketBufferSizes, a size of 0 does not return early but is handed on to all
    // four setters.
    const std::int32_t bytes = ToInt32(bufferSize);
    socket.SetReceiveBufferSize(bytes);
    socket.SetUdpReceiveBufferSize(bytes);
    socket.SetSendBufferSize(bytes);
    socket.SetUdpSendBufferSize(bytes);
    return socket;
}

} // namespace Veltrane::Core::Common::Channel
