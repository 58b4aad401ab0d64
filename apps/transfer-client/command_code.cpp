/*
 * Gives the text for a command code, used as a prefix in error messages.
 */
#include "apps/transfer-client/command_code.h"

namespace Veltrane::Applications::DornavellCopy {

std::string CommandName(std::uint32_t command)
{
    // The signed case constants convert to the switch's unsigned type without loss because none is
    // negative; a negative code would not compile as a label here.
    switch (command) {
    case CommandCode::Transfer:
        return "Transfer";
    case CommandCode::List:
        return "List remote files";
    case CommandCode::MakeDirectory:
        return "Make a remote directory";
    case CommandCode::Remove:
        return "Remove a remote file or directory";
    case CommandCode::Rename:
        return "Rename a remote file or directory";
    case CommandCode::Capacity:
        return "Query remote capacity of a mount point or user home directory";
    case CommandCode::GetServerLog:
        return "Get a copy of the server log from the a remote veltrane server";
    default:
        return std::to_string(command);
    }
}

} // namespace Veltrane::Applications::DornavellCopy
