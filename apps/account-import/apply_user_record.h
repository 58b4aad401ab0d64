#pragma once

#include "apps/account-import/external_user_record.h"
#include "core/common/user/user_account_data.h"

#include <string>
#include <vector>

namespace Veltrane::Applications::Rosterfeed {

// Merges one line of the account file into the account list: the first
// account of the same name in any case is replaced in place, taking the
// name as the file writes it, or the account is appended. True when the
// list changed; an account equal to the line in every field (name byte for
// byte, expiry instant, flags, limits, home share, digest) is left alone.
// The reader always gives an expiry and administrators keep none, so an
// administrator's line always counts as a change.
bool ApplyUserRecord(const ExternalUserRecord& record, std::vector<Core::Common::User::UserAccountData>& accounts,
                     const std::string& lockedToHomeMountPoint);

} // namespace Veltrane::Applications::Rosterfeed
