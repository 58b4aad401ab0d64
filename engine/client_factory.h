#pragma once

#include "core/types/io/channel_type.h"
#include "engine/client.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <memory>

namespace Veltrane::Engine {

// Makes and releases the engine's clients. Called from one thread at a time.
class IClientFactory {
public:
    virtual ~IClientFactory() = default;

    // The local file system as an endpoint.
    virtual std::shared_ptr<IClient> CreateLocalClient() = 0;
    // A transfer server, not yet connected: no I/O happens here.
    // socketBufferSize: bytes for the data sockets, none for the default;
    // maximumUdpSegmentSize: the UDP transport's first segment size;
    // controlTimeout: seconds, kept and reported (negative counts as none).
    virtual std::shared_ptr<IClient> CreateRemoteClient(bool simulatedIO,
                                                        Core::Types::IO::ChannelType defaultChannelType,
                                                        const boost::optional<std::int32_t>& socketBufferSize,
                                                        const boost::optional<std::int32_t>& maximumUdpSegmentSize,
                                                        const boost::optional<std::int64_t>& controlTimeout) = 0;
    // Closes a client of this engine (after the tasks it already has) and
    // drops the engine's reference; false, doing nothing, for any other.
    // A failing close propagates and leaves the client registered. Never
    // called from a task of that client.
    virtual bool ReleaseClient(std::shared_ptr<IClient> client) = 0;
};

} // namespace Veltrane::Engine
