/*
 * Runs the commands that list, create, remove, rename and measure items on the server, and the one
 * that saves its log. The path commands share one course: fetch the server's shares, resolve the
 * first argument to a share and a path below it, make one request, then write the result. Failures
 * are thrown, so a success line follows only a request that returned. No state is kept between
 * calls, and the client must be logged in before a command runs.
 */
#include "apps/transfer-client/remote_file_commands.h"

#include "apps/transfer-client/command_code.h"
#include "apps/transfer-client/dornavell_copy_exception.h"
#include "apps/transfer-client/listing_entry.h"
#include "apps/transfer-client/output_line.h"
#include "apps/transfer-client/path_argument_checks.h"
#include "apps/transfer-client/quoted_path.h"
#include "apps/transfer-client/remote_mount_point.h"
#include "core/types/io/file_folder_types.h"
#include "pal/io/buffered_file.h"
#include "pal/io/path.h"
#include "pal/text/quantity.h"

#include <boost/filesystem/path.hpp>

#include <exception>
#include <string>
#include <vector>

namespace Veltrane::Applications::DornavellCopy {

namespace {

namespace FileFolderType = Core::Types::IO::FileFolderType;

// Where a remote path argument lies: its share and the path below it.
struct RemoteLocation {
    // The share's name in the server's spelling; relativePath is empty when the argument names the
    // share itself.
    std::string mountPoint;
    std::string relativePath;

