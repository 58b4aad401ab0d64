// rosterfeed as a child process against veltrane-server, each test in a
// network namespace of its own: the import, --replace, the repeat guard, the
// lines it refuses and a home folder deleted on disk.

#include "account_line.h"
#include "apps/account-import/recent_import_guard.h"
#include "apps/common/application_data_paths.h"
#include "core/client/remote_client.h"
#include "core/types/io/file_folder_types.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "pal/network/initialization.h"
#include "pal/time/date_time_offset.h"
#include "rosterfeed_run.h"
#include "support/private_network.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using TestSupport::ServerProcess;
using Veltrane::Core::Client::RemoteClient;
using Veltrane::Core::Types::Configuration::ClientType;
using Veltrane::Core::Types::Identifiers::ClientApplicationID;
using Veltrane::Core::Types::IO::ChannelType;

using AccountImportTest::Line;
// A replacing import is refused if its list holds no enabled administrator, so the tests that use
// --replace put this line first. The third field marks the administrator and the last one is the
// password.
const std::string ServerAdministratorLine = std::string(ServerProcess::AdminName) + ",0,true,,,false,,,," +
                                      ServerProcess::AdminPassword + "\n";

// Runs the built program against a real server process and looks at the result from outside: the
// program's exit code and output, the server's state over a client connection, and the folders on
// disk. Each test starts with a new server and storage folder.
class RosterfeedAgainstServer : public testing::Test {
protected:
    // rosterfeed with the account file and the administrator's login.
    std::string Import(const std::string& accounts, bool replace = false,
                       const std::string& password = ServerProcess::AdminPassword)
    {
        // Every call writes to the same path, so whether the guard skips a run depends on the
        // content and not on the file name.
        TestSupport::WriteFile(accounts_, accounts);
        std::vector<std::string> arguments{accounts_, "--username", ServerProcess::AdminName, "--password", password};
        if (replace)
            arguments.push_back("--replace");
        return RosterfeedTest::RunRosterfeed(arguments);
    }
    // Open throws when the login is refused. A bare call to this method is therefore a check in
    // itself, and a refusal is tested with EXPECT_ANY_THROW. The session lasts as long as the
    // returned client is kept.
    std::unique_ptr<RemoteClient> LogIn(const std::string& name, const std::string& password)
    {
        auto client = std::make_unique<RemoteClient>(ClientApplicationID::NewID(), false, ChannelType::Tcp,
                                                     boost::none, boost::none, 60);
        client->Open("127.0.0.1", name, password, boost::none, ClientType::TransferClient);
        return client;
    }
    // The server's accounts and shares as its administrator reads them, one
    // line each.
    std::string ServerState()
    {
        // The administrator's session is opened on first use and kept for later calls, so
        // comparing states several times costs one login.
        if (!administrator_)
            administrator_ = LogIn(ServerProcess::AdminName, ServerProcess::AdminPassword);
        std::string state;
        for (const auto& account : administrator_->GetUserAccountData()) {
            const auto& limits = account.GetUploadDownloadLimits();
            // A limit is optional: an absent one is shown as "none", so that it cannot be confused
            // with a number.
            const auto bits = [](const auto& limit) {
                return limit ? std::to_string(limit->GetBitsPerSecond()) : std::string("none");
            };
            state += "account " + account.GetUserName() + " expiry=" +
                     (account.GetAccountExpiry() ? std::to_string(account.GetAccountExpiry()->ToUnixTime()) : "none") +
                     " up=" + bits(limits.GetUploadMaximum()) + " down=" + bits(limits.GetDownloadMaximum()) +
                     " home=" + account.GetLockedToHomeMountPoint() + "\n";
        }
        // Shares come after all accounts, so the text can be split at the first "share " to fit an
        // expected line into either half.
        for (const auto& share : administrator_->GetMountPointInformation())
            state += "share " + share.GetDisplayName() + "=" + share.GetPhysicalRootPath() + "\n";
        return state;
    }
    std::string GuardFile() const
    {
        // The path is worked out in the test process, so it points at the child's guard file only
        // while both have the same user data folder.
        return Veltrane::Applications::Common::GetUserApplicationDataFolder(false) + "/rosterfeed.temp";
    }
    // What the guard keeps of a plain import by the administrator.
    std::string Fingerprint(const std::string& accounts) const
    {
        // The server has to be given as "localhost", the name the tool fingerprints, although the
        // clients of these tests connect to 127.0.0.1. The guard's own tests show that the two
        // names give different fingerprints.
        return Veltrane::Applications::Rosterfeed::ImportFingerprint(
            {accounts, ServerProcess::AdminName, "localhost", false});
    }

