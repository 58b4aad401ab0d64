// Logins against the stored accounts, connection IDs and the replacement of
// the accounts, one call at a time and from several threads at once.

#include "apps/server-host/host_user_management.h"

#include "core/common/user/user_account_xml.h"
#include "pal/text/string_utils.h"
#include "support/failure_text.h"
#include "support/temp_dir.h"
#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <atomic>
#include <thread>

namespace ServerHostTest {
namespace {

namespace Ids = Veltrane::Core::Types::Identifiers;
using namespace Veltrane::Applications::ServerHost;
using TestSupport::FailureOf;
using Veltrane::Core::Common::User::UserAccountData;
using Veltrane::Core::Types::Network::UploadDownloadLimits;

// The rights flag fixed at false between administrator and disabled is the one that the test of
// revoked connection IDs switches on its own. The password is not kept: only the hash made from
// name and password goes into the account.
UserAccountData Account(const std::string& name, const std::string& password, bool administrator = false,
                        bool disabled = false, const boost::optional<Pal::Time::DateTimeOffset>& expiry = boost::none)
{
    return UserAccountData(name, expiry, administrator, false, disabled, UploadDownloadLimits(), "",
                           UserAccountData::MakePasswordHash(name, password));
}

// The accounts every test starts with, in the file.
std::string WriteAccounts(const std::string& file)
{
    // Only admin and alice can log in. Ghost is disabled and old expired a day before the run,
    // though both have a valid password, so a refusal of either can only come from its state.
    Veltrane::Core::Common::User::WriteUserAccountDatasXml(
        {Account("admin", "admin-pw", true), Account("alice", "alice-pw"), Account("ghost", "ghost-pw", false, true),
         Account("old", "old-pw", false, false, Pal::Time::DateTimeOffset::UtcNow().AddDays(-1))},
        file);
    // Returning the path lets the fixture write the file in a member initialiser, before the
    // account store is built on it.
    return file;
}

// Runs the user management over real files in a temporary folder, starting from the four accounts
// above. The helpers fill in the arguments that most tests do not care about, and one client
// application ID serves a whole test, because connection IDs are bound to it.
class UserManagement : public testing::Test {
protected:
    bool LogIn(const std::string& user, const std::string& password, const std::string& address = "127.0.0.1:4000",
               boost::optional<Ids::ConnectionID>* issued = nullptr,
               const boost::optional<Ids::ClientApplicationID>& client = boost::none)
    {
        // Every call brings a new server application ID, so no result can depend on a repeated
        // one.
        UserAccountData account;
        boost::optional<Ids::ConnectionID> connectionID;
        const bool accepted = users_.AuthenticateUser(Ids::ServerApplicationID::NewID(), client ? client : client_,
                                                      user, password, UploadDownloadLimits(), account, connectionID,
                                                      address);
        if (accepted) {
            // The account comes back with its stored spelling, which may differ in case from the
            // name typed.
            EXPECT_TRUE(Pal::StringUtils::EqualsIgnoreCase(user, account.GetUserName()));
        }
        if (issued != nullptr)
            *issued = connectionID;
        return accepted;
    }

    // The address has another port than the one used when the ID is issued, so an ID must not be
    // tied to the port.
    bool LogInByConnectionID(const std::string& user, const Ids::ConnectionID& id,
                             const boost::optional<Ids::ClientApplicationID>& client = boost::none)
    {
        UserAccountData account;
        return users_.AuthenticateUserByConnectionID(Ids::ServerApplicationID::NewID(), client ? *client : client_,
                                                     user, id, account, "127.0.0.1:4001");
    }

    Ids::ConnectionID Issue(const std::string& user, const std::string& password)
    {
        boost::optional<Ids::ConnectionID> id;
        EXPECT_TRUE(LogIn(user, password, "127.0.0.1:4000", &id));
        EXPECT_TRUE(id);
        // If no ID was issued, the expectation above has already failed the test; value_or then
        // avoids reading an empty optional and lets the test go on to its end.
        return id.value_or(Ids::ConnectionID());
    }

