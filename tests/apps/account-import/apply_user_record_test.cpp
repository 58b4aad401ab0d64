/*
 * Tests how one imported record is merged into a list of accounts: a new name is appended, a known
 * name is replaced at its position if something differs, and an equal account is left alone. The
 * return value tells whether the list changed. Record builds the imported side and Account builds
 * the stored account expected from it, so the tests compare complete accounts and not single
 * fields.
 */
#include "apps/account-import/apply_user_record.h"

#include "pal/cryptography/password_digest.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Veltrane::Applications::Rosterfeed;
using Veltrane::Core::Common::User::UserAccountData;
using Veltrane::Core::Types::Network::BandwidthBitsPerSecond;
using Veltrane::Core::Types::Network::UploadDownloadLimits;

const std::int64_t Expiry = 2000000000;

ExternalUserRecord Record(const std::string& name, const std::string& password = "pw")
{
    ExternalUserRecord record;
    record.lineNumber = 1;
    record.userName = name;
    record.expiry = Pal::Time::DateTimeOffset::FromUnixTime(Expiry);
    // This is the path from the imported line. An account stores a share name instead, such as
    // "Projects_alice" for "/Projects/alice", which is why the tests pass it separately.
    record.homeDirectory = "/Projects/" + name;
    record.passwordHash = Pal::Cryptography::PasswordDigest(name, password, 2);
    return record;
}

// The account that an unchanged line of the file describes.
UserAccountData Account(const ExternalUserRecord& record, const std::string& home)
{
    return UserAccountData(record.userName, record.expiry, record.isAdministrator, record.isReadOnly,
                           record.isDisabled, record.limits, home, record.passwordHash);
}

// Reduces the list to its names in order, so one comparison shows an account that was added, lost
// or moved.
std::vector<std::string> Names(const std::vector<UserAccountData>& accounts)
{
    std::vector<std::string> names;
    for (const auto& account : accounts)
        names.push_back(account.GetUserName());
    return names;
}

TEST(ApplyUserRecord, AppendsANewAccountWithItsHomeShare)
{
    std::vector<UserAccountData> accounts{Account(Record("admin"), "")};
    EXPECT_TRUE(ApplyUserRecord(Record("alice"), accounts, "Projects_alice"));
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[1], Account(Record("alice"), "Projects_alice"));
    // Neither the record nor the account's constructor is given a locked flag here; an account
    // with a home share is expected to report itself as locked.
    EXPECT_TRUE(accounts[1].IsLockedToHome());
}

TEST(ApplyUserRecord, ReplacesInPlaceOnlyWhatDiffers)
{
    struct Case {
        const char* what;
        ExternalUserRecord line;
        std::string home;
        bool changed;
    };
    ExternalUserRecord readOnly = Record("alice");
    readOnly.isReadOnly = true;
    ExternalUserRecord disabled = Record("alice");
    disabled.isDisabled = true;
    ExternalUserRecord limited = Record("alice");
    limited.limits = UploadDownloadLimits(BandwidthBitsPerSecond(5000), boost::none);
    ExternalUserRecord later = Record("alice");
    // One second is enough to count as a difference.
    later.expiry = Pal::Time::DateTimeOffset::FromUnixTime(Expiry + 1);
    ExternalUserRecord administrator = Record("alice");
    administrator.isAdministrator = true;
    const std::vector<Case> cases = {
        {"unchanged", Record("alice"), "Projects_alice", false},
        {"name in another case", Record("ALICE"), "Projects_alice", true},
        {"password", Record("alice", "new"), "Projects_alice", true},
        {"home share", Record("alice"), "Projects", true},
        {"read-only", readOnly, "Projects_alice", true},
        {"disabled", disabled, "Projects_alice", true},
        {"limits", limited, "Projects_alice", true},
        {"expiry", later, "Projects_alice", true},
        // Its expiry is dropped from the account, so it never matches.
        {"administrator", administrator, "", true},
    };
    for (const auto& c : cases) {
        // The list is rebuilt for each case, with the matching account in the middle, so that
        // appending the replacement or moving it to the front would show up in the names.
        std::vector<UserAccountData> accounts{Account(Record("admin"), ""), Account(Record("alice"), "Projects_alice"),
                                              Account(Record("bob"), "Projects_bob")};
        EXPECT_EQ(ApplyUserRecord(c.line, accounts, c.home), c.changed) << c.what;
        // The name comes from the line: "ALICE" finds "alice" regardless of case and then replaces
        // its spelling.
        EXPECT_EQ(Names(accounts), (std::vector<std::string>{"admin", c.line.userName, "bob"})) << c.what;
        EXPECT_EQ(accounts[1], Account(c.line, c.line.isAdministrator ? "" : c.home)) << c.what;
    }
}

TEST(ApplyUserRecord, TheLaterOfTwoLinesOfOneNameWins)
{
    std::vector<UserAccountData> accounts;
    EXPECT_TRUE(ApplyUserRecord(Record("alice"), accounts, "Projects_alice"));
    // "Alice" matches the stored "alice", so one account remains, with the spelling, password and
    // home share of the second line.
    EXPECT_TRUE(ApplyUserRecord(Record("Alice", "second"), accounts, "Projects_Alice"));
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0], Account(Record("Alice", "second"), "Projects_Alice"));
}

} // namespace
