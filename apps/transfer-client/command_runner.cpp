#include "apps/transfer-client/command_runner.h"

#include "apps/transfer-client/command_code.h"
#include "apps/transfer-client/dornavell_copy_exception.h"
#include "apps/transfer-client/remote_file_commands.h"
#include "apps/transfer-client/transfer_command.h"
#include "apps/transfer-client/watch_folder_command.h"
#include "core/types/io/part_file_in_use.h"
#include "core/types/io/storable_name.h"
#include "pal/io/directory_listing.h"

namespace Veltrane::Applications::DornavellCopy {

namespace {

bool RunNamedCommand(Engine::IClient& client, CommandLineOptions& options, std::ostream& output)
{
    switch (options.command) {
    case CommandCode::List:
        ListRemoteFilesCommand(client, options, output);
        return true;
    case CommandCode::MakeDirectory:
        MakeRemoteDirectoryCommand(client, options, output);
        return true;
    case CommandCode::Remove:
        RemoveRemoteItemCommand(client, options, output);
        return true;
    case CommandCode::Rename:
        RenameRemoteItemCommand(client, options, output);
        return true;
    case CommandCode::Capacity:
        QueryCapacityCommand(client, options, output);
        return true;
    case CommandCode::GetServerLog:
        GetServerLogCommand(client, options);
        return true;
    case CommandCode::WatchFolder:
        WatchFolderCommand(client, options);
    default:
        return TransferCommand(client, options, output);
    }
}

DornavellCopyException CommandFailure(const CommandLineOptions& options, const std::exception& refused)
{
    return DornavellCopyException(CommandName(static_cast<std::uint32_t>(options.command)) + ": " + refused.what());
}

} // namespace

bool RunCommand(Engine::IClient& client, CommandLineOptions& options, std::ostream& output)
{
    try {
        return RunNamedCommand(client, options, output);
    } catch (const Core::Types::IO::UnstorableNameException& refused) {
        // The user's own error: what the server could not store, named.
        throw CommandFailure(options, refused);
    } catch (const Core::Types::IO::PartFileInUseException& refused) {
        // Another transfer is receiving the file: named, so that the user
        // can wait for it or send elsewhere.
        throw CommandFailure(options, refused);
    } catch (const Core::Types::IO::UnsendableNameException& refused) {
        // A name on the server that it cannot send: named, rather than the
        // download arriving without it.
        throw CommandFailure(options, refused);
    } catch (const Core::Types::IO::UnreadableEntryException& refused) {
        // What the server may not read: named, rather than listed or sent
        // as empty.
        throw CommandFailure(options, refused);
    } catch (const Pal::IO::FileSystem::UnreadableFolderException& refused) {
        // A folder of the upload that the user may not read: named with
        // the cause, rather than sent as an empty one.
        throw CommandFailure(options, refused);
    }
}

} // namespace Veltrane::Applications::DornavellCopy
