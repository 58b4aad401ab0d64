#pragma once

#include <string>

namespace Veltrane::Core::Common::User {

// The rule for an account's name, one for every place that takes one: the
// server host's logins, the host's account store and the account import.
// A name that breaks it is refused at every login, so an account stored
// under it could never be used. The rule: no control byte (below 0x20, and
// 0x7F), NUL included. Emptiness is the account's own check
// (UserAccountData::Validate).
//
// Empty when the name keeps the rule; else the rule it breaks, as a
// failure names it ("a user name may not hold a control byte").
std::string FindAccountNameFault(const std::string& userName);

} // namespace Veltrane::Core::Common::User
