/*
 * Keeps the server's account list in memory and in its XML file, and finds accounts by name
 * without regard to case. Replace builds the new list beside the current one, validates it as a
 * whole, writes the file, works out whose access is revoked and only then swaps the list in
 * memory. A failed validation or write therefore leaves the list in memory as it was.
 */
#include "apps/server-host/account_store.h"

#include "core/common/user/account_name.h"
#include "core/common/user/user_account_xml.h"
#include "pal/diagnostics/exception.h"
#include "pal/text/peer_text.h"
#include "pal/text/string_utils.h"

#include <algorithm>
#include <utility>

namespace Veltrane::Applications::ServerHost {

using Core::Common::User::UserAccountData;

namespace {

// "$S$" and 64 hexadecimal digits, or "$M$" and 32.
bool IsPasswordDigest(const std::string& digest)
{
    // Stays 0 for an unknown prefix, which is refused below. With the prefix counted, "$S$" needs
    // 67 characters in all and "$M$" 35.
    std::size_t digits = 0;
    if (Pal::StringUtils::StartsWith(digest, "$S$"))
        digits = 64;
    else if (Pal::StringUtils::StartsWith(digest, "$M$"))
        digits = 32;
    return digits != 0 && digest.size() == 3 + digits &&
           digest.find_first_not_of("0123456789abcdefABCDEF", 3) == std::string::npos;
}

// The account named without regard to case, or the end.
template <typename Accounts>
auto FindIn(Accounts& accounts, const std::string& userName)
{
    // Gives the first match; the iterator is writable when the list is, which Replace uses to
    // overwrite an account in place.
    return std::find_if(accounts.begin(), accounts.end(), [&](const UserAccountData& account) {
        return Pal::StringUtils::EqualsIgnoreCase(account.GetUserName(), userName);
    });
}

} // namespace

void ValidateAccounts(const std::vector<UserAccountData>& accounts, const std::vector<UserAccountData>& stored)
{
    bool administrator = false;
    for (std::size_t index = 0; index < accounts.size(); ++index) {
        const UserAccountData& account = accounts[index];
        // The name as the peer sent it: cut, and on one line.
        const std::string invalid = "Invalid account '" + Pal::PeerText::ForTrace(account.GetUserName()) + "': ";
        std::string messages;
        if (!account.Validate(messages))
            Pal::ThrowRuntimeException(invalid + messages);
        const std::string nameFault = Core::Common::User::FindAccountNameFault(account.GetUserName());
        // A name with a fault passes only when the account equals one already stored, so an old
        // list can still be saved while new or altered accounts must have a proper name.
        const bool storedAsIs = std::any_of(stored.begin(), stored.end(), [&](const UserAccountData& old) {
            return old == account;
        });
        if (!nameFault.empty() && !storedAsIs)
            Pal::ThrowRuntimeException(invalid + nameFault);
        if (!IsPasswordDigest(account.GetPasswordHash()))
            Pal::ThrowRuntimeException(invalid + "the password digest has not the stored form");
        // Looking back at earlier accounts is enough to test each pair once: index 2 is compared
        // with 0 and 1. "Anna" and "ANNA" count as the same name.
        for (std::size_t other = 0; other < index; ++other) {
            if (Pal::StringUtils::EqualsIgnoreCase(accounts[other].GetUserName(), account.GetUserName()))
                Pal::ThrowRuntimeException("Account name given twice: " + account.GetUserName());
        }
        administrator = administrator || (account.IsAdministrator() && !account.IsDisabled());
    }
    // An empty list ends here too, since the loop never ran.
    if (!administrator)
        Pal::ThrowRuntimeException("The accounts must keep an enabled administrator");
}

// Reads through the member because the parameter has been moved from; this needs file_ to be
// declared before accounts_.
AccountStore::AccountStore(std::string file)
    : file_(std::move(file)), accounts_(Core::Common::User::ReadUserAccountDatasXml(file_))
{
}

// The pointer leads into the list itself, so it must not be used after a successful Replace.
const UserAccountData* AccountStore::Find(const std::string& userName) const
{
    const auto found = FindIn(accounts_, userName);
    return found == accounts_.end() ? nullptr : &*found;
}

std::vector<std::string> AccountStore::Replace(const std::vector<UserAccountData>& accounts, bool replaceAll)
{
    std::vector<UserAccountData> updated = replaceAll ? accounts : accounts_;
    if (!replaceAll) {
        for (const UserAccountData& account : accounts) {
            // Searches the list being built, not the stored one, so a new name given twice is
            // added once and the later entry wins. With replaceAll such a pair fails validation
            // instead.
            const auto existing = FindIn(updated, account.GetUserName());
            if (existing != updated.end())
                *existing = account;
            else
                updated.push_back(account);
        }
    }
    ValidateAccounts(updated, accounts_);
    Core::Common::User::WriteUserAccountDatasXml(updated, file_);

    std::vector<std::string> revoked;
    for (const UserAccountData& old : accounts_) {
        const auto now = FindIn(updated, old.GetUserName());
        // Lists old accounts that are gone, are now disabled or have another digest; newly added
        // accounts do not appear.
        if (now == updated.end() || now->IsDisabled() || now->GetPasswordHash() != old.GetPasswordHash())
            revoked.push_back(Pal::StringUtils::ToLower(old.GetUserName()));
    }
    accounts_ = std::move(updated);
    return revoked;
}

} // namespace Veltrane::Applications::ServerHost
