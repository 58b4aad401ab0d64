/*
 * Pairs the making of an engine and its remote client with an ordered teardown. The destructor
 * hands the client back to the engine and drops its own pointer, and the engine is destroyed after
 * that, as a member.
 */
#include "apps/common/client_engine_host.h"

#include "pal/diagnostics/trace.h"

#include <exception>

namespace Veltrane::Applications::Common {

// The engine must be declared before the client in the class, since the client is made from it.
ClientEngineHost::ClientEngineHost(const Core::Types::Identifiers::ClientApplicationID& applicationID,
                                   bool simulatedIO, Core::Types::IO::ChannelType defaultChannelType,
                                   const boost::optional<std::int32_t>& socketBufferSize,
                                   const boost::optional<std::int32_t>& maximumUdpSegmentSize,
                                   const boost::optional<std::int64_t>& controlTimeout)
    : engine_(applicationID)
    , client_(engine_.CreateRemoteClient(simulatedIO, defaultChannelType, socketBufferSize, maximumUdpSegmentSize,
                                         controlTimeout))
{
}

ClientEngineHost::~ClientEngineHost()
{
    if (!client_)
        return;
    // Destructors are noexcept by default, so an exception that escaped from the release would end
    // the program.
    try {
        engine_.ReleaseClient(client_);
    } catch (const std::exception& e) {
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
            Pal::Diagnostics::Trace(
                Pal::Diagnostics::TraceLevel::Warning, std::string("Failed to release the client: ") + e.what());
    } catch (...) {
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning, "Failed to release the client.");
    }
    // Reached after a failed release too, so the host's reference is gone before the engine is
    // destroyed.
    client_.reset();
}

} // namespace Veltrane::Applications::Common
