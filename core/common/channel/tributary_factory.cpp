/*
 * Adapts the two kinds of socket to the function-based StreamTributary, which then runs the same
 * worker logic over either. The lambdas hold the socket by reference and are called for as long as
 * the tributary lives, so the socket must stay in place until then. The variants differ in how a
 * segment's memory is used and in when its last bytes count as sent.
 */
#include "core/common/channel/tributary_factory.h"

#include "core/common/channel/stream_tributary.h"
#include "pal/network/socket.h"
#include "pal/network/socket_functions.h"
#include "pal/network/udt_socket.h"

namespace Veltrane::Core::Common::Channel {

std::unique_ptr<ITributary> MakeTcpTributary(Pal::Network::Socket& socket, std::function<void()>&& onFirstData,
                                             const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit)
{
    // No acknowledgement function is given, so the last segment does not wait for the peer's
    // acknowledgement. No take-back function is given either, as these writes and reads lend no
    // segment memory.
    return std::make_unique<StreamTributary>(
        std::move(onFirstData),
        [&socket](const void* buffer, int length, Pal::Network::NetworkError* error) {
            return socket.Write(buffer, length, error);
        },
        [&socket](void* buffer, int length, Pal::Network::NetworkError* error) {
            return socket.Read(buffer, length, error);
        },
        limit, StreamTributary::UnacknowledgedFunction(),
        [&socket]() { Pal::Network::SocketShutdown(socket.GetDescriptor()); });
}

std::unique_ptr<ITributary> MakeUdpTributary(Pal::Network::UdtSocket& socket, std::function<void()>&& onFirstData,
                                             const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit)
{
    return std::make_unique<StreamTributary>(
        std::move(onFirstData),
        // The segment stays with the tributary until it is taken back: no
        // copy into the transport's buffer.
        [&socket](const void* buffer, int length, Pal::Network::NetworkError* error) {
            // The transport may go on reading from this memory after the call returns, so the
            // segment must not be reused before TakeBackLent.
            return socket.SendLent(static_cast<const char*>(buffer), length, error);
        },
        // Received data lands in the segment where it can.
        [&socket](void* buffer, int length, Pal::Network::NetworkError* error) {
            return socket.ReceiveLent(static_cast<char*>(buffer), length, error);
        },
        limit, [&socket](Pal::Network::NetworkError* error) { return socket.GetUnacknowledgedPackets(error); },
        [&socket]() { socket.Interrupt(); },
        [&socket]() {
            // One tributary can send as well as receive, so both directions are taken back before
            // the segment is handed on. Without this the transport could still read from or write
            // into memory that has a new use.
            socket.TakeBackLent();
            socket.TakeBackReceived();
        });
}

} // namespace Veltrane::Core::Common::Channel