    // Copies the current accounts with one of them exchanged, matched without regard to case. If
    // no account has that name, the list comes back unchanged, so this cannot add one.
    std::vector<UserAccountData> AccountsWith(const UserAccountData& changed)
    {
        std::vector<UserAccountData> accounts;
        for (const UserAccountData& account : users_.GetUserAccountData())
            accounts.push_back(Pal::StringUtils::EqualsIgnoreCase(account.GetUserName(), changed.GetUserName())
                                   ? changed
                                   : account);
        return accounts;
    }

    // The order matters: the accounts file is written while accountsFile_ is initialised, the
    // stores are built on the file paths, and users_ works on both stores.
    TestSupport::TempDir root_;
    const std::string accountsFile_ = WriteAccounts(root_ / "users.xml");
    const std::string connectionsFile_ = root_ / "connections";
    AccountStore accounts_{accountsFile_};
    ConnectionIdStore connections_{connectionsFile_};
    HostUserManagement users_{accounts_, connections_};
    const Ids::ClientApplicationID client_ = Ids::ClientApplicationID::NewID();
};

TEST_F(UserManagement, AcceptsTheRightPasswordOfAnEnabledAccountOnly)
{
    EXPECT_TRUE(LogIn("alice", "alice-pw"));
    EXPECT_TRUE(LogIn("Alice", "alice-pw")) << "names are found without regard to case";
    EXPECT_FALSE(LogIn("alice", "Alice-pw"));
    EXPECT_FALSE(LogIn("alice", ""));
    EXPECT_FALSE(LogIn("nobody", "alice-pw"));
    EXPECT_FALSE(LogIn("ghost", "ghost-pw")) << "disabled";
    EXPECT_FALSE(LogIn("old", "old-pw")) << "expired";
    EXPECT_EQ("alice", users_.GetUserAccountDataByName("ALICE").GetUserName());
    // An unknown name gives an empty account and not a failure, so callers have to look at the
    // name that comes back.
    EXPECT_EQ("", users_.GetUserAccountDataByName("nobody").GetUserName());
    EXPECT_FALSE(users_.GetFileOwner("alice"));
}

TEST_F(UserManagement, BacksOffAfterRepeatedFailuresOfOneUserFromOneHost)
{
    // The port changes with each try, from 5000 to 5002, so the failures add up only if they are
    // counted by host without the port.
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_FALSE(LogIn("alice", "guess", "10.0.0.9:" + std::to_string(5000 + attempt)));
    EXPECT_FALSE(LogIn("alice", "alice-pw", "10.0.0.9:6000")) << "the right password waits too";
    EXPECT_TRUE(LogIn("alice", "alice-pw", "10.0.0.8:6000")) << "another host";
    // Three failures slow this one user from this host and not the whole host. The flood test
    // below shows the address itself being slowed after many more.
    EXPECT_TRUE(LogIn("admin", "admin-pw", "10.0.0.9:6000")) << "another user";
}

// A NUL byte would end the name for a comparison of C strings, and every
// name with another suffix would get a back-off of its own.
TEST_F(UserManagement, RefusesANameWithANulOrAControlByteBeforeAnyLookup)
{
    // A valid ID is needed here: it makes the name the only possible reason for the refusals in
    // the loop.
    const Ids::ConnectionID id = Issue("alice", "alice-pw");
    // The first two names need their lengths, 10 and 6 with the NUL counted. Without them the
    // strings would end at the NUL and become plain "alice", which is accepted.
    const std::string names[] = {std::string("alice\0junk", 10), std::string("alice\0", 6), "alice\n", "\x1B[2Jalice",
                                 "ali\tce", "alice\x7F"};
    for (const std::string& name : names) {
        EXPECT_FALSE(LogIn(name, "alice-pw")) << Pal::StringUtils::ReplaceAll(name, std::string(1, '\0'), "NUL");
        EXPECT_FALSE(LogInByConnectionID(name, id)) << Pal::StringUtils::ReplaceAll(name, std::string(1, '\0'), "NUL");
        EXPECT_EQ("", users_.GetUserAccountDataByName(name).GetUserName());
    }
    // Each suffix is no fresh name to guess under: the refusals count as
    // failures of the address.
    for (int suffix = 0; suffix < 10; ++suffix)
        EXPECT_FALSE(LogIn("alice" + std::string(1, '\0') + std::to_string(suffix), "guess", "10.0.0.7:1"));
    // The password is right and this exact name has not failed from the address before, so only
    // the ten refusals counted against the address can turn it away.
    EXPECT_FALSE(LogIn("alice", "alice-pw", "10.0.0.7:2"));
    EXPECT_TRUE(LogIn("alice", "alice-pw", "10.0.0.8:2"));
}

// One failed login of the user, then name after name from the same
// address: the address is slowed, and the user's back-off is not lost.
TEST_F(UserManagement, AFloodOfNamesFromOneAddressKeepsTheBackOffOfTheUserItFloodsPast)
{
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_FALSE(LogIn("alice", "guess", "10.0.0.9:5000"));
    // All 10100 names differ, so none of them gathers failures of its own. What adds up is the
    // count of the address, and alice's earlier entry must not be pushed out by so many newer
    // ones.
    for (int user = 0; user < 10100; ++user)
        EXPECT_FALSE(LogIn("user" + std::to_string(user), "guess", "10.0.0.9:5001"));
    EXPECT_FALSE(LogIn("alice", "alice-pw", "10.0.0.9:5002")) << "the user's next guesses are still slowed";
    // Admin has not failed once here, so this refusal comes from the address alone. After only
    // three failures from a host, in the test above, admin still got in.
    EXPECT_FALSE(LogIn("admin", "admin-pw", "10.0.0.9:5003")) << "so are the address's";
    EXPECT_TRUE(LogIn("alice", "alice-pw", "10.0.0.8:5000")) << "another address";
}

// A trace line of a refusal names the user as the peer sent it: escaped,
// so that it stays one line, and cut.
TEST_F(UserManagement, TracesARefusedNameEscapedAndCut)
{
    TestSupport::TraceCapture trace(Pal::Diagnostics::TraceLevel::Info);
    // Written out raw, the newline and the tabs would make the second half look like a trace line
    // of its own, and the escape sequence would act on a terminal.
    const std::string forged = "eve'\n2030-01-01T00:00:00+00:00\t3\tforged\x1B[2J";
    EXPECT_FALSE(LogInByConnectionID(forged, Ids::ConnectionID::NewID()));
    // This name holds a real backslash followed by x0A, not a newline. It has to come out with the
    // backslash doubled, or it would look the same as an escaped newline.
    EXPECT_FALSE(LogInByConnectionID("mallory\\x0A", Ids::ConnectionID::NewID()));
    const std::string longName(5000, 'l');
    // Three failures bring on the back-off, as tested above, so the fourth guess produces the line
    // about it, with the over-long name in it.
    for (int attempt = 0; attempt < 4; ++attempt)
        LogIn(longName, "guess", "10.0.0.6:1");
    EXPECT_FALSE(LogIn(forged, "guess"));

    const auto lines = trace.Lines();
    const auto traced = [&lines](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.second == text; });
    };
    EXPECT_TRUE(
        traced("Login of 'eve'\\x0A2030-01-01T00:00:00+00:00\\x093\\x09forged\\x1B[2J' by connection ID refused"));
    EXPECT_TRUE(traced("Login of 'mallory\\\\x0A' by connection ID refused")) << "a backslash of the peer's own";
    // Stops just before the number of milliseconds, which differs from run to run; the fixed text
    // behind that number is checked on its own. The name is cut to its first 256 bytes, and its
    // full length of 5000 is stated.
    const std::string backOff =
        "Login of '" + std::string(256, 'l') + "... (cut from 5000 bytes)' from 10.0.0.6 refused for another ";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
        return line.second.rfind(backOff, 0) == 0 &&
               Pal::StringUtils::EndsWith(line.second, " ms after repeated failures");
    }));
    for (const auto& line : lines) {
        // The cast is needed where char is signed: a byte of 0x80 or more would be negative there
        // and would count as a control byte.
        EXPECT_TRUE(std::none_of(line.second.begin(), line.second.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
            << line.second.substr(0, 100);
        // Bounds every captured line, so a peer cannot make the trace grow with the length of the
        // names it sends.
        EXPECT_LE(line.second.size(), 1024u);
    }
}

TEST_F(UserManagement, IssuesAConnectionIdForTheUserAndClientApplicationOnly)
{
    const Ids::ConnectionID id = Issue("alice", "alice-pw");
    EXPECT_TRUE(LogInByConnectionID("alice", id));
    EXPECT_TRUE(LogInByConnectionID("ALICE", id));
    EXPECT_FALSE(LogInByConnectionID("admin", id)) << "another user";
    EXPECT_FALSE(LogInByConnectionID("alice", id, Ids::ClientApplicationID::NewID())) << "another client";
    EXPECT_FALSE(LogInByConnectionID("alice", Ids::ConnectionID::NewID())) << "never issued";

    // A new password login of the same client replaces its ID.
    const Ids::ConnectionID next = Issue("alice", "alice-pw");
    // Each client application holds one ID for the user at a time, so a new login with the
    // password ends the older ID.
    EXPECT_FALSE(LogInByConnectionID("alice", id));
    EXPECT_TRUE(LogInByConnectionID("alice", next));

    boost::optional<Ids::ConnectionID> none;
    // The empty application ID is passed on as it is, because the optional holding it is set;
    // boost::none would have brought in client_ instead. The login itself still succeeds.
    EXPECT_TRUE(LogIn("alice", "alice-pw", "127.0.0.1:4000", &none, Ids::ClientApplicationID()));
    EXPECT_FALSE(none) << "a client without an application ID gets none";
}

TEST_F(UserManagement, KeepsOnlyTheDigestOfEachConnectionIdForTheOwner)
{
    const Ids::ConnectionID id = Issue("alice", "alice-pw");
    const std::string stored = TestSupport::ReadFile(connectionsFile_);
    // The file must not hold the ID itself, since the ID alone logs its user in. The next check
    // looks for the digest followed by the client's ID, the form in which an entry is kept.
    EXPECT_EQ(std::string::npos, stored.find(id.ToString()));
    EXPECT_NE(std::string::npos, stored.find(ConnectionIdStore::Digest(id) + " " + client_.ToString() + " "));
    EXPECT_EQ(boost::filesystem::owner_read | boost::filesystem::owner_write,
              boost::filesystem::status(connectionsFile_).permissions());

    // A server started again reads it back.
    AccountStore accounts(accountsFile_);
    // Builds a second set of stores on the same files. It has seen no login, so it can know the ID
    // only from what was written to disk.
    ConnectionIdStore connections(connectionsFile_);
    HostUserManagement again(accounts, connections);
    UserAccountData account;
    EXPECT_TRUE(again.AuthenticateUserByConnectionID(Ids::ServerApplicationID::NewID(), client_, "alice", id, account,
                                                     "127.0.0.1:1"));
}

TEST_F(UserManagement, RevokesConnectionIdsWhenTheAccountGoesIsDisabledOrGetsAnotherPassword)
{
    struct Case {
        const char* change;
        // A function and not a finished list, because AccountsWith reads the accounts in force
        // when it is called. Built together with the table, the list would come from the accounts
        // before the reset at the top of the loop.
        std::function<std::vector<UserAccountData>()> accounts;
        bool stillValid;
    };
    const Case cases[] = {
        {"another user changed", [&] { return AccountsWith(Account("admin", "new-admin-pw", true)); }, true},
        {"rights changed", [&] {
             // The password stays and one right is switched on, so the ID must go on working: a
             // change of the account as such does not revoke it.
             return AccountsWith(UserAccountData("alice", boost::none, false, true, false, UploadDownloadLimits(), "",
                                                 UserAccountData::MakePasswordHash("alice", "alice-pw")));
         }, true},
        {"password changed", [&] { return AccountsWith(Account("alice", "other-pw")); }, false},
        {"disabled", [&] { return AccountsWith(Account("alice", "alice-pw", false, true)); }, false},
        {"removed", [&] { return std::vector<UserAccountData>{Account("admin", "admin-pw", true)}; }, false},
    };
    for (const Case& test : cases) {
        // Brings every case to the same two accounts, so a change made by the case before has no
        // effect.
        users_.SetUserAccountData({Account("admin", "admin-pw", true), Account("alice", "alice-pw")}, true);
        const Ids::ConnectionID id = Issue("alice", "alice-pw");
        users_.SetUserAccountData(test.accounts(), true);
        EXPECT_EQ(test.stillValid, LogInByConnectionID("alice", id)) << test.change;
        // Putting the old accounts back must not revive an ID. Revocation therefore has to drop
        // the stored entry; comparing the account with its earlier state at each login would
        // accept the ID again here.
        users_.SetUserAccountData({Account("admin", "admin-pw", true), Account("alice", "alice-pw")}, true);
        EXPECT_EQ(test.stillValid, LogInByConnectionID("alice", id)) << test.change << ", and back";
    }
}

TEST_F(UserManagement, ReplacesOrMergesTheAccountsAndStoresThem)
{
    const std::int32_t before = users_.GetUserAccountDataVersion();
    // With false the list is merged into the four accounts already there: ALICE takes the place of
    // alice, whatever the case, and bob is new, which makes five. An accepted change moves the
    // version on by one.
    EXPECT_EQ(before + 1, users_.SetUserAccountData({Account("ALICE", "new-pw"), Account("bob", "bob-pw")}, false));
    EXPECT_EQ(5u, users_.GetUserAccountData().size());
    EXPECT_TRUE(LogIn("alice", "new-pw"));
    EXPECT_TRUE(LogIn("bob", "bob-pw"));
    EXPECT_EQ(5u, Veltrane::Core::Common::User::ReadUserAccountDatasXml(accountsFile_).size());

    // With true the list replaces everything, so the accounts it does not name are gone, and their
    // logins with them.
    users_.SetUserAccountData({Account("admin", "admin-pw", true)}, true);
    EXPECT_EQ(1u, users_.GetUserAccountData().size());
    EXPECT_FALSE(LogIn("bob", "bob-pw"));
}

TEST_F(UserManagement, RefusesAccountsThatWouldBreakTheServerAndKeepsTheOldOnes)
{
    const std::string stored = TestSupport::ReadFile(accountsFile_);
    struct Case {
        std::vector<UserAccountData> accounts;
        const char* failure;
    };
    // The first three lists lack an enabled administrator: none at all, a disabled one, and an
    // empty list. Each of the others has a valid admin, so its second account is the only possible
    // reason for the refusal.
    const Case cases[] = {
        {{Account("alice", "alice-pw")}, "The accounts must keep an enabled administrator"},
        {{Account("admin", "admin-pw", true, true)}, "The accounts must keep an enabled administrator"},
        {{}, "The accounts must keep an enabled administrator"},
        {{Account("admin", "admin-pw", true), UserAccountData("", boost::none, false, false, false,
                                                              UploadDownloadLimits(), "",
                                                              UserAccountData::MakePasswordHash("x", "x"))},
         "Invalid account '': Invalid user name"},
        {{Account("admin", "admin-pw", true), UserAccountData("bob", boost::none, false, false, false,
                                                              UploadDownloadLimits(), "", "")},
         "Invalid account 'bob': Missing or invalid password."},
        {{Account("admin", "admin-pw", true), UserAccountData("bob", boost::none, false, false, false,
                                                              UploadDownloadLimits(), "", "$S$1234")},
         "Invalid account 'bob': the password digest has not the stored form"},
        {{Account("admin", "admin-pw", true), Account("Admin", "x")}, "Account name given twice: Admin"},
        // Refused at every login, so no one could use it.
        {{Account("admin", "admin-pw", true), Account("pa\tul", "x")},
         "Invalid account 'pa\\x09ul': a user name may not hold a control byte"},
        {{Account("admin", "admin-pw", true), Account(std::string("alice\0", 6), "x")},
         "Invalid account 'alice\\x00': a user name may not hold a control byte"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(test.failure, FailureOf([&] { users_.SetUserAccountData(test.accounts, true); }));
        // A refusal leaves both copies alone: the file is the same byte for byte, and the login
        // below shows that the accounts in memory still hold.
        EXPECT_EQ(stored, TestSupport::ReadFile(accountsFile_));
        EXPECT_TRUE(LogIn("alice", "alice-pw"));
    }
    // In a merge the rule applies to the result, not to the list given: admin is the only
    // administrator, so merging it in without the right would leave none.
    EXPECT_EQ("The accounts must keep an enabled administrator",
              FailureOf([&] { users_.SetUserAccountData({Account("admin", "admin-pw", false)}, false); }));
}

// Stored before names were checked, such an account no one can use blocks
// no later replacement: it stays until a list leaves it out.
TEST_F(UserManagement, KeepsAStoredAccountWhoseNameNoOneCanLogInWith)
{
    // Writes the file with the XML function directly, which takes the name with the tab that
    // SetUserAccountData would refuse.
    const std::string file = root_ / "old-users.xml";
    Veltrane::Core::Common::User::WriteUserAccountDatasXml(
        {Account("admin", "admin-pw", true), Account("pa\tul", "paul-pw")}, file);
    AccountStore accounts(file);
    ConnectionIdStore connections(root_ / "old-connections");
    HostUserManagement users(accounts, connections);

    // The list read back contains the odd account unchanged, as a client that edits the accounts
    // would send it. Its name must not be judged again, or bob could not be added.
    std::vector<UserAccountData> list = users.GetUserAccountData();
    list.push_back(Account("bob", "bob-pw"));
    users.SetUserAccountData(list, true);
    EXPECT_EQ(3u, users.GetUserAccountData().size());
    // A merge that does not mention the odd account keeps it too, which makes four.
    users.SetUserAccountData({Account("carol", "carol-pw")}, false);
    EXPECT_EQ(4u, users.GetUserAccountData().size());
    EXPECT_EQ("Invalid account 'pa\\x09ul': a user name may not hold a control byte",
              FailureOf([&] { users.SetUserAccountData({Account("pa\tul", "new-pw")}, false); }))
        << "a changed account is checked";
    users.SetUserAccountData({Account("admin", "admin-pw", true)}, true);
    EXPECT_EQ(1u, users.GetUserAccountData().size());
}

TEST_F(UserManagement, TakesLoginsAndReplacementsFromManyThreadsAtOnce)
{
    // Issued before the threads start, because they all log in with this one ID and a further
    // password login by client_ would replace it.
    const Ids::ConnectionID aliceID = Issue("alice", "alice-pw");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int user = 0; user < 4; ++user) {
        // user is captured by value, since the loop changes and ends it while the threads are
        // running.
        threads.emplace_back([&, user] {
            for (int round = 0; round < 25; ++round) {
                // Alternates between the two kinds of login, with odd and even threads in opposite
                // step, so both kinds can meet each other and the replacements below.
                const bool byPassword = (user + round) % 2 == 0;
                // Password logins of other clients, which leave the ID of client_ alone.
                const bool accepted = byPassword ? LogIn("alice", "alice-pw", "10.1.0." + std::to_string(user) + ":1",
                                                         nullptr, Ids::ClientApplicationID::NewID())
                                                 : LogInByConnectionID("alice", aliceID);
                if (!accepted)
                    ++wrong;
                // Ends in a back-off of its own address only.
                LogIn("admin", "wrong", "10.2.0." + std::to_string(user) + ":1");
                if (users_.GetUserAccountDataByName("alice").GetUserName() != "alice")
                    ++wrong;
            }
        });
    }
    threads.emplace_back([&] {
        for (int round = 0; round < 25; ++round) {
            // Admin and alice are in every list with the same passwords, so alice's logins and her
            // ID must succeed at any moment, whichever list is in force. Visitors come and go only
            // to make the lists differ.
            std::vector<UserAccountData> accounts{Account("admin", "admin-pw", true), Account("alice", "alice-pw")};
            if (round % 2 == 1)
                accounts.push_back(Account("visitor" + std::to_string(round), "v"));
            users_.SetUserAccountData(accounts, true);
            users_.GetUserAccountData();
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, wrong.load());
    // The last round is number 24, an even one, so the final list has no visitor and only admin
    // and alice remain.
    EXPECT_EQ(2u, users_.GetUserAccountData().size());
}

} // namespace
} // namespace ServerHostTest
