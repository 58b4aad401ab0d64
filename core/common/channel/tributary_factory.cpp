#include "core/common/channel/tributary_factory.h"

#include "core/common/channel/stream_tributary.h"
#include "pal/network/socket.h"

namespace Veltrane::Core::Common::Channel {

std::unique_ptr<ITributary> MakeTcpTributary(Pal::Network::Socket& socket, std::function<void()>&& onFirstData,
                                             const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit)
{
    return std::make_unique<StreamTributary>(
        std::move(onFirstData),
        [&socket](const void* buffer, int length, Pal::Network::NetworkError* error) {
            return socket.Write(buffer, length, error);
        },
        [&socket](void* buffer, int length, Pal::Network::NetworkError* error) {
            return socket.Read(buffer, length, error);
        },
        limit);
}

} // namespace Veltrane::Core::Common::Channel
