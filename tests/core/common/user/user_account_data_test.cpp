/*
 * Checks the rules a user account keeps from creation to login: name normalisation, default
 * expiry, the digest tied to the user name, and the limits placed on administrators. Accounts come
 * either from the plain constructor, through a helper, or from CreateChecked, which refuses bad
 * input and reads the clock. Authentication and expiry are tested against a fixed instant where
 * the exact second matters. Failures are compared by message, with a fixed text standing for no
 * failure.
 */
#include "core/common/user/user_account_data.h"

#include "pal/cryptography/password_digest.h"
#include "support/failure_text.h"

#include <boost/optional/optional_io.hpp>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Veltrane::Core::Common::User::UserAccountData;
using Veltrane::Core::Types::Network::BandwidthBitsPerSecond;
using Veltrane::Core::Types::Network::UploadDownloadLimits;

// The last argument is the offset from UTC in minutes, so this is 10:20:30 UTC. A fixed instant
// lets the expiry tests hit the exact second without depending on the clock.
const Pal::Time::DateTimeOffset Now(2016, 5, 4, 10, 20, 30, 0);

// Builds an account that is neither read-only nor disabled and has no bandwidth limits; tests that
// need one of those call the constructor themselves.
UserAccountData Account(const std::string& name, const boost::optional<Pal::Time::DateTimeOffset>& expiry,
                        const std::string& hash, bool isAdministrator = false, const std::string& mountPoint = "")
{
    return UserAccountData(name, expiry, isAdministrator, false, false, UploadDownloadLimits(), mountPoint, hash);
}

TEST(UserAccountData, AMovedFromAccountKeepsItsRecord)
{
    UserAccountData source = Account("bob", Now, "$S$AB", false, "Media");
    const UserAccountData constructed = std::move(source);
    UserAccountData assigned;
    // The same source is moved from a second time, so the first move must have left the full
    // record behind for this one to find.
    assigned = std::move(source);
    const std::vector<const UserAccountData*> values = {&source, &constructed, &assigned};
    for (const UserAccountData* account : values) {
        EXPECT_EQ(account->GetUserName(), "bob");
        EXPECT_EQ(account->GetLockedToHomeMountPoint(), "Media");
        EXPECT_EQ(*account, Account("bob", Now, "$S$AB", false, "Media"));
    }
}

TEST(UserAccountData, CreateCheckedNormalisesTheName)
{
    // The clock is read on both sides of the call because the creation time itself can't be seen;
    // the expiry must fall between the two readings plus 30 days.
    const auto before = Pal::Time::DateTimeOffset::UtcNow();
    const auto account = UserAccountData::CreateChecked("  John Smith\t\r\n", "secret", false, "Media");
    const auto after = Pal::Time::DateTimeOffset::UtcNow();
    // Normalising drops the outer whitespace and the inner space and lowers the case. The digest
    // is computed over that result, not over the name as typed, so a login with the stored name
    // works.
    EXPECT_EQ(account.GetUserName(), "johnsmith");
    EXPECT_EQ(account.GetPasswordHash(), Pal::Cryptography::PasswordDigest("johnsmith", "secret", 2));
    EXPECT_EQ(account.GetPasswordHash().substr(0, 3), "$S$");
    EXPECT_TRUE(account.Authenticate("secret"));
    EXPECT_EQ(account.GetLockedToHomeMountPoint(), "Media");
    EXPECT_FALSE(account.IsAdministrator() || account.IsReadOnly() || account.IsDisabled());
    EXPECT_EQ(account.GetUploadDownloadLimits(), UploadDownloadLimits());
    // New accounts expire 30 days after creation.
    ASSERT_TRUE(account.GetAccountExpiry());
    EXPECT_LE(before.AddDays(30), *account.GetAccountExpiry());
    EXPECT_LE(*account.GetAccountExpiry(), after.AddDays(30));
}

TEST(UserAccountData, CreateCheckedRefusals)
{
    // A name of nothing but whitespace is trimmed to empty and refused, while an administrator is
    // refused for having a mount point at all.
    EXPECT_EQ(TestSupport::FailureOf([] { UserAccountData::CreateChecked(" \t\r\n ", "secret", false, ""); }),
              "Username string is empty after removing leading and trailing whitespace.");
    EXPECT_EQ(TestSupport::FailureOf([] { UserAccountData::CreateChecked("root", "secret", true, "Media"); }),
              "Cannot specify a mount point when the new user is an administrator.");
    const auto administrator = UserAccountData::CreateChecked("Root", "secret", true, "");
    EXPECT_TRUE(administrator.IsAdministrator());
    EXPECT_FALSE(administrator.GetAccountExpiry());
}

TEST(UserAccountData, AnAdministratorNeverExpiresAndIsNeverConfined)
{
    // The constructor accepts an expiry and a mount point for an administrator but drops both,
    // which is why the account equals one built without them.
    const auto administrator = Account("root", Now, "$S$00", true, "Media");
    EXPECT_FALSE(administrator.GetAccountExpiry());
    EXPECT_FALSE(administrator.IsExpired(Now.AddDays(1)));
    EXPECT_FALSE(administrator.IsLockedToHome());
    EXPECT_EQ(administrator.GetLockedToHomeMountPoint(), "");
    EXPECT_EQ(administrator, Account("root", boost::none, "$S$00", true, ""));

    const auto user = Account("bob", Now, "$S$00", false, "Media");
    EXPECT_TRUE(user.IsLockedToHome());
    EXPECT_EQ(user.GetLockedToHomeMountPoint(), "Media");
}

