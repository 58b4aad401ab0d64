#pragma once

#include "core/types/identifiers.h"
#include "pal/system/guid.h"

#include <string>

// Where the programs keep their own data: "Qov/Veltrane" in the per-user
// and in the machine-wide application data folder, and in them the
// application identifier that every client sends to the server.
namespace Veltrane::Applications::Common {

// With `create`, every missing folder of the path is made (a failure is a
// Pal::RuntimeException).
std::string GetUserApplicationDataFolder(bool create);
std::string GetMachineApplicationDataFolder(bool create);

// The transfer client's identifier: a valid "dornavell.applicationID" in
// the machine-wide folder (which is not created for the look-up) serves
// every user of the machine; otherwise the per-user one, made on first use.
Core::Types::Identifiers::ClientApplicationID GetClientApplicationID();
// "<applicationName>.applicationID" in the per-user folder, made on first use.
Pal::Guid GetOrCreateUserApplicationId(const std::string& applicationName);
// "veltrane.applicationID" in the machine-wide folder, made on first use.
Pal::Guid GetMachineApplicationID();

// Named files and folders in the two folders; only the path is built.
std::string GetLogsFolder(bool create);               // machine-wide "Logs"
std::string GetFileBrowserStatePath();                // per-user
std::string GetLogFilePath();                         // per-user
std::string GetFolderWatchersPath();                  // per-user
std::string GetMachineFolderWatchersPath(bool create);
std::string GetSessionsPath();                        // machine-wide
std::string GetSettingsPath();                        // per-user
std::string GetWelcomeCompletedPath();                // per-user
std::string GetPasswordStorePath();                   // machine-wide
std::string GetConfigPath(bool create);               // machine-wide

} // namespace Veltrane::Applications::Common
