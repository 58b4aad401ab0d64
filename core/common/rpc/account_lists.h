#pragma once

#include "core/common/user/user_account_data.h"

#include <vector>

#include <tinyxml2.h>

namespace Veltrane::Core::Common::Rpc {

// "userAccountDatas" in the message form of the account XML, data version
// 1.1. Reading takes every "userAccountData" below the first
// "userAccountDatas" child; without one, the list is empty.
void WriteUserAccountDatas(const std::vector<User::UserAccountData>& accounts, tinyxml2::XMLElement* message);
std::vector<User::UserAccountData> ReadUserAccountDatas(const tinyxml2::XMLElement* message);

} // namespace Veltrane::Core::Common::Rpc
