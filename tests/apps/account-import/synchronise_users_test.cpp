// The import run against the server core in this process, on the test host
// (support/test_server_host.h): what the run sends, and when it sends
// nothing.

#include "account_line.h"
#include "apps/account-import/recent_import_guard.h"
#include "apps/account-import/synchronise_users.h"
#include "apps/common/application_data_paths.h"
#include "core/client/remote_client.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "pal/time/date_time_offset.h"
#include "support/private_network.h"
#include "support/temp_dir.h"
#include "support/test_server_host.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Veltrane::Applications::Rosterfeed;
using Veltrane::Applications::Common::GetUserApplicationDataFolder;
using Veltrane::Core::Common::User::UserAccountData;
using Veltrane::Core::Types::Configuration::ClientType;
using Veltrane::Core::Types::Identifiers::ClientApplicationID;
using Veltrane::Core::Types::IO::ChannelType;

// The message of any failure, or "<no failure>".
template <typename Action>
std::string AnyFailureOf(Action&& action)
{
    // Turns success and failure into text, so that a test can compare the exact message.
    // Exceptions not derived from std::exception are let through and fail the test.
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no failure>";
}

// The test host, logging in the accounts that an import made by their
// password digests too, and keeping the last account list it was sent.
class ImportHost : public TestSupport::TestServerHost {
public:
    // The base host is asked first. Only when it refuses is the account looked up among the stored
    // ones and checked against its password hash, which lets users added by an import log in over
    // a real connection.
    bool AuthenticateUser(const Veltrane::Core::Types::Identifiers::ServerApplicationID& serverApplicationID,
                          const boost::optional<ClientApplicationID>& clientApplicationID, const std::string& userName,
                          const std::string& password,
                          const Veltrane::Core::Types::Network::UploadDownloadLimits& serverMaxima,
                          UserAccountData& account,
                          boost::optional<Veltrane::Core::Types::Identifiers::ConnectionID>& connectionID,
                          const std::string& remoteAddress) override
    {
        if (TestServerHost::AuthenticateUser(serverApplicationID, clientApplicationID, userName, password,
                                             serverMaxima, account, connectionID, remoteAddress))
            return true;
        const UserAccountData stored = GetUserAccountDataByName(userName);
        // An unknown user comes back as an account with an empty name, so that is tested here and
        // not an error. Accounts without a hash and disabled ones are refused before any password
        // is compared.
        if (stored.GetUserName().empty() || stored.GetPasswordHash().empty() || stored.IsDisabled())
            return false;
        try {
            if (!stored.Authenticate(password))
                return false;
        } catch (const std::exception&) {
            // A stored hash that cannot be checked counts as a refused login and does not raise an
            // error into the server.
            return false;
        }
        // The caller receives the stored record, so the session has the home, rights and limits
        // that the import gave the account.
        account = stored;
        return true;
    }

    // The list is copied before the call goes on to the base, and each call replaces the copy of
    // the one before. The inner block gives the mutex back first, so it is not held while the base
    // host works.
    std::int32_t SetUserAccountData(const std::vector<UserAccountData>& accounts, bool replaceAll) override
    {
        {
            std::lock_guard<std::mutex> lock(sentMutex_);
            sent_ = accounts;
        }
        return TestServerHost::SetUserAccountData(accounts, replaceAll);
    }

    std::vector<std::string> SentNames() const
    {
        // The test may ask while the server in the same process is still handling requests, so
        // reading takes the same mutex as writing. Names keep the order in which they were sent.
        std::lock_guard<std::mutex> lock(sentMutex_);
        std::vector<std::string> names;
        for (const auto& account : sent_)
            names.push_back(account.GetUserName());
        return names;
    }

private:
    mutable std::mutex sentMutex_;
    std::vector<UserAccountData> sent_; // guarded by sentMutex_
};

using AccountImportTest::Line;
// The first flag marks an administrator and the fourth, which is false here, would disable the
// account. A replacing import needs at least one such line.
const std::string AdministratorLine = "admin,4102444800,true,,,false,,,,admin-secret\n";

