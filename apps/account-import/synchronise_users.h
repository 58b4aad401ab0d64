#pragma once

#include "core/common/user/user_account_data.h"

#include <string>
#include <vector>

namespace Veltrane::Applications::Rosterfeed {

// The whole import: logs in as the administrator to the server on
// "localhost", merges the account file into the server's accounts (or,
// with `replace`, into none), adds the home shares that are missing, and
// sends the shares and then the accounts back. Skipped without contacting
// the server when the same import (the same file, user, server and
// `replace`) succeeded less than five minutes before: then it returns
// false. Prints nothing; fails by exception, sending nothing when the file
// or a home directory is invalid.
bool SynchroniseUsers(const std::string& userName, const std::string& password, const std::string& sourceFile,
                      bool replace);

// The account list that is to replace the server's must keep someone who
// can administer it: fails unless it holds an enabled administrator.
void ThrowUnlessAnAdministratorRemains(const std::vector<Core::Common::User::UserAccountData>& accounts);

} // namespace Veltrane::Applications::Rosterfeed
