/*
 * Builds the paths of the programs' data under two roots, one per user and one for the machine,
 * both made from the same pair of folder names. The named paths go through InUserFolder or
 * InMachineFolder, which fetch the root and append the name. The application identifiers are
 * looked up or made in the same roots.
 */
#include "apps/common/application_data_paths.h"

#include "pal/io/file_operations.h"
#include "pal/io/path.h"
#include "pal/network/application_id.h"

namespace Veltrane::Applications::Common {

namespace {

const char* const ClientApplicationName = "dornavell";
const char* const MachineApplicationName = "veltrane";

std::string Folder(const std::string& path, bool create)
{
    // Without create the path comes back untested, so the folder may not exist.
    if (create)
        Pal::IO::FileSystem::MakeDirectory(path, boost::none);
    return path;
}

// Asking for a path here already makes the per-user folder, so a caller can write its file at
// once.
std::string InUserFolder(const std::string& name)
{
    return Pal::IO::Path::Combine(GetUserApplicationDataFolder(true), name);
}

// The flag concerns the machine-wide folder alone; the named entry in it is not made.
std::string InMachineFolder(const std::string& name, bool create)
{
    return Pal::IO::Path::Combine(GetMachineApplicationDataFolder(create), name);
}

} // namespace

std::string GetUserApplicationDataFolder(bool create)
{
    return Folder(Pal::IO::Path::GetUserApplicationDataPath("Qov", "Veltrane"), create);
}

std::string GetMachineApplicationDataFolder(bool create)
{
    return Folder(Pal::IO::Path::GetMachineApplicationDataPath("Qov", "Veltrane"), create);
}

Core::Types::Identifiers::ClientApplicationID GetClientApplicationID()
{
    Pal::Guid machineWide;
    if (Pal::ApplicationId::TryGet(GetMachineApplicationDataFolder(false), ClientApplicationName, &machineWide))
        return Core::Types::Identifiers::ClientApplicationID(machineWide);
    return Core::Types::Identifiers::ClientApplicationID(GetOrCreateUserApplicationId(ClientApplicationName));
}

Pal::Guid GetOrCreateUserApplicationId(const std::string& applicationName)
{
    return Pal::ApplicationId::GetOrCreate(GetUserApplicationDataFolder(true), applicationName);
}

Pal::Guid GetMachineApplicationID()
{
    return Pal::ApplicationId::GetOrCreate(GetMachineApplicationDataFolder(true), MachineApplicationName);
}

std::string GetLogsFolder(bool create)
{
    // The flag is used twice because Logs is itself a folder: the inner call makes the
    // machine-wide root, the outer one Logs within it.
    return Folder(InMachineFolder("Logs", create), create);
}

std::string GetFileBrowserStatePath()
{
    return InUserFolder("veltrane.filebrowserstate");
}

std::string GetLogFilePath()
{
    return InUserFolder("veltrane.log");
}

std::string GetFolderWatchersPath()
{
    return InUserFolder("veltrane.folderwatchers");
}

std::string GetMachineFolderWatchersPath(bool create)
{
    return InMachineFolder("veltrane.folderwatchers", create);
}

std::string GetSessionsPath()
{
    // Makes the machine-wide folder when it is missing, so a process that may not create it gets
    // an exception here instead of a path.
    return InMachineFolder("veltrane.sessions", true);
}

std::string GetSettingsPath()
{
    return InUserFolder("veltrane.settings");
}

std::string GetWelcomeCompletedPath()
{
    return InUserFolder("veltrane.welcomeCompleted");
}

std::string GetPasswordStorePath()
{
    return InMachineFolder("veltrane.passwd", true);
}

std::string GetConfigPath(bool create)
{
    return InMachineFolder("veltrane.config", create);
}

} // namespace Veltrane::Applications::Common