    // First: before any socket or thread of the test exists.
    const bool privateNetwork_ = TestSupport::EnterPrivateNetwork();
    Pal::InitializationScope platform_;
    // The server stores its data below this folder and the account file lies in it too, so it is
    // declared before both and removed after them.
    TestSupport::TempDir root_;
    ServerProcess server_{root_.Path()};
    const std::string accounts_ = root_ / "accounts.csv";
    // Declared after the server, so the session is closed before the server process is ended.
    std::unique_ptr<RemoteClient> administrator_;
    // A successful import is silent on both streams. Comparing the whole text also fails a test
    // when a stray warning appears.
    const std::string done_ = "exit 0\nout: \nerr: ";
    // A skipped run also exits with 0, so the message is what tells it from an import that was
    // carried out.
    const std::string skipped_ =
        "exit 0\nout: The same import succeeded less than five minutes ago; nothing was sent.\n\nerr: ";
};

TEST_F(RosterfeedAgainstServer, AddsUsersWhoThenSeeOnlyTheirHome)
{
    // Carol's home lies below an existing share and needs a share and a folder of its own, and the
    // slash at its end must not matter. Dave's home is the share itself, so nothing is added for
    // him. The third of his four flags makes him read-only.
    ASSERT_EQ(Import(Line("carol", "/Files/team/carol/") + Line("dave", "/Files", "false,true,true,false")), done_);
    ASSERT_TRUE(Pal::IO::FileSystem::IsDirectory(server_.Storage() + "/team/carol"));

    const auto administrator = LogIn(ServerProcess::AdminName, ServerProcess::AdminPassword);
    std::vector<std::string> shares;
    for (const auto& share : administrator->GetMountPointInformation())
        shares.push_back(share.GetDisplayName() + "=" + share.GetPhysicalRootPath());
    // The new share points at the folder two levels below the storage root, and no share is made
    // for the "team" folder between.
    EXPECT_EQ(shares, (std::vector<std::string>{"Files=" + server_.Storage(),
                                                "Files_carol=" + server_.Storage() + "/team/carol"}));
    std::vector<std::string> accounts;
    for (const auto& account : administrator->GetUserAccountData())
        accounts.push_back(account.GetUserName() + ":" + account.GetLockedToHomeMountPoint() +
                           (account.IsReadOnly() ? ":read-only" : ""));
    EXPECT_EQ(accounts, (std::vector<std::string>{"admin:", "carol:Files_carol", "dave:Files:read-only"}));

    // One file goes into carol's home and one into the folder above it. If her session were rooted
    // at the parent share, the second would appear in her listing.
    TestSupport::WriteFile(server_.Storage() + "/team/carol/mine.txt", "carol's");
    TestSupport::WriteFile(server_.Storage() + "/theirs.txt", "not carol's");
    const auto carol = LogIn("carol", "carol-pw");
    const auto mountPoints = carol->GetMountPoints();
    ASSERT_EQ(mountPoints.size(), 1u);
    EXPECT_EQ(mountPoints[0].GetDisplayName(), "/");
    std::vector<std::string> listed;
    for (const auto& item :
         carol->GetFileList("/", "", Veltrane::Core::Types::IO::FileFolderType::FilesAndDirectories))
        listed.push_back(item.GetPath());
    EXPECT_EQ(listed, std::vector<std::string>{"mine.txt"});
}

