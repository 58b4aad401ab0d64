#pragma once

#include "apps/transfer-client/command_line_options.h"
#include "engine/client.h"

#include <ostream>

namespace Veltrane::Applications::DornavellCopy {

// Runs the one command the options chose with the connected client; any
// code outside 1 to 7 is the transfer. False when a transfer ended aborted
// or canceled; the watch-folder command never returns.
bool RunCommand(Engine::IClient& client, CommandLineOptions& options, std::ostream& output);

} // namespace Veltrane::Applications::DornavellCopy
