/*
 * Turns one record into a complete account, then appends it to the caller's list, puts it over the
 * entry of that name or leaves that entry alone. Only the list in memory is touched; the result
 * tells the caller whether it changed.
 */
#include "apps/account-import/apply_user_record.h"

#include "pal/text/string_utils.h"

#include <algorithm>

namespace Veltrane::Applications::Rosterfeed {

namespace {

using Core::Common::User::UserAccountData;

bool Matches(const UserAccountData& account, const ExternalUserRecord& record,
             const std::string& lockedToHomeMountPoint)
{
    // The optionals compare the instants when both are set.
    return account.GetUserName() == record.userName && account.GetAccountExpiry() == record.expiry &&
           account.IsAdministrator() == record.isAdministrator && account.IsReadOnly() == record.isReadOnly &&
           account.IsDisabled() == record.isDisabled && account.GetUploadDownloadLimits() == record.limits &&
           account.GetLockedToHomeMountPoint() == lockedToHomeMountPoint &&
           account.GetPasswordHash() == record.passwordHash;
}

} // namespace

bool ApplyUserRecord(const ExternalUserRecord& record, std::vector<UserAccountData>& accounts,
                     const std::string& lockedToHomeMountPoint)
{
    // Nothing of an existing entry is carried over: a replacement takes each value from the record
    // and the given mount point.
    const UserAccountData fromFile(record.userName, record.expiry, record.isAdministrator, record.isReadOnly,
                                   record.isDisabled, record.limits, lockedToHomeMountPoint, record.passwordHash);
    // Case is ignored here but not in Matches: for a record "Alice", the entry "alice" is found,
    // differs, and is replaced with true returned.
    const auto found = std::find_if(accounts.begin(), accounts.end(), [&](const UserAccountData& account) {
        return Pal::StringUtils::EqualsIgnoreCase(account.GetUserName(), record.userName);
    });
    if (found == accounts.end()) {
        accounts.push_back(fromFile);
        return true;
    }
    if (Matches(*found, record, lockedToHomeMountPoint))
        return false;
    *found = fromFile;
    return true;
}

} // namespace Veltrane::Applications::Rosterfeed
