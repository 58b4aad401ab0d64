/*
 * Turns a numeric error code into its fixed sentence and into an exception that carries both. The
 * lookup goes by position in one table, so the table and the enum must change together.
 * ThrowUserException builds the exception, whose constructor asks UserErrorMessage for the text,
 * so a thrown error and a direct lookup read alike.
 */
#include "core/types/exceptions/user_exception.h"

#include <array>

namespace Veltrane::Core::Types::Exceptions {

namespace {

// Indexed by code minus one, in the order of UserErrors::Code. Every entry is part of the vocabulary, also
// those that nothing raises today.
const std::array<const char*, 42> Messages = {
    "Must specify at least one file or directory to transfer.",
    "The source file list should not be empty.",
    "At least one item in the list is not a relative path.",
    "Cannot locate mount point for transfer.",
    "The requested mount point is not available on the remote server.",
    "The Veltrane Server is out of date, please update it.",
    "Cannot get status, not currently connected to a Veltrane server.",
    "Cannot create directory, the relative path must be specified.",
    "Cannot remove files, the relative path must be specified.",
    "From date must be specified.",
    "To date must be specified.",
    "Start date must be before the end date.",
    "Maximum UDP segment size must be in the range [1024, 9000].",
    "The server does not support UDP transfers, please update the server software.",
    "Server-To-Server transfers are not currently implemented.",
    "Not expecting the local file system to be on the right (destination) side of the user interface.",
    "Unable to transfer files.",
    "Must specify the remote server host address.",
    "Username must be specified.",
    "Password must be specified.",
    "The Veltrane server is running an old version of software that is no longer compatible.",
    "Cannot save the updated list of shares to the remote server.",
    "Cannot save the updated list of users to the remote server.",
    "Cannot establish a new bandwidth limit.",
    "Cannot determine the current bandwidth limit.",
    "Cannot add initial tab for the local computer.",
    "Cannot transfer items.",
    "Unable to remove or cancel transfer.",
    "Cannot activate tab.",
    "Error closing tab.",
    "Cannot reset password.",
    "Cannot add share.",
    "Cannot select directory.",
    "Unable to rename item.",
    "Unable to delete item.",
    "Unable to create new folder.",
    "Unable to refresh file listing.",
    "Cannot connect to remote server.",
    "Cannot save configuration to remote server.",
    "Cannot get configuration from remote server.",
    "Cannot get the transfer report from the remote server.",
    "Cannot request new watch folder data.",
};
// Ties the array's length to the last code. A code added at the end needs a longer array, its
// sentence in the last place and its name here. The order of the sentences is not checked.
static_assert(Messages.size() == UserErrors::CannotRequestWatchFolderData, "one sentence per code");

} // namespace

// Codes start at 1 and the array at 0: code 13 reads Messages[12], the UDP segment size sentence.
const char* UserErrorMessage(std::int32_t code)
{
    // 0, negative numbers and anything from 43 up end here, before the index below could leave the
    // array.
    if (code < 1 || code > static_cast<std::int32_t>(Messages.size()))
        return "Unknown error";
    return Messages[static_cast<std::size_t>(code - 1)];
}

// The number is kept as given: 99 has the text "Unknown error", yet GetCode still returns 99.
UserException::UserException(std::int32_t code)
    : std::runtime_error(UserErrorMessage(code))
    , code_(code)
{
}

void ThrowUserException(std::int32_t code)
{
    throw UserException(code);
}

} // namespace Veltrane::Core::Types::Exceptions
