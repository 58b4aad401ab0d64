/*
 * Runs one server within the scope of one function. The order of the local objects matters: each
 * is destroyed before those declared above it, so the server goes before the trace log, the host
 * and the platform scope it works with, even when an exception ends the run.
 */
#include "apps/server-host/run_command.h"

#include "apps/server-host/hosted_server.h"
#include "apps/server-host/server_host.h"
#include "apps/server-host/server_trace_log.h"
#include "apps/server-host/stop_signals.h"
#include "pal/diagnostics/trace.h"
#include "pal/network/initialization.h"

namespace Veltrane::Applications::ServerHost {

void RunServer(const std::string& statePath, const std::vector<std::string>& listenAddresses)
{
    const StateFolder state(statePath);
    state.RequireExisting();
    // Before any thread, so that every thread leaves the signals to us.
    StopSignals signals;
    Pal::InitializationScope platform;
    ServerHost host(state, listenAddresses);
    ServerTraceLog trace(host.ServerLog(), Pal::Diagnostics::TraceLevel::Info);
    host.TraceSharesLeadingOutside();
    HostedServer server(host);
    Pal::Diagnostics::Trace(
        Pal::Diagnostics::TraceLevel::Info, "veltrane-server serves " + state.Path() + "; SIGINT or SIGTERM stops it");
    const int signal = signals.Wait();
    Pal::Diagnostics::Trace(
        Pal::Diagnostics::TraceLevel::Info, std::string("Stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
    // Stopped here and not left to the destructor, which swallows exceptions: a listener's failure
    // must reach the caller.
    signals.RunUnlessSignalled([&server] { server.Stop(); });
    Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Info, "veltrane-server stopped");
}

} // namespace Veltrane::Applications::ServerHost
