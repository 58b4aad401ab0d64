#pragma once

#include "apps/server-host/server_host.h"
#include "pal/diagnostics/non_copyable.h"

#include <memory>

namespace Veltrane::Applications::ServerHost {

// The engine's in-process server on the host's objects, from construction
// until Stop or destruction: the one place that starts and stops it. Needs
// a platform scope around it.
class HostedServer : private Pal::NonCopyable {
public:
    // Listening once it returns. Fails, with nothing left running, when a
    // port (control, TCP data or a UDP data port) cannot be listened on,
    // naming the port and the address.
    explicit HostedServer(ServerHost& host);
    // Stops the server; never throws.
    ~HostedServer();

    // Ends every listener, session and transfer. A listener that failed
    // while the server ran is thrown once everything has stopped.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Veltrane::Applications::ServerHost