    // The share and the path as the result lines show them.
    std::string Display() const { return QuotePath(Pal::IO::Path::Combine(mountPoint, relativePath)); }
    // Lets the rename command show the new path within the same share.
    std::string DisplayOf(const std::string& otherRelativePath) const
    {
        return QuotePath(Pal::IO::Path::Combine(mountPoint, otherRelativePath));
    }
};

// The message is appended directly to the command's name, so callers begin it with ": ". Since
// this never returns, code after a failed check is not reached.
[[noreturn]] void FailCommand(const CommandLineOptions& options, const std::string& message)
{
    throw DornavellCopyException(CommandName(static_cast<std::uint32_t>(options.command)) + message);
}

RemoteLocation Resolve(const std::string& path, const std::vector<Core::Types::IO::MountPointData>& mountPoints)
{
    RemoteLocation location;
    ResolveRemoteMountPoint(path, mountPoints, &location.mountPoint, &location.relativePath);
    return location;
}

// The first argument, checked against the server's shares and resolved.
RemoteLocation ResolveCheckedFirstArgument(Engine::IClient& client, const CommandLineOptions& options)
{
    // One fetch serves both the check and the resolving, so both see the same shares. The check
    // takes all arguments, though only the first is resolved.
    const auto mountPoints = client.GetMountPoints();
    CheckRemotePathsInShares(mountPoints, options.pathArguments);
    return Resolve(options.pathArguments.front().GetPath(), mountPoints);
}

// Callers run this before any request, so a wrong count or a local path fails without asking the
// server. The count check also makes the later front() valid.
void RequireSingleRemotePath(const CommandLineOptions& options)
{
    if (options.pathArguments.size() != 1)
        FailCommand(options, ": Must specify a single remote path.");
    if (!options.sourcesAreRemote)
        FailCommand(options, ": Path must be remote.");
}

} // namespace

void ListRemoteFilesCommand(Engine::IClient& client, const CommandLineOptions& options, std::ostream& output)
{
    // The caller must supply at least one path argument, as front() needs one.
    const RemoteLocation location = Resolve(options.pathArguments.front().GetPath(), client.GetMountPoints());
    // Fetched before the first line is written, so a failed request leaves no partial listing in
    // the output.
    const auto entries =
        client.GetFileList(location.mountPoint, location.relativePath, FileFolderType::FilesAndDirectories);
    WriteLine(output, "");
    if (entries.empty())
        WriteLine(output, "There are no files to list on " + location.Display());
    for (const auto& entry : entries)
        WriteLine(output, FormatListingEntry(entry, options.verbose));
    WriteLine(output, "");
}

void MakeRemoteDirectoryCommand(Engine::IClient& client, const CommandLineOptions& options, std::ostream& output)
{
    RequireSingleRemotePath(options);
    const RemoteLocation location = ResolveCheckedFirstArgument(client, options);
    // The server answers false only for a folder that is there already.
    const bool created = client.CreateDirectory(location.mountPoint, location.relativePath);
    WriteLine(output, "Directory " + location.Display() +
                          (created ? " was successfully created." : " already exists."));
}

void RemoveRemoteItemCommand(Engine::IClient& client, const CommandLineOptions& options, std::ostream& output)
{
    RequireSingleRemotePath(options);
    // These two calls stay outside the try block, so their errors keep their own text. Only
    // failures from the resolving onward are replaced by "Cannot delete: " and the path.
    const auto mountPoints = client.GetMountPoints();
    CheckRemotePathsInShares(mountPoints, options.pathArguments);
    try {
        const RemoteLocation location = Resolve(options.pathArguments.front().GetPath(), mountPoints);
        // The server answers false only for an item that is not there.
        const bool removed = client.RemoveFilesOrDirectories(location.mountPoint, {location.relativePath});
        WriteLine(output, removed ? "File/Directory " + location.Display() + " was successfully removed."
                                  : "Directory " + location.Display() + " was not found.");
    } catch (const std::exception&) {
        throw DornavellCopyException("Cannot delete: " + options.pathArguments.front().GetRemotePath());
    }
}

// The caller must supply two path arguments: the item, then its new name.
void RenameRemoteItemCommand(Engine::IClient& client, const CommandLineOptions& options, std::ostream& output)
{
    const RemoteLocation location = ResolveCheckedFirstArgument(client, options);
    const std::string& newName = options.pathArguments[1].GetPath();
    // A separator would turn the rename into a move to another directory, so the new name must be
    // a single component.
    if (newName.find_first_of("/\\") != std::string::npos)
        FailCommand(options, ": New name cannot contain path separators such as '/' or '\\'");
    if (newName == location.relativePath)
        FailCommand(options, ": Must specify a different name.");
    // "docs/a.txt" has the parent "docs", so the new name "b.txt" is placed in that same
    // directory. An item directly below the share has an empty parent.
    const std::string parent = boost::filesystem::path(location.relativePath).parent_path().string();
    const std::string newRelativePath = Pal::IO::Path::Combine(parent, newName);
    client.RenameFileOrDirectory(location.mountPoint, location.relativePath, newRelativePath);
    WriteLine(output, "Directory or file " + location.Display() + " was successfully renamed to " +
                          location.DisplayOf(newRelativePath) + ".");
}

void QueryCapacityCommand(Engine::IClient& client, const CommandLineOptions& options, std::ostream& output)
{
    const RemoteLocation location = ResolveCheckedFirstArgument(client, options);
    // Capacity belongs to a whole share. With a share named "Media" among several, "/Media" leaves
    // an empty relative path and passes, while "/Media/x" leaves "x" and is refused.
    if (!location.relativePath.empty())
        FailCommand(options, ": Share or user home directory does not exist.");
    const Pal::IO::BytesTotalAndFree capacity = client.GetCapacity(location.mountPoint);
    WriteLine(output, "Share/mountPoint=" + location.mountPoint + ", total=" +
                          Pal::Units::FormatBytes(capacity.GetTotal()) +
                          ", free=" + Pal::Units::FormatBytes(capacity.GetFree()));
}

void GetServerLogCommand(Engine::IClient& client, const CommandLineOptions& options)
{
    // The log is fetched before WriteAllText starts, so a failed request leaves an existing file
    // untouched.
    Pal::IO::File::WriteAllText(options.serverLogOutputFile, client.GetServerLogInformation());
}

} // namespace Veltrane::Applications::DornavellCopy
