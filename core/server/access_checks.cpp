/*
 * Checks a user's account before a request is served and picks the share it works on. The checks
 * throw on refusal and return nothing, so a caller that gets past them may go on.
 */
#include "core/server/access_checks.h"

#include "pal/diagnostics/exception.h"
#include "pal/text/string_utils.h"

namespace Veltrane::Core::Server {

void CheckUserReadAccess(const Common::User::UserAccountData& account)
{
    if (account.IsReadOnly())
        Pal::ThrowRuntimeException("User does not have read access: " + account.GetUserName());
}

void CheckAdministrator(const Common::User::UserAccountData& account)
{
    if (!account.IsAdministrator())
        Pal::ThrowRuntimeException("User does not have administrative privilege: " + account.GetUserName());
}

std::string EffectiveShare(const Common::User::UserAccountData& account, const std::string& requestedShare)
{
    return account.IsLockedToHome() ? account.GetLockedToHomeMountPoint() : requestedShare;
}

void CheckAccountUsable(const Common::User::UserAccountData& account, const std::string& userName)
{
    // The empty name is tested separately because two empty names would compare as equal. Case
    // does not matter, so "Alice" matches "alice", and every cause gives the same message.
    if (account.GetUserName().empty() || !Pal::StringUtils::EqualsIgnoreCase(account.GetUserName(), userName) ||
        account.IsDisabled() || account.IsExpired())
        Pal::ThrowRuntimeException("Cannot validate user.");
}

} // namespace Veltrane::Core::Server
