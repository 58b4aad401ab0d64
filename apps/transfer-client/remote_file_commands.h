#pragma once

#include "apps/transfer-client/command_line_options.h"
#include "engine/client.h"

#include <ostream>

// The commands that work on the server's files without moving file data.
// Each writes its result lines on `output`; failures leave as exceptions,
// command errors as DornavellCopyException with the command's name first.
namespace Veltrane::Applications::DornavellCopy {

// The remote directory's entries, one line each (see FormatListingEntry),
// between two empty lines; with --verbose with their dates.
void ListRemoteFilesCommand(Engine::IClient& client, const CommandLineOptions& options, std::ostream& output);

// Makes the directory; one that exists already is reported as such and is
// no failure.
void MakeRemoteDirectoryCommand(Engine::IClient& client, const CommandLineOptions& options, std::ostream& output);

// Removes the file or directory; one that is not there is reported as not
// found and is no failure. Any other failure becomes "Cannot delete: " and
// the argument's remote path.
void RemoveRemoteItemCommand(Engine::IClient& client, const CommandLineOptions& options, std::ostream& output);

// Renames the item within its directory to the name of the second argument.
void RenameRemoteItemCommand(Engine::IClient& client, const CommandLineOptions& options, std::ostream& output);

// The total and free bytes of a share.
void QueryCapacityCommand(Engine::IClient& client, const CommandLineOptions& options, std::ostream& output);

// Writes the server's log into the --serverLogOutputFile file; the user
// must be an administrator.
void GetServerLogCommand(Engine::IClient& client, const CommandLineOptions& options);

} // namespace Veltrane::Applications::DornavellCopy
