#pragma once

#include <string>
#include <vector>

namespace Veltrane::Applications::ServerHost {

// Runs the server of the state folder in the foreground until SIGINT or
// SIGTERM, then stops it and returns; a second signal while it stops ends
// the process at once. Listen addresses, when given, replace those of the
// settings. Traces (level 3) go to standard error and the server log.
void RunServer(const std::string& state, const std::vector<std::string>& listenAddresses);

} // namespace Veltrane::Applications::ServerHost
