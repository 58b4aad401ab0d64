/*
 * Checks the guard that lets an import be skipped when the same one succeeded a short while ago.
 * Recording an import writes a fingerprint of the request to a file; asking compares the
 * fingerprint of a new request with that file and with the file's age. The tests move the file's
 * modification time back instead of waiting. Each test has a temporary folder of its own, so none
 * sees a guard file left by another.
 */
#include "apps/account-import/recent_import_guard.h"

#include "pal/cryptography/digest.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "pal/time/date_time_offset.h"
#include "support/temp_dir.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Veltrane::Applications::Rosterfeed::ImportFingerprint;
using Veltrane::Applications::Rosterfeed::ImportRequest;
using Veltrane::Applications::Rosterfeed::RecentImportGuard;

const std::string AccountText = "alice,2000000000,false,true,false,false,,,/Projects/alice,secret\n";
const ImportRequest Accounts{AccountText, "admin", "localhost", false};

// Changes the text alone and keeps user, server and replace flag, so a different answer can come
// only from the text.
ImportRequest WithText(const std::string& text)
{
    ImportRequest request = Accounts;
    request.accountFileText = text;
    return request;
}

class RecentImportGuardTest : public testing::Test {
protected:
    // The guard file as if it was written this many seconds ago.
    void WrittenSecondsAgo(std::int64_t seconds)
    {
        const std::int64_t now = Pal::Time::DateTimeOffset::UtcNow().ToUnixTime();
        ASSERT_TRUE(Pal::IO::FileSystem::SetLastWriteTime(path_, now - seconds));
    }

    // Members are built in this order: the path needs the folder, and the guard needs the path.
    TestSupport::TempDir dir_;
    const std::string path_ = dir_ / "rosterfeed.temp";
    // The window is 300 seconds, which the ages of 290 and 310 used below lie on either side of.
    const RecentImportGuard guard_{300, path_};
};

TEST_F(RecentImportGuardTest, OnlyARecordedImportOfTheSameTextIsSkipped)
{
    // With no guard file yet, the answer is that nothing is known to be unchanged, and the import
    // goes ahead.
    EXPECT_FALSE(guard_.IsUnchangedSinceLastRun(Accounts));
    // Asking writes nothing: only an import that succeeded counts.
    EXPECT_FALSE(Pal::IO::FileSystem::Exists(path_));

    guard_.RecordImport(Accounts);
    EXPECT_TRUE(guard_.IsUnchangedSinceLastRun(Accounts));
    EXPECT_FALSE(guard_.IsUnchangedSinceLastRun(WithText(AccountText + "bob,1,0,0,0,0,,,/Projects,pw\n")));
    EXPECT_FALSE(guard_.IsUnchangedSinceLastRun(WithText("")));
}

TEST_F(RecentImportGuardTest, TheSameFileIsAnotherImportForAnotherUserServerOrReplace)
{
    guard_.RecordImport(Accounts);
    struct Case {
        const char* change;
        ImportRequest request;
    };
    // Each request differs from the recorded one in a single respect, except the last, which moves
    // the cut between user name and server. Parts joined without a mark of where each ends could
    // then give the same digest for two different requests.
    const std::vector<Case> cases = {
        {"replace", {AccountText, "admin", "localhost", true}},
        {"user", {AccountText, "root", "localhost", false}},
        {"user's case", {AccountText, "Admin", "localhost", false}},
        {"server", {AccountText, "admin", "127.0.0.1", false}},
        // The lengths keep the parts apart.
        {"user and server cut elsewhere", {AccountText, "admin\n9:localhos", "t", false}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(guard_.IsUnchangedSinceLastRun(c.request)) << c.change;
        EXPECT_NE(ImportFingerprint(c.request), ImportFingerprint(Accounts)) << c.change;
    }
    // The refused questions above left the record as it was.
    EXPECT_TRUE(guard_.IsUnchangedSinceLastRun(Accounts));
}

TEST_F(RecentImportGuardTest, KeepsTheFingerprintAndNeverTheText)
{
    guard_.RecordImport(Accounts);
    const std::string kept = TestSupport::ReadFile(path_);
    EXPECT_EQ(kept, ImportFingerprint(Accounts));
    // The digest covers more than the file text, so it must differ from a plain digest of that
    // text.
    EXPECT_NE(kept, Pal::Cryptography::SHA2::ComputeHex(AccountText));
    // A digest of 32 bytes written as hexadecimal takes 64 characters.
    EXPECT_EQ(kept.size(), 64u);
    EXPECT_EQ(kept.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(kept.find("secret"), std::string::npos);
    // The mask drops the file type bits. What remains lets the owner write and everyone read.
    EXPECT_EQ(Pal::IO::FileSystem::GetPermissions(path_) & 0777, 0644);
}

TEST_F(RecentImportGuardTest, TheWindowCountsFromTheLastRecordedImport)
{
    guard_.RecordImport(Accounts);
    // Ten seconds short of the limit leaves room for a slow test run.
    WrittenSecondsAgo(290);
    EXPECT_TRUE(guard_.IsUnchangedSinceLastRun(Accounts));
    // Asking does not renew the window.
    WrittenSecondsAgo(310);
    EXPECT_FALSE(guard_.IsUnchangedSinceLastRun(Accounts));
    // Recording writes the file afresh, so its age starts again from zero and the same request is
    // skipped once more.
    guard_.RecordImport(Accounts);
    EXPECT_TRUE(guard_.IsUnchangedSinceLastRun(Accounts));
}

TEST_F(RecentImportGuardTest, AnUnreadableOrForeignGuardFileSkipsNothing)
{
    // The file is new enough here, so it is the content alone that fails to match.
    TestSupport::WriteFile(path_, "not a fingerprint");
    EXPECT_FALSE(guard_.IsUnchangedSinceLastRun(Accounts));
    // A folder in its place: no import is skipped, and recording fails.
    const RecentImportGuard folder(300, dir_.Path());
    EXPECT_FALSE(folder.IsUnchangedSinceLastRun(Accounts));
    EXPECT_ANY_THROW(folder.RecordImport(Accounts));
}

} // namespace