// Calls the import function directly while a server runs in the same process on a host that logs
// its calls. The tests can so check what was sent, and also that nothing was sent.
class ImportRun : public testing::Test {
protected:
    std::string WriteAccounts(const std::string& text)
    {
        const std::string path = files_ / "accounts.csv";
        TestSupport::WriteFile(path, text);
        return path;
    }
    std::string Import(const std::string& text, bool replace = false,
                       const TestSupport::TestUser& user = TestSupport::Administrator)
    {
        const std::string path = WriteAccounts(text);
        // The return value of SynchroniseUsers is dropped, so "<no failure>" covers a skipped run
        // as well as one that was carried out. Tests that need to tell them apart look at the
        // logged calls or call the function themselves.
        return AnyFailureOf([&] { SynchroniseUsers(user.name, user.password, path, replace); });
    }
    std::string GuardFile() const { return GetUserApplicationDataFolder(false) + "/rosterfeed.temp"; }
    // What the guard keeps of a plain import by the administrator.
    static std::string Fingerprint(const std::string& accounts)
    {
        return Veltrane::Applications::Rosterfeed::ImportFingerprint(
            {accounts, TestSupport::Administrator.name, "localhost", false});
    }
    std::size_t Sent() const
    {
        // Both kinds of change are added up, so zero means that neither accounts nor shares were
        // sent. Reading from the server does not count.
        return host_.CountCalls("SetUserAccountData") + host_.CountCalls("SetMountPointInformation");
    }
    std::vector<std::string> ShareNames()
    {
        std::vector<std::string> names;
        for (const auto& share : host_.GetMountPointInformation())
            names.push_back(share.GetDisplayName());
        return names;
    }
    UserAccountData Account(const std::string& name) { return host_.GetUserAccountDataByName(name); }
    std::unique_ptr<Veltrane::Core::Client::RemoteClient> LogIn(const std::string& name, const std::string& password)
    {
        auto client = std::make_unique<Veltrane::Core::Client::RemoteClient>(
            ClientApplicationID::NewID(), false, ChannelType::Tcp, boost::none, boost::none, 60);
        client->Open("127.0.0.1", name, password, boost::none, ClientType::TransferClient);
        return client;
    }

    // First: before any socket or thread of the test exists.
    const bool privateNetwork_ = TestSupport::EnterPrivateNetwork();
    // The running server holds on to this host, so the host is declared first and destroyed last.
    ImportHost host_;
    // Held by pointer so that a test can stop the server early by resetting it, while the host and
    // its records stay.
    std::unique_ptr<TestSupport::RunningTestServer> server_ = std::make_unique<TestSupport::RunningTestServer>(host_);
    TestSupport::TempDir files_;
};

TEST_F(ImportRun, AddsTheAccountsAndTheHomeSharesTheyNeed)
{
    // The text also covers what the reader accepts: a comment line, an empty line, a backslash in
    // a home path, and flags written as 0 and 1.
    ASSERT_EQ(Import("# new people\n\n" + Line("carol", "/Files/team/carol/") + Line("dave", "\\Home", "0,1,1,0")),
              "<no failure>");
    // Dave's home is a share that exists already, so only carol's is added.
    EXPECT_EQ(ShareNames(), (std::vector<std::string>{"Files", "Home", "Files_carol"}));
    EXPECT_TRUE(Pal::IO::FileSystem::IsDirectory(host_.SharePath("Files") + "/team/carol"));
    EXPECT_EQ(Account("carol").GetLockedToHomeMountPoint(), "Files_carol");
    EXPECT_EQ(Account("dave").GetLockedToHomeMountPoint(), "Home");
    EXPECT_TRUE(Account("dave").IsReadOnly());
    // The user name goes into the hash along with the password.
    EXPECT_EQ(Account("carol").GetPasswordHash(), UserAccountData::MakePasswordHash("carol", "carol-pw"));
    // Without --replace the server's other accounts stay.
    EXPECT_EQ(Account("alice").GetUserName(), "alice");
    // Without --replace the run still sends a full list in a single call: the server's own
    // accounts together with the two from the file. This is why alice is still there.
    EXPECT_EQ(host_.CountCalls("SetUserAccountData 7 replaceAll"), 1u);

    // Carol sees one share, "/", and in it only what her home folder holds.
    TestSupport::WriteFile(host_.SharePath("Files") + "/team/carol/mine.txt", "carol's");
    TestSupport::WriteFile(host_.SharePath("Files") + "/theirs.txt", "not carol's");
    const auto carol = LogIn("carol", "carol-pw");
    const auto shares = carol->GetMountPoints();
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0].GetDisplayName(), "/");
    std::vector<std::string> listed;
    for (const auto& item : carol->GetFileList("/", "", Veltrane::Core::Types::IO::FileFolderType::FilesAndDirectories))
        listed.push_back(item.GetPath());
    EXPECT_EQ(listed, std::vector<std::string>{"mine.txt"});
}

