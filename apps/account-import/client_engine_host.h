#pragma once

#include "core/types/identifiers.h"
#include "core/types/io/channel_type.h"
#include "engine/client.h"
#include "engine/veltrane_engine.h"
#include "pal/diagnostics/non_copyable.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <memory>

namespace Veltrane::Applications::Rosterfeed {

// The owner of one engine and the one remote client made by it. Going, it
// releases the client (closing its session) and then the engine, in that
// order, and throws nothing. The platform layer must be started first.
class ClientEngineHost : private Pal::NonCopyable {
public:
    // The arguments of VeltraneEngine::CreateRemoteClient.
    ClientEngineHost(const Core::Types::Identifiers::ClientApplicationID& applicationID, bool simulatedIO,
                     Core::Types::IO::ChannelType defaultChannelType,
                     const boost::optional<std::int32_t>& socketBufferSize,
                     const boost::optional<std::int32_t>& maximumUdpSegmentSize,
                     const boost::optional<std::int64_t>& controlTimeout);
    ~ClientEngineHost();

    std::shared_ptr<Engine::IClient> GetClient() const { return client_; }
    Engine::VeltraneEngine& GetEngine() { return engine_; }

private:
    Engine::VeltraneEngine engine_;
    std::shared_ptr<Engine::IClient> client_;
};

} // namespace Veltrane::Applications::Rosterfeed
