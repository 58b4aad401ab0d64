/*
 * Checks path arguments before a command acts on them, throwing DornavellCopyException with the
 * text for the user. The functions share one convention: the last argument is the destination and
 * those before it are sources. CheckSourceConsistency derives the two direction flags that
 * ValidateCopyDirection later compares, so the flags must be filled first. The source checks
 * consult the local file system, while the share check works on the server's mount points alone.
 */
#include "apps/transfer-client/path_argument_checks.h"

#include "apps/transfer-client/command_code.h"
#include "apps/transfer-client/command_line_options.h"
#include "apps/transfer-client/dornavell_copy_exception.h"
#include "apps/transfer-client/quoted_path.h"
#include "core/types/exceptions/user_exception.h"
#include "pal/io/file_system.h"
#include "pal/text/string_utils.h"

namespace Veltrane::Applications::DornavellCopy {

void CheckSourceConsistency(const std::vector<RemotePathArgument>& arguments, bool* sourcesAreRemote,
                            bool* destinationIsRemote)
{
    if (arguments.empty())
        throw DornavellCopyException("Missing arguments. Try --help.");
    *sourcesAreRemote = arguments.front().IsRemote();
    // With a single argument there is no destination, and destinationIsRemote keeps the value the
    // caller gave it.
    if (arguments.size() == 1)
        return;
    // Starts at 1 because the first source sets the side the others must match, and stops before
    // the destination, which may differ.
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i)
        if (arguments[i].IsRemote() != *sourcesAreRemote)
            throw DornavellCopyException(
                "Source paths are inconsistent, all sources must be either local or remote.");
    *destinationIsRemote = arguments.back().IsRemote();
}

void ValidateCopyDirection(const CommandLineOptions& options)
{
    if (options.command != CommandCode::Transfer)
        return;
    if (options.pathArguments.size() < 2)
        throw DornavellCopyException("Cannot determine copy direction, only a source is present.");
    if (options.sourcesAreRemote == options.destinationIsRemote)
        throw DornavellCopyException("Cannot determine copy direction, must have remote and local arguments.");
}

void CheckNotRootPath(const std::string& path)
{
    if (path == "/")
        throw DornavellCopyException("Invalid source/destination path.");
}

void CheckLocalSourcesExist(const std::vector<RemotePathArgument>& arguments)
{
    // Writing i + 1 < size rather than i < size - 1 keeps an empty list from wrapping the unsigned
    // subtraction.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        const std::string& path = arguments[i].GetPath();
        // The remote test comes first so that a server path is not looked up on the local disk.
        if (arguments[i].IsRemote() || Pal::IO::FileSystem::Exists(path))
            continue;
        throw DornavellCopyException(CommandName(CommandCode::Transfer) + ": Source does not exist: " +
                                     QuotePath(path));
    }
}

void CheckSourceFoldersAreRecursive(const std::vector<RemotePathArgument>& arguments, bool recursive)
{
    if (recursive || arguments.empty())
        return;
    // Folders are collected and thrown together after the loop, one line each, so that the user
    // sees them all in one run.
    std::string refused;
    std::size_t folders = 0;
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        const std::string& path = arguments[i].GetPath();
        if (arguments[i].IsRemote() || !Pal::IO::FileSystem::IsDirectory(path))
            continue;
        if (!refused.empty())
            refused += '\n';
        refused += CommandName(CommandCode::Transfer) + ": Omitting folder " + QuotePath(path) + ": -r copies folders";
        ++folders;
    }
    if (folders == 0)
        return;
    // True when every source was a local folder: two folders and a destination make 2 + 1 == 3.
    // One file among the sources leaves the sum short, and the extra line is omitted.
    if (folders + 1 == arguments.size())
        refused += std::string("\n") +
                   Core::Types::Exceptions::UserErrorMessage(Core::Types::Exceptions::UserErrors::NoItemToTransfer);
    throw DornavellCopyException(refused);
}

void CheckRemotePathsInShares(const std::vector<Core::Types::IO::MountPointData>& mountPoints,
                              const std::vector<RemotePathArgument>& arguments)
{
    // A lone root share covers every path, so its display name need not occur in the arguments.
    if (mountPoints.size() == 1 && mountPoints.front().GetFullPath() == "/")
        return;
    for (const auto& argument : arguments) {
        if (!argument.IsRemote())
            continue;
        // The share name may occur anywhere in the path, not just as a whole component: a share
        // "Media" accepts both "/media/a" and "/x/multimedia/a". With no mount points, any remote
        // argument fails.
        const std::string path = Pal::StringUtils::ToLower(argument.GetPath());
        bool found = false;
        for (const auto& mountPoint : mountPoints)
            found = found || path.find(Pal::StringUtils::ToLower(mountPoint.GetDisplayName())) != std::string::npos;
        if (!found)
            throw DornavellCopyException("Cannot determine share from supplied path.");
    }
}

} // namespace Veltrane::Applications::DornavellCopy
