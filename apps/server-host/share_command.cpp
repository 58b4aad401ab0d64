/*
 * Changes one share in the stored list on disk, working on a copy and writing it only after the
 * whole list has passed validation, so a refused change leaves the file as it was.
 */
#include "apps/server-host/share_command.h"

#include "apps/server-host/settings.h"
#include "apps/server-host/share_store.h"
#include "apps/server-host/state_folder.h"
#include "pal/diagnostics/exception.h"
#include "pal/io/file_system.h"
#include "pal/text/string_utils.h"

#include <boost/filesystem/operations.hpp>

namespace Veltrane::Applications::ServerHost {

void AddOrReplaceShare(const std::string& statePath, const std::string& name, const std::string& folder)
{
    const StateFolder state(statePath);
    state.RequireExisting();
    if (!Pal::IO::FileSystem::IsDirectory(folder))
        Pal::ThrowRuntimeException("Share folder not found: " + folder);
    // Resolves links and relative parts, so the stored path is absolute and does not depend on the
    // current folder.
    const std::string root = boost::filesystem::canonical(folder).string();
    const ServerSettings settings = ReadServerSettings(state.Settings());
    const std::vector<Core::Types::IO::MountPointInformation> stored = ReadShares(state.Shares());
    // The list as read stays untouched, because ValidateShares compares against it to tell
    // unchanged shares from new ones.
    std::vector<Core::Types::IO::MountPointInformation> shares = stored;
    bool replaced = false;
    for (auto& share : shares) {
        if (Pal::StringUtils::EqualsIgnoreCase(share.GetDisplayName(), name)) {
            // The name takes the new spelling, while the buffering flag and type carry over.
            share = Core::Types::IO::MountPointInformation(name, root, share.IsBuffered(), share.GetType());
            replaced = true;
        }
    }
    if (!replaced)
        shares.emplace_back(name, root, false, "");
    ValidateShares(shares, settings.storage, stored);
    WriteShares(shares, state.Shares());
}

} // namespace Veltrane::Applications::ServerHost