TEST_F(RosterfeedAgainstServer, ReplaceEndsTheSessionOfAUserNoLongerListed)
{
    ASSERT_EQ(Import(Line("carol", "/Files/carol") + Line("dave", "/Files")), done_);
    const auto carol = LogIn("carol", "carol-pw");
    const auto dave = LogIn("dave", "dave-pw");
    // Shows that carol's session works before the replacement, so that a failure afterwards means
    // it was ended.
    ASSERT_EQ(carol->GetMountPoints().size(), 1u);

    // Dave stays in the new list and carol does not, which lets one import show both what is kept
    // and what is dropped.
    ASSERT_EQ(Import(ServerAdministratorLine + Line("dave", "/Files"), true), done_);
    // The server ends carol's session as it takes the new list.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool ended = false;
    // The session may end a little after the import returns, so the test asks every 50
    // milliseconds and gives up after ten seconds.
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        try {
            carol->GetMountPoints();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } catch (const std::exception&) {
            // Any exception from the call is taken as the end of the session.
            ended = true;
        }
    }
    EXPECT_TRUE(ended);
    // The account has to be gone as well, not just the session: a new login must fail.
    EXPECT_ANY_THROW(LogIn("carol", "carol-pw"));
    // This is the session opened before the replacement, still usable afterwards.
    EXPECT_EQ(dave->GetMountPoints().size(), 1u);
}

TEST_F(RosterfeedAgainstServer, TheSameFileWithinFiveMinutesIsSkippedAndAFailedRunHoldsNothingBack)
{
    const std::string first = Line("carol", "/Files/carol");
    ASSERT_EQ(Import(first), done_);
    EXPECT_EQ(TestSupport::ReadFile(GuardFile()), Fingerprint(first));

    // With the server gone, the same file succeeds without it.
    ASSERT_EQ(server_.Stop().exitCode, 0);
    // The guard is asked before any connection is made, or this run would fail like the ones
    // below.
    EXPECT_EQ(Import(first), skipped_);
    const std::string down = "exit 1\nout: \nerr: Exception: Connect to ";
    const std::string changed = first + Line("dave", "/Files");
    // One added line changes the fingerprint, so the run goes on to the server and fails there.
    EXPECT_EQ(Import(changed).rfind(down, 0), 0u);
    // A failed run leaves the old record in place. Recording before sending would make the next
    // try of the changed file look already done.
    EXPECT_EQ(TestSupport::ReadFile(GuardFile()), Fingerprint(first));
    // Five minutes on, the same file is tried again.
    const std::int64_t now = Pal::Time::DateTimeOffset::UtcNow().ToUnixTime();
    // One second more than the window of 300, set on the file so that the test need not wait.
    ASSERT_TRUE(Pal::IO::FileSystem::SetLastWriteTime(GuardFile(), now - 301));
    // The connection error is the proof wanted here: the run was tried and not skipped.
    EXPECT_EQ(Import(first).rfind(down, 0), 0u);

    // A wrong password fails and does not hold back the right one.
    server_.Start();
    // The login is refused after the connection is made, a later point of failure than the one
    // above, and the guard must be left alone there too.
    EXPECT_EQ(Import(changed, false, "wrong"), "exit 1\nout: \nerr: Exception: Cannot authenticate user.\n");
    EXPECT_EQ(TestSupport::ReadFile(GuardFile()), Fingerprint(first));
    ASSERT_EQ(Import(changed), done_);
    EXPECT_EQ(TestSupport::ReadFile(GuardFile()), Fingerprint(changed));
    // The last import really reached the server: dave can log in with the password from the file.
    LogIn("dave", "dave-pw");
}

