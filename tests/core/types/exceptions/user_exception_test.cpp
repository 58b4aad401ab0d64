/*
 * Pins the message of each user error code and the way such an error is thrown. The table pairs
 * codes with texts, and the first test builds an exception from each pair without throwing it. The
 * second goes through ThrowUserException and catches the result as callers with a general handler
 * would. A changed text or a renumbered code therefore fails here, and a new code needs its row in
 * the table.
 */
#include "core/types/exceptions/user_exception.h"

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Veltrane::Core::Types::Exceptions::ThrowUserException;
using Veltrane::Core::Types::Exceptions::UserException;

// Every text of the table, byte for byte: programs show them unchanged.
const std::vector<std::pair<int, std::string>> Table = {
    {1, "Must specify at least one file or directory to transfer."},
    {2, "The source file list should not be empty."},
    {3, "At least one item in the list is not a relative path."},
    {4, "Cannot locate mount point for transfer."},
    {5, "The requested mount point is not available on the remote server."},
    {6, "The Veltrane Server is out of date, please update it."},
    {7, "Cannot get status, not currently connected to a Veltrane server."},
    {8, "Cannot create directory, the relative path must be specified."},
    {9, "Cannot remove files, the relative path must be specified."},
    {10, "From date must be specified."},
    {11, "To date must be specified."},
    {12, "Start date must be before the end date."},
    {13, "Maximum UDP segment size must be in the range [1024, 9000]."},
    {14, "The server does not support UDP transfers, please update the server software."},
    {15, "Server-To-Server transfers are not currently implemented."},
    {16, "Not expecting the local file system to be on the right (destination) side of the user interface."},
    {17, "Unable to transfer files."},
    {18, "Must specify the remote server host address."},
    {19, "Username must be specified."},
    {20, "Password must be specified."},
    {21, "The Veltrane server is running an old version of software that is no longer compatible."},
    {22, "Cannot save the updated list of shares to the remote server."},
    {23, "Cannot save the updated list of users to the remote server."},
    {24, "Cannot establish a new bandwidth limit."},
    {25, "Cannot determine the current bandwidth limit."},
    {26, "Cannot add initial tab for the local computer."},
    {27, "Cannot transfer items."},
    {28, "Unable to remove or cancel transfer."},
    {29, "Cannot activate tab."},
    {30, "Error closing tab."},
    {31, "Cannot reset password."},
    {32, "Cannot add share."},
    {33, "Cannot select directory."},
    {34, "Unable to rename item."},
    {35, "Unable to delete item."},
    {36, "Unable to create new folder."},
    {37, "Unable to refresh file listing."},
    {38, "Cannot connect to remote server."},
    {39, "Cannot save configuration to remote server."},
    {40, "Cannot get configuration from remote server."},
    {41, "Cannot get the transfer report from the remote server."},
    {42, "Cannot request new watch folder data."},
    // Codes without a text keep their number.
    {0, "Unknown error"},
    {-1, "Unknown error"},
    {43, "Unknown error"},
    {INT_MIN, "Unknown error"},
    {INT_MAX, "Unknown error"},
};

// The codes with a text of their own run from 1 to 42. Their neighbours 0 and 43, a negative code
// and both ends of int check that a lookup outside that range falls back to the common text
// instead of failing.
TEST(UserException, EachCodeHasItsFixedText)
{
    for (const auto& [code, text] : Table) {
        const UserException exception(code);
        // The comparison is by content, because the text is a std::string. The code is added to
        // the message since several rows share the same text.
        EXPECT_EQ(exception.what(), text) << "code " << code;
        EXPECT_EQ(exception.GetCode(), code);
    }
}

// Catching by reference to the base class keeps the thrown object whole, so the cast below can
// still find the derived type and its code.
TEST(UserException, ThrowsAsAUserErrorAndAsARuntimeError)
{
    try {
        ThrowUserException(13);
        // Reached only if nothing was thrown. FAIL records the failure and returns from the test.
        FAIL() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        // Both sides are C strings here, so EXPECT_EQ would compare the pointers and not the
        // characters.
        EXPECT_STREQ(e.what(), "Maximum UDP segment size must be in the range [1024, 9000].");
        const auto* user = dynamic_cast<const UserException*>(&e);
        // An ASSERT, since the next line dereferences the pointer.
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(user->GetCode(), 13);
    }
}

} // namespace
