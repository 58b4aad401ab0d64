#pragma once

#include "core/types/job/transfer.h"
#include "engine/client_connection.h"
#include "engine/client_file_system.h"
#include "engine/remote_administration.h"
#include "engine/transfer_queue.h"

#include <cstdint>

namespace Veltrane::Engine {

// A client as the engine hands it out: a local file system or a transfer
// server behind one interface. Applications and folder watchers hold it as
// std::shared_ptr<IClient>, made and released by the engine.
//
// Transfers (the ITransfer part) run on the caller's thread under the
// client's mutex, as do the queue and administration operations; a
// failure of the control channel there reaches the caller unchanged.
class IClient : public IClientConnection,
                public IClientFileSystem,
                public IRemoteAdministration,
                public ITransferQueue,
                public Core::Types::Job::ITransfer {
public:
    // The maximum UDP segment size of the next transfer; setting a value
    // outside [1024, 9000] is user error 13 and keeps the old one.
    boost::optional<std::int32_t> GetMaximumUdpSegmentSize() { return GetUdpMtu(); }
    void SetMaximumUdpSegmentSize(std::int32_t size) { SetUdpMtu(size); }
};

} // namespace Veltrane::Engine
