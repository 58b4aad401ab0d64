#pragma once

#include "core/common/user/user_account_data.h"

#include <string>
#include <vector>

namespace Veltrane::Applications::ServerHost {

// What a replacement of the accounts must keep: every account with a name,
// unique without regard to case (logins look names up that way), that
// logins take (Core::Common::User::FindAccountNameFault), and a password
// digest of the stored form; and at least one enabled administrator with a
// digest, so the server is never left without one. An account given as it
// is in `stored` keeps its name, whatever the name: stored before names
// were checked, it blocks no later list that keeps it unchanged. Fails
// naming the first account that breaks a rule.
void ValidateAccounts(const std::vector<Core::Common::User::UserAccountData>& accounts,
                      const std::vector<Core::Common::User::UserAccountData>& stored = {});

// The user accounts of the accounts file (the stored form of the account
// XML, 0600), written back on every replacement. Not locked: its owner
// serialises the calls.
class AccountStore {
public:
    explicit AccountStore(std::string file);

    const std::vector<Core::Common::User::UserAccountData>& GetAll() const { return accounts_; }
    // The account named without regard to case, or null.
    const Core::Common::User::UserAccountData* Find(const std::string& userName) const;

    // All of the given accounts, or with replaceAll false the current ones
    // with the given ones in place of those of the same name and the new
    // ones after them; validated, written, then taken. Returns the names
    // of the accounts that went, were disabled or got another password, in
    // lower case. A refused list changes nothing.
    std::vector<std::string> Replace(const std::vector<Core::Common::User::UserAccountData>& accounts,
                                     bool replaceAll);

private:
    const std::string file_;
    std::vector<Core::Common::User::UserAccountData> accounts_;
};

} // namespace Veltrane::Applications::ServerHost
