#pragma once

#include <string>

namespace Veltrane::Applications::ServerHost {

// Adds the share, or gives the share of that name (without regard to case)
// the folder, in the state folder's share definitions. The folder must be
// an existing folder inside the storage folder. A running server reads the
// change when it starts again.
void AddOrReplaceShare(const std::string& state, const std::string& name, const std::string& folder);

} // namespace Veltrane::Applications::ServerHost