TEST_F(ImportRun, AnUnchangedFileSendsNothingButAnAdministratorLineAlwaysDoes)
{
    const std::string accounts = Line("carol", "/Files/carol");
    ASSERT_EQ(Import(accounts), "<no failure>");
    // Without the guard file the second run has to go to the server. That nothing is sent must
    // then come from comparing the file with what the server holds.
    ASSERT_TRUE(Pal::IO::FileSystem::DeleteFile(GuardFile()));
    host_.ClearCalls();
    ASSERT_EQ(Import(accounts), "<no failure>");
    // The run did log in, so the zero below is not the result of a skipped import.
    EXPECT_EQ(host_.CountCalls("AuthenticateUser admin"), 1u);
    EXPECT_EQ(Sent(), 0u);

    // The added line changes the text, so the guard does not stop this run. Accounts are sent
    // once, but no shares: carol's exists and the administrator line names no home.
    ASSERT_EQ(Import(accounts + AdministratorLine), "<no failure>");
    EXPECT_EQ(host_.CountCalls("SetUserAccountData"), 1u);
    EXPECT_EQ(host_.CountCalls("SetMountPointInformation"), 0u);
}

TEST_F(ImportRun, ReplaceLeavesTheFileAccountsAloneAndEndsTheOthersSessions)
{
    // A live session is needed here, since the test also checks that the replacement ends it.
    const auto alice = LogIn(TestSupport::Alice.name, TestSupport::Alice.password);
    // Drops the calls logged by the setup and the login, so the checks see those of the import.
    host_.ClearCalls();
    ASSERT_EQ(Import(Line("Zoe", "/Home") + AdministratorLine + Line("carol", "/Files/carol"), true), "<no failure>");
    // Read with --replace: the server's accounts are not asked for.
    const auto calls = host_.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetUserAccountData"), 0);
    // The names arrive in the order of the file and in their own letter case, with none of the
    // server's earlier accounts among them.
    EXPECT_EQ(host_.SentNames(), (std::vector<std::string>{"Zoe", "admin", "carol"}));
    EXPECT_EQ(Account("alice").GetUserName(), "");
    // The end of the session is logged by the server at its own pace, so the test waits for it
    // instead of looking once.
    EXPECT_TRUE(host_.WaitForCall("LoginDone alice", std::chrono::seconds(10)));
}

TEST_F(ImportRun, AReplaceThatLeavesNoAdministratorIsRefused)
{
    const std::string refused = "Refusing to replace the server's accounts: the new list of ";
    struct Case {
        std::string accounts;
        std::string failure;
    };
    // The number in the message counts all accounts in the list, administrators or not: 1 for
    // carol alone, 0 for a file holding just a comment, and 1 for an administrator whose sixth
    // field disables him.
    const std::vector<Case> cases = {
        {Line("carol", "/Files/carol"), refused + "1 accounts holds no enabled administrator."},
        {"# nobody\n", refused + "0 accounts holds no enabled administrator."},
        {"admin,1,true,,,true,,,,admin-secret\n", refused + "1 accounts holds no enabled administrator."},
    };
    for (const auto& c : cases) {
        host_.ClearCalls();
        EXPECT_EQ(Import(c.accounts, true), c.failure) << c.accounts;
        EXPECT_EQ(Sent(), 0u) << c.accounts;
    }
    EXPECT_EQ(Account("admin").GetUserName(), "admin");
    // A refused replacement is not a recorded import, so running the same file again is refused
    // again and not skipped as done.
    EXPECT_FALSE(Pal::IO::FileSystem::Exists(GuardFile()));
}

