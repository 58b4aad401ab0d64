/*
 * Maps each item of the server's state folder to a path by joining a fixed name onto path_. The
 * log files go one level deeper, through Logs(), so that moving the logs means changing one place.
 * RequireExisting is the check to make before relying on a folder that should already be set up.
 */
#include "apps/server-host/state_folder.h"

#include "pal/diagnostics/exception.h"
#include "pal/io/file_system.h"
#include "pal/io/path.h"

#include <utility>

namespace Veltrane::Applications::ServerHost {

StateFolder::StateFolder(std::string path) : path_(std::move(path))
{
}

std::string StateFolder::Settings() const
{
    return Pal::IO::Path::Combine(path_, "settings.conf");
}

std::string StateFolder::Accounts() const
{
    return Pal::IO::Path::Combine(path_, "users.xml");
}

std::string StateFolder::Shares() const
{
    return Pal::IO::Path::Combine(path_, "shares.xml");
}

std::string StateFolder::Connections() const
{
    return Pal::IO::Path::Combine(path_, "connections");
}

std::string StateFolder::Certificate() const
{
    return Pal::IO::Path::Combine(path_, "veltrane.crt");
}

std::string StateFolder::PrivateKey() const
{
    return Pal::IO::Path::Combine(path_, "veltrane.key");
}

const char* StateFolder::ApplicationName()
{
    return "veltrane-server";
}

std::string StateFolder::Logs() const
{
    return Pal::IO::Path::Combine(path_, "logs");
}

std::string StateFolder::ServerLog() const
{
    return Pal::IO::Path::Combine(Logs(), "server.log");
}

std::string StateFolder::UserReportLog() const
{
    return Pal::IO::Path::Combine(Logs(), "user-report.log");
}

std::string StateFolder::TransferReportLog() const
{
    return Pal::IO::Path::Combine(Logs(), "transfer-report.log");
}

void StateFolder::RequireExisting() const
{
    // Both tests are needed: a folder that exists but holds no settings.conf is refused with the
    // same message as a missing one.
    if (!Pal::IO::FileSystem::IsDirectory(path_) || !Pal::IO::FileSystem::IsFile(Settings()))
        Pal::ThrowRuntimeException("State folder not found: " + path_);
}

} // namespace Veltrane::Applications::ServerHost
