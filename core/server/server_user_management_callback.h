#pragma once

#include "core/common/user/user_account_data.h"
#include "core/types/identifiers.h"
#include "core/types/network/upload_download_limits.h"
#include "pal/io/file_owner.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Veltrane::Core::Server {

// The host's user accounts. Owned by the host; safe for concurrent calls;
// never calls back into the server.
class IServerUserManagementCallback {
public:
    virtual ~IServerUserManagementCallback() = default;

    // A password login. True fills the account; the host may give a
    // connection ID, which the client can log in with later. The server
    // still refuses a disabled or expired account. The remote address is
    // the client's "host:port", for the host's own throttling of failures.
    virtual bool AuthenticateUser(const Types::Identifiers::ServerApplicationID& serverApplicationID,
                                  const boost::optional<Types::Identifiers::ClientApplicationID>& clientApplicationID,
                                  const std::string& userName, const std::string& password,
                                  const Types::Network::UploadDownloadLimits& serverMaxima,
                                  Common::User::UserAccountData& account,
                                  boost::optional<Types::Identifiers::ConnectionID>& connectionID,
                                  const std::string& remoteAddress) = 0;
    // A login with a connection ID the host gave before.
    virtual bool AuthenticateUserByConnectionID(const Types::Identifiers::ServerApplicationID& serverApplicationID,
                                                const Types::Identifiers::ClientApplicationID& clientApplicationID,
                                                const std::string& userName,
                                                const Types::Identifiers::ConnectionID& connectionID,
                                                Common::User::UserAccountData& account,
                                                const std::string& remoteAddress) = 0;
    // The owner that files and folders created for the user receive; none
    // imposes no owner.
    virtual boost::optional<Pal::IO::FileOwner> GetFileOwner(const std::string& userName) = 0;
    // Stores the accounts (all of them when replaceAll) and returns the
    // new data version.
    virtual std::int32_t SetUserAccountData(const std::vector<Common::User::UserAccountData>& accounts,
                                            bool replaceAll) = 0;
    virtual std::vector<Common::User::UserAccountData> GetUserAccountData() = 0;
    // The version SetUserAccountData returned last. The server core does
    // not call it.
    virtual std::int32_t GetUserAccountDataVersion() { return 0; }
    // The user's account as the host holds it now, asked before every
    // request. An unknown user gives an empty account (or a failure).
    virtual Common::User::UserAccountData GetUserAccountDataByName(const std::string& userName) = 0;
};

} // namespace Veltrane::Core::Server