TEST_F(ImportRun, AFailedRunSendsNothingAndDoesNotHoldBackTheNext)
{
    struct Case {
        std::string accounts;
        TestSupport::TestUser user;
        std::string failure;
    };
    // The failures come from different stages: reading a line, finding the share above a home,
    // checking the path, logging in, and the rights of the user who did. In the first case carol's
    // line is sound, yet it must not be sent on its own.
    const std::vector<Case> cases = {
        {Line("carol", "/Files/carol") + "dave,soon,false,true,false,false,,,/Home,x\n", TestSupport::Administrator,
         "Line 2 contains invalid expiry value."},
        {Line("carol", "/Media/carol"), TestSupport::Administrator, "Cannot locate parent share for: '/Media/carol', line 1"},
        {Line("carol", "/Files/../carol"), TestSupport::Administrator,
         "Line 1 contains a home directory with a '..' component: \"/Files/../carol\""},
        {Line("carol", "/Files/carol"), TestSupport::TestUser{"admin", "wrong"}, "Cannot authenticate user."},
        {Line("carol", "/Files/carol"), TestSupport::Alice,
         "Not currently connected to Veltrane as an administrative user."},
    };
    for (const auto& c : cases) {
        host_.ClearCalls();
        EXPECT_EQ(Import(c.accounts, false, c.user), c.failure) << c.accounts;
        EXPECT_EQ(Sent(), 0u) << c.accounts;
        // Checked in every round, since a record left by one case would mix into the next: several
        // of them use the very same text.
        EXPECT_FALSE(Pal::IO::FileSystem::Exists(GuardFile())) << c.accounts;
    }
    // The same file, now with the right password, is imported at once.
    ASSERT_EQ(Import(Line("carol", "/Files/carol")), "<no failure>");
    // The account was really stored with its home, which a skipped run would not have done.
    EXPECT_EQ(Account("carol").GetLockedToHomeMountPoint(), "Files_carol");
}

TEST_F(ImportRun, TheSameFileWithinFiveMinutesIsNotImportedAgain)
{
    const std::string accounts = Line("carol", "/Files/carol");
    ASSERT_EQ(Import(accounts), "<no failure>");
    // Read back from the disk and compared with a fingerprint computed here, which also ties down
    // the user, the server name and the flag that went into it.
    const std::string fingerprint = TestSupport::ReadFile(GuardFile());
    EXPECT_EQ(fingerprint, Fingerprint(accounts));

    host_.ClearCalls();
    // Called directly because the answer matters here: false says that the import was skipped,
    // which Import would hide.
    EXPECT_FALSE(SynchroniseUsers(TestSupport::Administrator.name, TestSupport::Administrator.password,
                                  WriteAccounts(accounts), false));
    EXPECT_TRUE(host_.Calls().empty()); // not even a login

    // Five minutes on, the same file is imported again.
    const std::int64_t now = Pal::Time::DateTimeOffset::UtcNow().ToUnixTime();
    // The window is 300 seconds, so 301 puts the record just outside it.
    ASSERT_TRUE(Pal::IO::FileSystem::SetLastWriteTime(GuardFile(), now - 301));
    ASSERT_EQ(Import(accounts), "<no failure>");
    // The log was cleared before the skipped run, which added nothing, so this one login belongs
    // to the run after the window.
    EXPECT_EQ(host_.CountCalls("AuthenticateUser admin"), 1u);

    // A changed file at once; then, with the server gone, a failed run
    // leaves the guard as the last import wrote it.
    const std::string changed = accounts + Line("dave", "/Home");
    // The new text has another fingerprint, so the fresh record of the old text does not delay it.
    ASSERT_EQ(Import(changed), "<no failure>");
    EXPECT_EQ(Account("dave").GetLockedToHomeMountPoint(), "Home");
    server_.reset();
    // The older text is used on purpose: the guard now holds the changed one, so this run is not
    // skipped and has to try the connection.
    EXPECT_EQ(Import(accounts).rfind("Connect to ", 0), 0u);
    // The record is still that of the last import that succeeded, not of the one that just failed.
    EXPECT_EQ(TestSupport::ReadFile(GuardFile()), Fingerprint(changed));
}

} // namespace
