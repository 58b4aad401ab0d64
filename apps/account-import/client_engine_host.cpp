/*
 * Ties an engine and its remote client to one object's lifetime: construction makes the client
 * from the engine, destruction releases it through the same engine. Failures while releasing stop
 * in the destructor, since an exception leaving it would end the process.
 */
#include "apps/account-import/client_engine_host.h"

#include "pal/diagnostics/trace.h"

#include <exception>
#include <string>

namespace Veltrane::Applications::Rosterfeed {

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

// The body runs before the members are destroyed, so the engine is still whole when it releases
// its client.
ClientEngineHost::~ClientEngineHost()
{
    // The session ends here whatever happened before; a close that fails
    // (a lost connection) has nothing left to undo.
    try {
        engine_.ReleaseClient(client_);
    } catch (const std::exception& e) {
        if (Pal::Diagnostics::IsTraceEnabled(2))
            Pal::Diagnostics::Trace(2, std::string("Closing the client failed: ") + e.what());
    } catch (...) {
    }
    // Reached after a failed release too; copies handed out by GetClient keep their own reference.
    client_.reset();
}

} // namespace Veltrane::Applications::Rosterfeed