TEST_F(RosterfeedAgainstServer, ACorrectedReplaceOfTheSameFileIsNotHeldBackByThePlainImport)
{
    // Dave is put on the server by an earlier file, so that the next two imports can show whether
    // he is kept or removed.
    ASSERT_EQ(Import(ServerAdministratorLine + Line("dave", "/Files")), done_);
    const std::string accounts = ServerAdministratorLine + Line("carol", "/Files/carol");
    // This leaves the guard holding the fingerprint of the same text without --replace, the record
    // that must not stop the next run.
    ASSERT_EQ(Import(accounts), done_);
    // A plain import adds to the server's accounts, so dave is still there although this file does
    // not name him.
    LogIn("dave", "dave-pw");
    // The same file, now to replace the server's list: a different import.
    ASSERT_EQ(Import(accounts, true), done_);
    // The replacement was really sent. Had it been skipped, dave would still get in.
    EXPECT_ANY_THROW(LogIn("dave", "dave-pw"));
    LogIn("carol", "carol-pw");
    // Run again as it was, it is skipped, and says so.
    EXPECT_EQ(Import(accounts, true), skipped_);
}

TEST_F(RosterfeedAgainstServer, AByteOrderMarkAtTheStartOfTheFileIsNoPartOfTheFirstName)
{
    // As spreadsheet programs and Windows editors save a file.
    ASSERT_EQ(Import("\xEF\xBB\xBF" + Line("carol", "/Files/carol") + Line("dave", "/Files")), done_);
    // The three mark bytes would show up in front of "carol" here if they were read as part of the
    // name. The whole state is compared, so an extra account or share would show as well.
    EXPECT_EQ(ServerState(), "account admin expiry=none up=none down=none home=\n"
                             "account carol expiry=4102444800 up=none down=none home=Files_carol\n"
                             "account dave expiry=4102444800 up=none down=none home=Files\n"
                             "share Files=" + server_.Storage() + "\n"
                             "share Files_carol=" + server_.Storage() + "/carol\n");
    // The login works with the name as typed, without the mark.
    LogIn("carol", "carol-pw");
}

// A line whose account no one could use, or whose values are not what the
// file says, fails the run by its number: nothing is sent, no folder made.
TEST_F(RosterfeedAgainstServer, RefusesALineNoOneCouldUseAndChangesNothing)
{
    // One sound import first, so that the state compared below already holds an account and a
    // share that a bad run could damage.
    ASSERT_EQ(Import(Line("carol", "/Files/carol")), done_);
    const std::string before = ServerState();
    // The shared parts of the messages, joined below with what differs from case to case.
    const std::string limit = " limit value.  (Use zero or leave the value blank if you want 'no limit')";
    const std::string unlisted = "Line 2 contains an invalid home directory: Cannot store ";
    struct Case {
        std::string line;
        std::string failure;
        std::string folder; // that must not be made
    };
    // Values such as "1e10", "12abc", "10k" and "5M" start with digits, so a reader that stops at
    // the first other character would take them as 1, 12, 10 and 5. For "team/<tom>" the folder
    // looked for is "team", as the parent must not be made either. The byte E9 begins a longer
    // UTF-8 sequence, which the letter m cannot continue. The "&" before the quote in one message
    // is how a Boost path escapes it when printed.
    const Case cases[] = {
        {Line("pa\tul", "/Files/paul"), "Line 2 contains an invalid username: a user name may not hold a control byte.",
         "paul"},
        {Line("pa\x01ul", "/Files/paul"),
         "Line 2 contains an invalid username: a user name may not hold a control byte.", "paul"},
        {"erin,1e10,false,true,false,false,,,/Files/erin,pw\n", "Line 2 contains invalid expiry value.", "erin"},
        {"erin,12abc,false,true,false,false,,,/Files/erin,pw\n", "Line 2 contains invalid expiry value.", "erin"},
        {"erin,4102444800,false,true,false,false,10k,,/Files/erin,pw\n", "Line 2 contains an invalid upload" + limit,
         "erin"},
        {"erin,4102444800,false,true,false,false,,5M,/Files/erin,pw\n", "Line 2 contains an invalid download" + limit,
         "erin"},
        {Line("tom", "/Files/to|m"), unlisted + "\"to|m\": a name may not hold '\"', '<', '>' or '|'", "to|m"},
        {Line("tom", "/Files/team/<tom>"), unlisted + "\"team/<tom>\": a name may not hold '\"', '<', '>' or '|'",
         "team"},
        {Line("tom", "/Files/t\"om"), unlisted + "\"t&\"om\": a name may not hold '\"', '<', '>' or '|'", "t\"om"},
        {Line("tom", "/Files/to\x01m"),
         unlisted + "\"to\\x01m\": Relative path cannot contain NUL or control characters.", "to\x01m"},
        {Line("tom", "/Files/t\xE9m"), unlisted + "\"t\\xE9m\": a name must be valid UTF-8", "t\xE9m"},
    };
    for (const Case& c : cases) {
        // The line before it is sound and would make a folder.
        EXPECT_EQ(Import(Line("dave", "/Files/dave") + c.line), "exit 1\nout: \nerr: Exception: " + c.failure + "\n")
            << c.line;
        // The comparison covers accounts and shares together, so neither half of an import may
        // have been sent.
        EXPECT_EQ(ServerState(), before) << c.line;
        EXPECT_FALSE(boost::filesystem::exists(server_.Storage() + "/dave")) << c.line;
        EXPECT_FALSE(boost::filesystem::exists(server_.Storage() + "/" + c.folder)) << c.line;
    }
    // Whole numbers are read as written, blanks around them trimmed.
    ASSERT_EQ(Import("erin, 2000000000 ,false,true,false,false, 3000000 ,+5000000,/Files/erin,pw\n"), done_);
    // Erin is expected after the last account and her share after the last share, so the old text
    // is cut at its first "share " and the new lines go at the end of each half. The blanks around
    // 3000000 and the plus sign before 5000000 are gone from the values.
    EXPECT_EQ(ServerState(), before.substr(0, before.find("share ")) +
                                 "account erin expiry=2000000000 up=3000000 down=5000000 home=Files_erin\n" +
                                 before.substr(before.find("share ")) + "share Files_erin=" + server_.Storage() +
                                 "/erin\n");
}

