#pragma once

#include "apps/server-host/account_store.h"
#include "apps/server-host/connection_id_store.h"
#include "apps/server-host/login_throttle.h"
#include "core/server/server_user_management_callback.h"
#include "pal/threading/annotated_mutex.h"

namespace Veltrane::Applications::ServerHost {

// The server's user accounts and logins. A password login is checked
// against the stored digest, with the back-off of LoginThrottle; a login
// of a client that names its application ID gets a connection ID. A name
// that no account may have (Core::Common::User::FindAccountNameFault: a NUL
// or another control byte) is refused before it is looked up. A
// connection ID is accepted only for the user and client it was issued to,
// while that account exists, is enabled and has not expired; it stops
// working when the account is removed, disabled or its password changes.
// One lock around everything; file writes are the only slow part.
class HostUserManagement : public Core::Server::IServerUserManagementCallback {
public:
    HostUserManagement(AccountStore& accounts, ConnectionIdStore& connections);

    bool AuthenticateUser(const Core::Types::Identifiers::ServerApplicationID& serverApplicationID,
                          const boost::optional<Core::Types::Identifiers::ClientApplicationID>& clientApplicationID,
                          const std::string& userName, const std::string& password,
                          const Core::Types::Network::UploadDownloadLimits& serverMaxima,
                          Core::Common::User::UserAccountData& account,
                          boost::optional<Core::Types::Identifiers::ConnectionID>& connectionID,
                          const std::string& remoteAddress) override;
    bool AuthenticateUserByConnectionID(const Core::Types::Identifiers::ServerApplicationID& serverApplicationID,
                                        const Core::Types::Identifiers::ClientApplicationID& clientApplicationID,
                                        const std::string& userName,
                                        const Core::Types::Identifiers::ConnectionID& connectionID,
                                        Core::Common::User::UserAccountData& account,
                                        const std::string& remoteAddress) override;
    // None: files belong to the user the server runs as.
    boost::optional<Pal::IO::FileOwner> GetFileOwner(const std::string& userName) override;
    std::int32_t SetUserAccountData(const std::vector<Core::Common::User::UserAccountData>& accounts,
                                    bool replaceAll) override;
    std::vector<Core::Common::User::UserAccountData> GetUserAccountData() override;
    std::int32_t GetUserAccountDataVersion() override;
    Core::Common::User::UserAccountData GetUserAccountDataByName(const std::string& userName) override;

private:
    // Whether the password is the account's.
    bool CheckPassword(const std::string& userName, const std::string& password, const std::string& remoteAddress,
                       Core::Common::User::UserAccountData& account) REQUIRES(mutex_);

    Pal::Threading::Mutex mutex_;
    AccountStore& accounts_ GUARDED_BY(mutex_);
    ConnectionIdStore& connections_ GUARDED_BY(mutex_);
    LoginThrottle throttle_ GUARDED_BY(mutex_);
    std::int32_t version_ GUARDED_BY(mutex_) = 1;
};

} // namespace Veltrane::Applications::ServerHost
