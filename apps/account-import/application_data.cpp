/*
 * Resolves the per-user folder and keeps an application identifier inside it, the second step
 * building on the first.
 */
#include "apps/account-import/application_data.h"

#include "pal/io/file_operations.h"
#include "pal/io/path.h"
#include "pal/network/application_id.h"

namespace Veltrane::Applications::Rosterfeed {

std::string GetUserApplicationDataFolder(bool create)
{
    const std::string folder = Pal::IO::Path::GetUserApplicationDataPath("Qov", "Veltrane");
    if (create)
        Pal::IO::FileSystem::MakeDirectory(folder, boost::none);
    return folder;
}

Pal::Guid GetOrCreateUserApplicationId(const std::string& applicationName)
{
    // The folder is made before the lookup, so a first run has somewhere to write the identifier.
    return Pal::ApplicationId::GetOrCreate(GetUserApplicationDataFolder(true), applicationName);
}

} // namespace Veltrane::Applications::Rosterfeed