// The server keeps a share whose folder went, and the next import that
// lists its user makes the folder again.
TEST_F(RosterfeedAgainstServer, AHomeFolderDeletedOnDiskHoldsBackNoLaterImport)
{
    ASSERT_EQ(Import(Line("vic", "/Files/vic")), done_);
    // Deleted behind the server's back, which still has both the account and the share.
    boost::filesystem::remove_all(server_.Storage() + "/vic");

    // Vic is not in this file, so his missing folder must not make the import of another user
    // fail.
    ASSERT_EQ(Import(Line("wes", "/Files/wes")), done_);
    const auto wes = LogIn("wes", "wes-pw");
    EXPECT_EQ(wes->GetMountPoints().size(), 1u);
    const std::string state = ServerState();
    // The share outlives its folder, and the import of wes did not drop it.
    EXPECT_NE(state.find("share Files_vic=" + server_.Storage() + "/vic\n"), std::string::npos) << state;
    // Nor was the folder made again by an import that does not list vic.
    EXPECT_FALSE(boost::filesystem::exists(server_.Storage() + "/vic"));

    // Vic's line is the same as at first, so account and share are already known to the server and
    // the folder is what has to be restored. A new user beside him shows that the rest of the file
    // is handled in the same run.
    ASSERT_EQ(Import(Line("vic", "/Files/vic") + Line("xan", "/Files/xan")), done_);
    EXPECT_TRUE(Pal::IO::FileSystem::IsDirectory(server_.Storage() + "/vic"));
    // A file written on disk and then listed by vic shows that the old share leads to the new
    // folder.
    TestSupport::WriteFile(server_.Storage() + "/vic/back.txt", "vic's");
    std::vector<std::string> listed;
    for (const auto& item : LogIn("vic", "vic-pw")->GetFileList(
             "/", "", Veltrane::Core::Types::IO::FileFolderType::FilesAndDirectories))
        listed.push_back(item.GetPath());
    EXPECT_EQ(listed, std::vector<std::string>{"back.txt"});
    EXPECT_EQ(LogIn("xan", "xan-pw")->GetMountPoints().size(), 1u);
}

} // namespace
