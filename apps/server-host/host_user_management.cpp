#include "apps/server-host/host_user_management.h"

#include "apps/server-host/remote_address.h"
#include "core/common/user/account_name.h"
#include "pal/diagnostics/trace.h"
#include "pal/text/peer_text.h"
#include "pal/text/string_utils.h"
#include "pal/time/date_time_offset.h"

#include <chrono>
#include <exception>

namespace Veltrane::Applications::ServerHost {

namespace Ids = Core::Types::Identifiers;
using Core::Common::User::UserAccountData;

namespace {

std::int64_t UnixNow()
{
    return Pal::Time::DateTimeOffset::UtcNow().ToUnixTime();
}

void TraceRefusal(const std::string& text)
{
    if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info))
        Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Info, text);
}

// A name as the peer sent it, for a trace: cut, and on one line.
std::string Quoted(const std::string& userName)
{
    return "'" + Pal::PeerText::ForTrace(userName) + "'";
}

} // namespace

HostUserManagement::HostUserManagement(AccountStore& accounts, ConnectionIdStore& connections)
    : accounts_(accounts), connections_(connections)
{
}

bool HostUserManagement::CheckPassword(const std::string& userName, const std::string& password,
                                       const std::string& remoteAddress, UserAccountData& account)
{
    const auto now = LoginThrottle::Clock::now();
    const auto delay = throttle_.Delay(userName, remoteAddress, now);
    if (delay > LoginThrottle::Clock::duration::zero()) {
        TraceRefusal("Login of " + Quoted(userName) + " from " + HostOfRemoteAddress(remoteAddress) +
                     " refused for another " +
                     std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()) +
                     " ms after repeated failures");
        return false;
    }
    // A name that no account may have is nobody's: with a NUL, say, every
    // suffix would be a fresh name to guess under. It is looked up nowhere
    // and counts as a failure of the pair and of the address, as a wrong
    // password does.
    const std::string nameFault = Core::Common::User::FindAccountNameFault(userName);
    if (!nameFault.empty()) {
        TraceRefusal("Login of " + Quoted(userName) + " from " + HostOfRemoteAddress(remoteAddress) +
                     " refused: " + nameFault);
        throttle_.RecordFailure(userName, remoteAddress, now);
        return false;
    }
    const UserAccountData* found = accounts_.Find(userName);
    bool valid = false;
    try {
        // Fails, without the password in its text, for a wrong password and
        // an expired account.
        valid = found != nullptr && !found->IsDisabled() && found->Authenticate(password);
    } catch (const std::exception& error) {
        TraceRefusal("Login refused: " + Pal::PeerText::Escape(error.what()));
    }
    if (!valid) {
        throttle_.RecordFailure(userName, remoteAddress, now);
        return false;
    }
    throttle_.RecordSuccess(userName, remoteAddress);
    account = *found;
    return true;
}

bool HostUserManagement::AuthenticateUser(const Ids::ServerApplicationID&,
                                          const boost::optional<Ids::ClientApplicationID>& clientApplicationID,
                                          const std::string& userName, const std::string& password,
                                          const Core::Types::Network::UploadDownloadLimits&, UserAccountData& account,
                                          boost::optional<Ids::ConnectionID>& connectionID,
                                          const std::string& remoteAddress)
{
    Pal::Threading::LockGuard lock(mutex_);
    if (!CheckPassword(userName, password, remoteAddress, account))
        return false;
    // Without the client's ID there is nothing to tie a connection ID to.
    connectionID = boost::none;
    if (clientApplicationID && !clientApplicationID->IsEmpty())
        connectionID = connections_.Issue(account.GetUserName(), *clientApplicationID, UnixNow());
    return true;
}

bool HostUserManagement::AuthenticateUserByConnectionID(const Ids::ServerApplicationID&,
                                                        const Ids::ClientApplicationID& clientApplicationID,
                                                        const std::string& userName,
                                                        const Ids::ConnectionID& connectionID,
                                                        UserAccountData& account, const std::string&)
{
    Pal::Threading::LockGuard lock(mutex_);
    const auto refuse = [&userName] {
        TraceRefusal("Login of " + Quoted(userName) + " by connection ID refused");
        return false;
    };
    // As for a password login, a name no account may have is looked up
    // nowhere.
    if (!Core::Common::User::FindAccountNameFault(userName).empty())
        return refuse();
    const IssuedConnection* issued = connections_.Find(connectionID);
    const UserAccountData* found = accounts_.Find(userName);
    if (issued == nullptr || found == nullptr || issued->userName != Pal::StringUtils::ToLower(userName) ||
        issued->clientApplicationID != clientApplicationID || found->IsDisabled() || found->IsExpired())
        return refuse();
    account = *found;
    try {
        connections_.Touch(connectionID, UnixNow());
    } catch (const std::exception& error) {
        // The login stands; only the time of last use is not on disk.
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning,
                std::string("Cannot store the connection ID's last use: ") + error.what());
    }
    return true;
}

boost::optional<Pal::IO::FileOwner> HostUserManagement::GetFileOwner(const std::string&)
{
    return boost::none;
}

std::int32_t HostUserManagement::SetUserAccountData(const std::vector<UserAccountData>& accounts, bool replaceAll)
{
    Pal::Threading::LockGuard lock(mutex_);
    connections_.RevokeUsers(accounts_.Replace(accounts, replaceAll));
    return ++version_;
}

std::vector<UserAccountData> HostUserManagement::GetUserAccountData()
{
    Pal::Threading::LockGuard lock(mutex_);
    return accounts_.GetAll();
}

std::int32_t HostUserManagement::GetUserAccountDataVersion()
{
    Pal::Threading::LockGuard lock(mutex_);
    return version_;
}

UserAccountData HostUserManagement::GetUserAccountDataByName(const std::string& userName)
{
    Pal::Threading::LockGuard lock(mutex_);
    const UserAccountData* found = accounts_.Find(userName);
    return found != nullptr ? *found : UserAccountData();
}

} // namespace Veltrane::Applications::ServerHost
