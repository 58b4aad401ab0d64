#pragma once

#include "pal/system/guid.h"

#include <string>

// Where the account import tool keeps its own files: the per-user folder
// "Qov/Veltrane" in the user's application data folder.
namespace Veltrane::Applications::Rosterfeed {

// The per-user folder; with `create`, made with every missing folder above.
std::string GetUserApplicationDataFolder(bool create);

// The identifier kept in "<applicationName>.applicationID" in the per-user
// folder (created first), made and written on first use.
Pal::Guid GetOrCreateUserApplicationId(const std::string& applicationName);

} // namespace Veltrane::Applications::Rosterfeed
