#pragma once

#include "core/types/network/upload_download_limits.h"
#include "pal/time/date_time_offset.h"

#include <boost/optional.hpp>

#include <memory>
#include <string>

namespace Veltrane::Core::Common::User {

namespace Detail {
struct UserAccountRecord;
}

// One account of the transfer server: its name, rights, rate limits, the
// share it is confined to and the digest of its password. Immutable: copies
// share one record and may be read from any thread.
class UserAccountData {
public:
    // Empty name, no expiry, every flag false, no limits, no digest, not
    // confined.
    UserAccountData();
    // Administrators never expire and are never confined to a share: their
    // expiry and mount point are dropped here.
    UserAccountData(std::string userName, const boost::optional<Pal::Time::DateTimeOffset>& accountExpiry,
                    bool isAdministrator, bool isReadOnly, bool isDisabled,
                    const Types::Network::UploadDownloadLimits& limits, std::string lockedToHomeMountPoint,
                    std::string passwordHash);
    // Copies share the record. Moving is copying: a moved-from value keeps
    // its record and stays readable.
    UserAccountData(const UserAccountData&) = default;
    UserAccountData& operator=(const UserAccountData&) = default;

    // A new account from what a person typed: the name lower-cased with all
    // white space removed ("Username string is empty after removing leading
    // and trailing whitespace." when nothing is left), the "$S$" digest of
    // that name and the password, and an expiry 30 days from now (dropped
    // for administrators). An administrator with a mount point fails with
    // "Cannot specify a mount point when the new user is an administrator.".
    static UserAccountData CreateChecked(const std::string& userName, const std::string& password,
                                         bool isAdministrator, const std::string& lockedToHomeMountPoint);
    // The "$S$" (SHA-256) digest of the name and the password.
    static std::string MakePasswordHash(const std::string& userName, const std::string& password);

    const std::string& GetUserName() const;
    const boost::optional<Pal::Time::DateTimeOffset>& GetAccountExpiry() const;
    bool IsAdministrator() const;
    bool IsReadOnly() const;
    bool IsDisabled() const;
    const Types::Network::UploadDownloadLimits& GetUploadDownloadLimits() const;
    // Empty for an account whose password the operating system checks.
    const std::string& GetPasswordHash() const;
    // The display name of the one share the user may use; empty when the
    // user is not confined.
    const std::string& GetLockedToHomeMountPoint() const;
    bool IsLockedToHome() const;
    // An expiry is set and lies strictly before now (UTC now by default).
    bool IsExpired() const;
    bool IsExpired(const Pal::Time::DateTimeOffset& now) const;

    // Collects "Invalid user name" and "Missing or invalid password.",
    // joined by ";", into messages; true when there is nothing to say.
    bool Validate(std::string& messages) const;

    // True for the right password. Fails instead for an account without a
    // digest, for an expired account ("User account '<name>' has expired")
    // and for a wrong password ("Invalid password for user '<name>'").
    // Disabled accounts are the caller's to refuse. The digests compare in
    // constant time.
    bool Authenticate(const std::string& password) const;
    bool Authenticate(const std::string& password, const Pal::Time::DateTimeOffset& now) const;

    // Instants for the expiry, texts byte for byte.
    friend bool operator==(const UserAccountData& left, const UserAccountData& right);
    friend bool operator!=(const UserAccountData& left, const UserAccountData& right) { return !(left == right); }

private:
    std::shared_ptr<const Detail::UserAccountRecord> record_;
};

} // namespace Veltrane::Core::Common::User
