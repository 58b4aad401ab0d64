#pragma once

#include "core/types/identifiers.h"
#include "core/types/io/channel_type.h"
#include "engine/client.h"
#include "engine/veltrane_engine.h"
#include "pal/diagnostics/non_copyable.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <memory>

namespace Veltrane::Applications::Common {

// Owns one engine and the one remote client it made for a program (or for
// one cycle of the watch-folder task), and lets both go in the right order:
// the client is released (its session closed) before the engine stops its
// pool. Used by one thread.
class ClientEngineHost : private Pal::NonCopyable {
public:
    // The client's arguments mean what VeltraneEngine::CreateRemoteClient
    // says; a failure there passes on after the engine has gone.
    ClientEngineHost(const Core::Types::Identifiers::ClientApplicationID& applicationID, bool simulatedIO,
                     Core::Types::IO::ChannelType defaultChannelType,
                     const boost::optional<std::int32_t>& socketBufferSize,
                     const boost::optional<std::int32_t>& maximumUdpSegmentSize,
                     const boost::optional<std::int64_t>& controlTimeout);
    // Never throws: a failing release of the client is traced at level 2.
    ~ClientEngineHost();

    // Copies must not outlive the host: the engine that runs the client's
    // work goes with it.
    std::shared_ptr<Engine::IClient> GetClient() const { return client_; }
    Engine::VeltraneEngine& GetEngine() { return engine_; }

private:
    Engine::VeltraneEngine engine_;
    std::shared_ptr<Engine::IClient> client_;
};

} // namespace Veltrane::Applications::Common
