#include "apps/server-host/account_store.h"

#include "core/common/user/user_account_xml.h"
#include "pal/diagnostics/exception.h"
#include "pal/text/string_utils.h"

#include <utility>

namespace Veltrane::Applications::ServerHost {

using Core::Common::User::UserAccountData;

namespace {

// "$S$" and 64 hexadecimal digits, or "$M$" and 32.
bool IsPasswordDigest(const std::string& digest)
{
    std::size_t digits = 0;
    if (Pal::StringUtils::StartsWith(digest, "$S$"))
        digits = 64;
    else if (Pal::StringUtils::StartsWith(digest, "$M$"))
        digits = 32;
    return digits != 0 && digest.size() == 3 + digits &&
           digest.find_first_not_of("0123456789abcdefABCDEF", 3) == std::string::npos;
}

const UserAccountData* FindIn(const std::vector<UserAccountData>& accounts, const std::string& userName)
{
    for (const UserAccountData& account : accounts) {
        if (Pal::StringUtils::EqualsIgnoreCase(account.GetUserName(), userName))
            return &account;
    }
    return nullptr;
}

} // namespace

void ValidateAccounts(const std::vector<UserAccountData>& accounts)
{
    bool administrator = false;
    for (std::size_t index = 0; index < accounts.size(); ++index) {
        const UserAccountData& account = accounts[index];
        std::string messages;
        if (!account.Validate(messages))
            Pal::ThrowRuntimeException("Invalid account '" + account.GetUserName() + "': " + messages);
        if (!IsPasswordDigest(account.GetPasswordHash()))
            Pal::ThrowRuntimeException("Invalid account '" + account.GetUserName() +
                                       "': the password digest has not the stored form");
        for (std::size_t other = 0; other < index; ++other) {
            if (Pal::StringUtils::EqualsIgnoreCase(accounts[other].GetUserName(), account.GetUserName()))
                Pal::ThrowRuntimeException("Account name given twice: " + account.GetUserName());
        }
        administrator = administrator || (account.IsAdministrator() && !account.IsDisabled());
    }
    if (!administrator)
        Pal::ThrowRuntimeException("The accounts must keep an enabled administrator");
}

AccountStore::AccountStore(std::string file)
    : file_(std::move(file)), accounts_(Core::Common::User::ReadUserAccountDatasXml(file_))
{
}

const UserAccountData* AccountStore::Find(const std::string& userName) const
{
    return FindIn(accounts_, userName);
}

std::vector<std::string> AccountStore::Replace(const std::vector<UserAccountData>& accounts, bool replaceAll)
{
    std::vector<UserAccountData> updated = replaceAll ? std::vector<UserAccountData>() : accounts_;
    for (const UserAccountData& account : accounts) {
        bool replaced = false;
        for (UserAccountData& existing : updated) {
            if (!replaceAll && Pal::StringUtils::EqualsIgnoreCase(existing.GetUserName(), account.GetUserName())) {
                existing = account;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            updated.push_back(account);
    }
    ValidateAccounts(updated);
    Core::Common::User::WriteUserAccountDatasXml(updated, file_);

    std::vector<std::string> revoked;
    for (const UserAccountData& old : accounts_) {
        const UserAccountData* now = FindIn(updated, old.GetUserName());
        if (now == nullptr || now->IsDisabled() || now->GetPasswordHash() != old.GetPasswordHash())
            revoked.push_back(Pal::StringUtils::ToLower(old.GetUserName()));
    }
    accounts_ = std::move(updated);
    return revoked;
}

} // namespace Veltrane::Applications::ServerHost
