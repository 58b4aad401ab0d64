#pragma once

#include "core/common/user/user_account_data.h"

#include <string>

// The rights the server enforces itself, on the account the host holds for
// the user at the time of the request.
namespace Veltrane::Core::Server {

// "User does not have read access: " and the name for a read-only account;
// every writing request asks it before changing anything.
void CheckUserReadAccess(const Common::User::UserAccountData& account);
// "User does not have administrative privilege: " and the name unless the
// account is an administrator's.
void CheckAdministrator(const Common::User::UserAccountData& account);
// The share a request works on: the home share of a user locked to it,
// whatever the request named, else the requested one.
std::string EffectiveShare(const Common::User::UserAccountData& account, const std::string& requestedShare);
// The account may still work: the host knows it under the session's user
// name, and it is neither disabled nor expired. "Cannot validate user."
// otherwise.
void CheckAccountUsable(const Common::User::UserAccountData& account, const std::string& userName);

} // namespace Veltrane::Core::Server