TEST(UserAccountData, ExpiredOnlyStrictlyAfterTheExpiry)
{
    // An account is still valid during its expiry second and expires one second later. Without an
    // expiry, even the largest date doesn't expire it.
    EXPECT_FALSE(Account("bob", Now, "h").IsExpired(Now));
    EXPECT_TRUE(Account("bob", Now, "h").IsExpired(Now.AddSeconds(1)));
    EXPECT_FALSE(Account("bob", boost::none, "h").IsExpired(Pal::Time::DateTimeOffset::MaxValue()));
    // Without an argument the check uses the current time, so these two use a date long past and
    // one a day ahead.
    EXPECT_TRUE(Account("bob", Pal::Time::DateTimeOffset(2000, 1, 1, 0), "h").IsExpired());
    EXPECT_FALSE(Account("bob", Pal::Time::DateTimeOffset::UtcNow().AddDays(1), "h").IsExpired());
}

TEST(UserAccountData, Authenticate)
{
    // Both digests cover the name bob and the password right; they differ in kind, and
    // authentication has to accept either.
    const std::string sha = UserAccountData::MakePasswordHash("bob", "right");
    const std::string md5 = Pal::Cryptography::PasswordDigest("bob", "right", 0);
    struct Case {
        const char* name;
        UserAccountData account;
        std::string password;
        std::string failure; // empty: succeeds
    };
    // The user name is part of the digest, so alice fails with the right password when she holds
    // the digest made for bob. A disabled account still authenticates, since this check looks only
    // at the digest and the expiry. An expiry equal to Now passes, and one second earlier fails.
    const std::vector<Case> cases = {
        {"sha-256", Account("bob", boost::none, sha), "right", ""},
        {"md5", Account("bob", boost::none, md5), "right", ""},
        {"expiry this second", Account("bob", Now, sha), "right", ""},
        {"disabled is the server's to refuse",
         UserAccountData("bob", boost::none, false, false, true, UploadDownloadLimits(), "", sha), "right", ""},
        {"wrong password", Account("bob", boost::none, sha), "wrong", "Invalid password for user 'bob'"},
        {"other user's digest", Account("alice", boost::none, sha), "right", "Invalid password for user 'alice'"},
        {"expired", Account("bob", Now.AddSeconds(-1), sha), "right", "User account 'bob' has expired"},
        {"no digest", Account("bob", boost::none, ""), "right",
         "Cannot authenticate a PAM authenticated user this way, the password hash is not available"},
    };
    for (const auto& c : cases) {
        // Refusal is an exception, not a false result, so the lambda also checks that a call that
        // returns gives true.
        const std::string result =
            TestSupport::FailureOf([&] { EXPECT_TRUE(c.account.Authenticate(c.password, Now)); });
        EXPECT_EQ(result, c.failure.empty() ? "<no failure>" : c.failure) << c.name;
    }
}

TEST(UserAccountData, AFailureNeverShowsTheStoredDigest)
{
    // The stored text isn't a valid digest, which forces a failure whose message could easily
    // quote it. The search must find no trace of it.
    const std::string digest = "not-a-digest-secret";
    const std::string failure = TestSupport::FailureOf([&] { Account("bob", boost::none, digest).Authenticate("x"); });
    EXPECT_NE(failure, "<no failure>");
    EXPECT_EQ(failure.find(digest), std::string::npos) << failure;
}

TEST(UserAccountData, Validate)
{
    struct Case {
        std::string name;
        std::string hash;
        bool valid;
        std::string messages;
    };
    const std::vector<Case> cases = {
        {"bob", "$S$00", true, ""},
        {"", "$S$00", false, "Invalid user name"},
        {"bob", "", false, "Missing or invalid password."},
        {"", "", false, "Invalid user name;Missing or invalid password."},
    };
    for (const auto& c : cases) {
        // Starts with old text to show that the check replaces the string, even with an empty one
        // on success. Two problems are joined by a semicolon, name first.
        std::string messages = "left over";
        EXPECT_EQ(Account(c.name, boost::none, c.hash).Validate(messages), c.valid) << c.name << "/" << c.hash;
        EXPECT_EQ(messages, c.messages);
    }
}

TEST(UserAccountData, EqualityComparesExpiriesAsInstants)
{
    // 12:20:30 at an offset of 120 minutes is 10:20:30 UTC, the same instant as Now, so the
    // accounts are equal though their local times differ.
    const Pal::Time::DateTimeOffset plusTwo(2016, 5, 4, 12, 20, 30, 120);
    EXPECT_EQ(Account("bob", Now, "h"), Account("bob", plusTwo, "h"));
    EXPECT_NE(Account("bob", Now, "h"), Account("bob", boost::none, "h"));
    // From here one field changes at a time, so a field left out of the comparison shows up. Names
    // and hashes are compared with case.
    EXPECT_NE(Account("bob", Now, "h"), Account("Bob", Now, "h"));
    EXPECT_NE(Account("bob", Now, "h"), Account("bob", Now, "H"));
    EXPECT_NE(Account("bob", Now, "h", false, "a"), Account("bob", Now, "h", false, "b"));
    const UploadDownloadLimits limits(BandwidthBitsPerSecond(2'000'000), boost::none);
    EXPECT_NE(Account("bob", Now, "h"), UserAccountData("bob", Now, false, false, false, limits, "", "h"));
    EXPECT_NE(Account("bob", Now, "h"),
              UserAccountData("bob", Now, false, true, false, UploadDownloadLimits(), "", "h"));
    EXPECT_EQ(UserAccountData(), Account("", boost::none, ""));
}

} // namespace
