/*
 * Keeps an account's fields in a heap record that is filled once and from then on reached only
 * through a pointer to const. CreateChecked turns typed input into a normalized name, a digest and
 * an expiry, then passes them to the main constructor, which applies the administrator rules.
 * Authenticate later checks a password against the stored name and digest. Getters dereference the
 * record without a null test, because each constructor sets it.
 */
#include "core/common/user/user_account_data.h"

#include "pal/cryptography/password_digest.h"
#include "pal/diagnostics/exception.h"
#include "pal/text/string_utils.h"

#include <utility>
#include <vector>

namespace Veltrane::Core::Common::User {

namespace Detail {

// Defined here so that the header needs only a forward declaration. The initial values are also
// what a default-constructed account reports. A new field must be added to operator== as well.
struct UserAccountRecord {
    std::string userName;
    boost::optional<Pal::Time::DateTimeOffset> accountExpiry;
    bool isAdministrator = false;
    bool isReadOnly = false;
    bool isDisabled = false;
    Types::Network::UploadDownloadLimits limits;
    std::string passwordHash;
    std::string lockedToHomeMountPoint;
};

} // namespace Detail

namespace {

// The "$S$" form.
constexpr int Sha256Digest = 2;
constexpr int NewAccountLifetimeDays = 30;

// Default-constructed accounts share this one record, so they cost no allocation after the first.
// The language makes the first initialization of a local static thread-safe.
const std::shared_ptr<const Detail::UserAccountRecord>& DefaultRecord()
{
    static const auto record = std::make_shared<const Detail::UserAccountRecord>();
    return record;
}

} // namespace

UserAccountData::UserAccountData()
    : record_(DefaultRecord())
{
}

// Stores the name and digest as given: normalizing and hashing are done by CreateChecked, and
// empty values are reported by Validate.
UserAccountData::UserAccountData(std::string userName,
                                 const boost::optional<Pal::Time::DateTimeOffset>& accountExpiry,
                                 bool isAdministrator, bool isReadOnly, bool isDisabled,
                                 const Types::Network::UploadDownloadLimits& limits,
                                 std::string lockedToHomeMountPoint, std::string passwordHash)
{
    auto record = std::make_shared<Detail::UserAccountRecord>();
    record->userName = std::move(userName);
    // When skipped, the expiry stays unset and the mount point empty, which is what makes
    // IsExpired and IsLockedToHome return false for administrators.
    if (!isAdministrator) {
        record->accountExpiry = accountExpiry;
        record->lockedToHomeMountPoint = std::move(lockedToHomeMountPoint);
    }
    record->isAdministrator = isAdministrator;
    record->isReadOnly = isReadOnly;
    record->isDisabled = isDisabled;
    record->limits = limits;
    record->passwordHash = std::move(passwordHash);
    // From here on the record is const; the fields can be filled only before this assignment.
    record_ = std::move(record);
}

UserAccountData UserAccountData::CreateChecked(const std::string& userName, const std::string& password,
                                               bool isAdministrator, const std::string& lockedToHomeMountPoint)
{
    // " Ann Lee " becomes "annlee".
    std::string name = Pal::StringUtils::RemoveWhitespace(Pal::StringUtils::ToLower(userName));
    if (name.empty())
        Pal::ThrowRuntimeException("Username string is empty after removing leading and trailing whitespace.");
    // The constructor would drop the mount point silently, so the conflict has to be reported
    // here.
    if (isAdministrator && !lockedToHomeMountPoint.empty())
        Pal::ThrowRuntimeException("Cannot specify a mount point when the new user is an administrator.");
    // Uses the normalized name, since Authenticate verifies with the stored one, and must run
    // before the name is moved away below.
    std::string hash = MakePasswordHash(name, password);
    const auto expiry = Pal::Time::DateTimeOffset::Now().AddDays(NewAccountLifetimeDays);
    return UserAccountData(std::move(name), expiry, isAdministrator, false, false,
                           Types::Network::UploadDownloadLimits(), lockedToHomeMountPoint, std::move(hash));
}

// The name goes into the digest, so an account stored under another name needs a new digest made
// from the password.
std::string UserAccountData::MakePasswordHash(const std::string& userName, const std::string& password)
{
    return Pal::Cryptography::PasswordDigest(userName, password, Sha256Digest);
}

const std::string& UserAccountData::GetUserName() const { return record_->userName; }

const boost::optional<Pal::Time::DateTimeOffset>& UserAccountData::GetAccountExpiry() const
{
    return record_->accountExpiry;
}

bool UserAccountData::IsAdministrator() const { return record_->isAdministrator; }
bool UserAccountData::IsReadOnly() const { return record_->isReadOnly; }
bool UserAccountData::IsDisabled() const { return record_->isDisabled; }

const Types::Network::UploadDownloadLimits& UserAccountData::GetUploadDownloadLimits() const
{
    return record_->limits;
}

const std::string& UserAccountData::GetPasswordHash() const { return record_->passwordHash; }
const std::string& UserAccountData::GetLockedToHomeMountPoint() const { return record_->lockedToHomeMountPoint; }
bool UserAccountData::IsLockedToHome() const { return !record_->lockedToHomeMountPoint.empty(); }

bool UserAccountData::IsExpired() const { return IsExpired(Pal::Time::DateTimeOffset::UtcNow()); }

// Without an expiry this is false, and an account whose expiry equals now is still valid.
bool UserAccountData::IsExpired(const Pal::Time::DateTimeOffset& now) const
{
    return record_->accountExpiry && *record_->accountExpiry < now;
}

// Overwrites messages, leaving it empty on success. A default-constructed account yields "Invalid
// user name;Missing or invalid password.". Expiry and the disabled flag play no part.
bool UserAccountData::Validate(std::string& messages) const
{
    std::vector<std::string> found;
    if (record_->userName.empty())
        found.emplace_back("Invalid user name");
    if (record_->passwordHash.empty())
        found.emplace_back("Missing or invalid password.");
    messages = Pal::StringUtils::Join(found, ";");
    return found.empty();
}

bool UserAccountData::Authenticate(const std::string& password) const
{
    return Authenticate(password, Pal::Time::DateTimeOffset::UtcNow());
}

// Returns true or throws, never false, so callers must handle the exception as the refusal. The
// order decides which failure is reported: a missing digest first, then expiry, then the password,
// so an expired account is reported as expired whatever password was given.
bool UserAccountData::Authenticate(const std::string& password, const Pal::Time::DateTimeOffset& now) const
{
    if (record_->passwordHash.empty())
        Pal::ThrowRuntimeException("Cannot authenticate a PAM authenticated user this way, the password hash is not available");
    if (IsExpired(now))
        Pal::ThrowRuntimeException("User account '" + record_->userName + "' has expired");
    if (!Pal::Cryptography::VerifyPasswordDigest(record_->userName, password, record_->passwordHash))
        Pal::ThrowRuntimeException("Invalid password for user '" + record_->userName + "'");
    return true;
}

bool operator==(const UserAccountData& left, const UserAccountData& right)
{
    // Copies of one account, and default-constructed accounts, share a record and need no
    // comparison by field. Separately built accounts are equal when all fields match.
    if (left.record_ == right.record_)
        return true;
    const auto& a = *left.record_;
    const auto& b = *right.record_;
    return a.userName == b.userName && a.accountExpiry == b.accountExpiry && a.isAdministrator == b.isAdministrator &&
           a.isReadOnly == b.isReadOnly && a.isDisabled == b.isDisabled && a.limits == b.limits &&
           a.passwordHash == b.passwordHash && a.lockedToHomeMountPoint == b.lockedToHomeMountPoint;
}

} // namespace Veltrane::Core::Common::User
