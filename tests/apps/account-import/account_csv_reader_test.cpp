/*
 * Tests the reading of comma-separated account lines at four levels: one line, a list of lines, a
 * whole text and a file. The two table tests pass lines through Read, which flattens a record or a
 * failure into one string, so a single comparison covers the parsed fields and the error messages
 * alike. The later tests look at the records directly, because password digests and line numbers
 * are not part of that string. CsvLine supplies a valid line in which a case replaces just the
 * fields it is about.
 */
#include "apps/account-import/account_csv_reader.h"

#include "pal/cryptography/password_digest.h"
#include "pal/diagnostics/exception.h"
#include "support/failure_text.h"
#include "support/temp_dir.h"
#include "support/without_permission_override.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Veltrane::Applications::Rosterfeed;
using TestSupport::FailureOf;

// The refusal test searches the error messages for this text, so it must stay a string that no
// expected message contains by chance.
const std::string Password = "s3cr3t-value";
// Ends the messages about too few fields. The ten names stand in the order in which CsvLine writes
// its fields.
const std::string Columns = "Please check it contains 'User, ExpiryInSecondsSince1970, IsAdministrator, "
                            "IsLockedToHome, IsReadOnly, IsDisabled, UploadLimit, DownloadLimit, HomeDirectory, "
                            "PlaintextPassword'";

// One account line with the given fields and the rest of a valid line.
std::string CsvLine(const std::string& user = "alice", const std::string& expiry = "2000000000",
                 const std::string& admin = "false", const std::string& readOnly = "false",
                 const std::string& disabled = "false", const std::string& upload = "",
                 const std::string& download = "", const std::string& password = Password)
{
    // The fourth field (IsLockedToHome) and the ninth (HomeDirectory) are fixed, so a line for
    // "bob" still has /Projects/alice as its home. The two limits are blank by default, which
    // leaves three commas in a row before the home directory.
    return user + "," + expiry + "," + admin + ",true," + readOnly + "," + disabled + "," + upload + "," +
           download + ",/Projects/alice," + password;
}

std::string Limit(const boost::optional<Veltrane::Core::Types::Network::BandwidthBitsPerSecond>& limit)
{
    // An absent limit prints as "none" and not as 0, so a record that stored a limit of zero would
    // not pass for one without a limit.
    return limit ? std::to_string(limit->GetBitsPerSecond()) : "none";
}

// The record as text, or the failure.
std::string Read(const std::string& line)
{
    std::vector<ExternalUserRecord> records;
    try {
        // The line number 3 is arbitrary but appears in the expected messages of the refusal test.
        // The vector starts empty for each call, so an empty vector afterwards means that the line
        // was skipped without an error.
        ParseUserLine(line, 3, records);
    } catch (const Pal::RuntimeException& e) {
        return std::string("error: ") + e.what();
    }
    if (records.empty())
        return "skipped";
    const auto& r = records.front();
    // The digest and the line number are left out here and checked by later tests. Booleans go
    // through std::to_string and appear as 0 or 1.
    return r.userName + " expiry=" + std::to_string(r.expiry->ToUnixTime()) +
           " admin=" + std::to_string(r.isAdministrator) + " readOnly=" + std::to_string(r.isReadOnly) +
           " disabled=" + std::to_string(r.isDisabled) + " up=" + Limit(r.limits.GetUploadMaximum()) +
           " down=" + Limit(r.limits.GetDownloadMaximum()) + " home=" + r.homeDirectory;
}

struct AccountCsvReaderCase {
    std::string line;
    std::string expected;
};

TEST(AccountCsvReader, ReadsEachField)
{
    const std::string plain = "alice expiry=2000000000 admin=0 readOnly=0 disabled=0 up=none down=none "
                              "home=/Projects/alice";
    // Blanks around fields and a trailing carriage return are dropped, and the "x" in the second
    // row shows that the IsLockedToHome field is not validated. An expiry may carry a sign and
    // leading zeros: "+0012" is 12 and "-0" is 0. For booleans, an empty field is false while "+1"
    // and "1x" are true. "garbage" passes as IsReadOnly because that row is an administrator's,
    // and it reads as 0. A limit of "0", "-0" or blank means none.
    const std::vector<AccountCsvReaderCase> cases = {
        {CsvLine(), plain},
        {"  alice , 2000000000 , false , x , false , false , , , /Projects/alice , " + Password + "\r", plain},
        {CsvLine("bob", "-0"), "bob expiry=0 admin=0 readOnly=0 disabled=0 up=none down=none home=/Projects/alice"},
        {CsvLine("bob", "+0012"), "bob expiry=12 admin=0 readOnly=0 disabled=0 up=none down=none home=/Projects/alice"},
        {CsvLine("late", "4102444800"),
         "late expiry=4102444800 admin=0 readOnly=0 disabled=0 up=none down=none home=/Projects/alice"},
        {CsvLine("a", "1", "TRUE", "garbage", "True"),
         "a expiry=1 admin=1 readOnly=0 disabled=1 up=none down=none home=/Projects/alice"},
        {CsvLine("a", "1", "0", "1", "0"), "a expiry=1 admin=0 readOnly=1 disabled=0 up=none down=none home=/Projects/alice"},
        {CsvLine("a", "1", "", "+1", "1x"),
         "a expiry=1 admin=0 readOnly=1 disabled=1 up=none down=none home=/Projects/alice"},
        {CsvLine("a", "1", "false", "false", "false", "0", "5000"),
         "a expiry=1 admin=0 readOnly=0 disabled=0 up=none down=5000 home=/Projects/alice"},
        {CsvLine("a", "1", "false", "false", "false", "2000000", ""),
         "a expiry=1 admin=0 readOnly=0 disabled=0 up=2000000 down=none home=/Projects/alice"},
        {CsvLine("a", "1", "false", "false", "false", "+3000000", "-0"),
         "a expiry=1 admin=0 readOnly=0 disabled=0 up=3000000 down=none home=/Projects/alice"},
        {"", "skipped"},
        {"  \t\r", "skipped"},
        {"# User, Expiry, ...", "skipped"},
        {"   # an indented comment", "skipped"},
    };
    // The input line is added to a failed expectation because several rows share the same expected
    // text.
    for (const auto& c : cases)
        EXPECT_EQ(Read(c.line), c.expected) << c.line;
}

TEST(AccountCsvReader, RefusesALineWithItsNumberAndNeverItsText)
{
    // Shared by the upload and download messages, for negative as well as invalid values.
    const std::string limitEnding = " limit value.  (Use zero or leave the value blank if you want 'no limit')";
    const std::string boolean = "error: Line 3 must specify 'true', 'false', '0', or '1' for ";
    // A comma at the very end adds no field, so the second row counts nine and not ten. A number's
    // form is checked before its sign: "-5" is negative, but "-1e10" is invalid. 253402214400 is
    // the start of 9999-12-31 in UTC, so the value in the table lies one second past it. A row of
    // column names fails at its expiry, since "User" is an acceptable name. The name with a NUL
    // needs the explicit length 6, or the string would end after "al".
    const std::vector<AccountCsvReaderCase> cases = {
        {"alice,1,false," + Password,
         "error: Line 3 is incorectly formatted: it has 4 fields, at least 10 are needed\n" + Columns},
        {"alice,1,0,0,0,0,,,/Projects/alice,", // nine fields and a final comma
         "error: Line 3 is incorectly formatted: it has 9 fields, at least 10 are needed\n" + Columns},
        {CsvLine(""), "error: Line 3 contains an empty username."},
        // Names the server refuses at every login.
        {CsvLine("pa\tul"), "error: Line 3 contains an invalid username: a user name may not hold a control byte."},
        {CsvLine(std::string("al\0ice", 6)),
         "error: Line 3 contains an invalid username: a user name may not hold a control byte."},
        {CsvLine("alice\x7F"), "error: Line 3 contains an invalid username: a user name may not hold a control byte."},
        {CsvLine("a", ""), "error: Line 3 contains an empty expiry value."},
        {CsvLine("a", "soon"), "error: Line 3 contains invalid expiry value."},
        {CsvLine("a", "99999999999999999999"), "error: Line 3 contains invalid expiry value."},
        {CsvLine("a", "253402214401"), "error: Line 3 contains invalid expiry value."}, // after 9999-12-31
        {"User,ExpiryInSecondsSince1970,IsAdministrator,IsLockedToHome,IsReadOnly,IsDisabled,UploadLimit,"
         "DownloadLimit,HomeDirectory,PlaintextPassword",
         "error: Line 3 contains invalid expiry value."},
        {CsvLine("a", "-5"), "error: Line 3 contains a negative expiry value."},
        // Only a whole decimal number is one: read leniently, each would be
        // another number than the one written.
        {CsvLine("a", "1e10"), "error: Line 3 contains invalid expiry value."},
        {CsvLine("a", "12abc"), "error: Line 3 contains invalid expiry value."},
        {CsvLine("a", "1.5"), "error: Line 3 contains invalid expiry value."},
        {CsvLine("a", "0x10"), "error: Line 3 contains invalid expiry value."},
        {CsvLine("a", "12 34"), "error: Line 3 contains invalid expiry value."},
        {CsvLine("a", "-"), "error: Line 3 contains invalid expiry value."},
        {CsvLine("a", "+-1"), "error: Line 3 contains invalid expiry value."},
        {CsvLine("a", "-1e10"), "error: Line 3 contains invalid expiry value."},
        {CsvLine("a", "1", "2"), boolean + "IsAdministrator"},
        {CsvLine("a", "1", "yes"), boolean + "IsAdministrator"},
        {CsvLine("a", "1", "false", "-1"), boolean + "IsReadOnly"},
        {CsvLine("a", "1", "false", "false", "maybe"), boolean + "IsDisabled"},
        {CsvLine("a", "1", "false", "false", "false", "-5"), "error: Line 3 contains a negative upload" + limitEnding},
        {CsvLine("a", "1", "false", "false", "false", "fast"), "error: Line 3 contains an invalid upload" + limitEnding},
        {CsvLine("a", "1", "false", "false", "false", "10k"), "error: Line 3 contains an invalid upload" + limitEnding},
        {CsvLine("a", "1", "false", "false", "false", "1e7"), "error: Line 3 contains an invalid upload" + limitEnding},
        {CsvLine("a", "1", "false", "false", "false", "99999999999999999999"),
         "error: Line 3 contains an invalid upload" + limitEnding},
        {CsvLine("a", "1", "false", "false", "false", "", "5M"),
         "error: Line 3 contains an invalid download" + limitEnding},
        {CsvLine("a", "1", "false", "false", "false", "", "-1"),
         "error: Line 3 contains a negative download" + limitEnding},
        {CsvLine("a", "1", "false", "false", "false", "", "x"),
         "error: Line 3 contains an invalid download" + limitEnding},
        {CsvLine("a", "1", "false", "false", "false", "", "", " "),
         "error: Line 3 contains an empty password in the last field."},
    };
    for (const auto& c : cases) {
        const std::string result = Read(c.line);
        EXPECT_EQ(result, c.expected) << c.line;
        // Kept apart from the comparison above, so that a message quoting the password fails even
        // if the expected text were changed to match. The first row matters here: it has the
        // password in its fourth field, where a message about the format could easily repeat it.
        EXPECT_EQ(result.find(Password), std::string::npos) << c.line;
    }
}

TEST(AccountCsvReader, ThePasswordIsTheRestOfTheLine)
{
    struct PasswordCase {
        std::string written;
        std::string password;
    };
    // The results are those of splitting at commas, trimming the pieces and joining them again
    // with plain commas. "two, words " becomes "two" and "words", then "two,words". Empty pieces
    // at the start or in the middle survive, as in ",x" and "a,,b", but the one after a final
    // comma does not, so "x," yields "x".
    const std::vector<PasswordCase> cases = {
        {"two,words", "two,words"},
        {"two, words ", "two,words"}, // blanks next to the commas are lost
        {"a,,b", "a,,b"},
        {"x,", "x"},
        {",x", ",x"},
    };
    for (const auto& c : cases) {
        std::vector<ExternalUserRecord> records;
        ParseUserLine(CsvLine("alice", "1", "false", "false", "false", "", "", c.written), 1, records);
        ASSERT_EQ(records.size(), 1u) << c.written;
        // The record holds a digest and not the password, so the expected password is put through
        // the same function with the same user name.
        EXPECT_EQ(records[0].passwordHash, Pal::Cryptography::PasswordDigest("alice", c.password, 2)) << c.written;
        // Extra commas in the password must not shift the field in front of it.
        EXPECT_EQ(records[0].homeDirectory, "/Projects/alice");
    }
}

TEST(AccountCsvReader, NumbersLinesAsTheFileHasThem)
{
    const std::vector<std::string> lines = {"# accounts", "", CsvLine("alice"), "   ", CsvLine("bob", "x")};
    // One bad line fails the whole call, although the line for "alice" before it is valid.
    EXPECT_EQ(FailureOf([&] { ParseUserLines(lines); }), "Line 5 contains invalid expiry value.");
    const auto records = ParseUserLines({"# accounts", "", CsvLine("alice"), "   ", CsvLine("bob")});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].lineNumber, 3u);
    EXPECT_EQ(records[1].lineNumber, 5u);
    EXPECT_EQ(records[1].userName, "bob");
    EXPECT_TRUE(ParseUserLines({"# only", "", "  # comments"}).empty());
}

// As spreadsheet programs and Windows editors save a UTF-8 file.
TEST(AccountCsvReader, SkipsAByteOrderMarkAtTheStartOfTheText)
{
    const std::string mark = "\xEF\xBB\xBF";
    // If the mark stayed, its three bytes would become part of the first user name, and the
    // digest, which is computed with the name, would differ too.
    auto records = ParseUserText(mark + CsvLine("alice") + "\n" + CsvLine("bob"));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].userName, "alice");
    EXPECT_EQ(records[0].passwordHash, Pal::Cryptography::PasswordDigest("alice", Password, 2));
    // Here a mark left in place would hide the '#', and the comment would be parsed as an account
    // line.
    records = ParseUserText(mark + "# accounts\n" + CsvLine("bob"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].userName, "bob");
    EXPECT_EQ(records[0].lineNumber, 2u);
}

TEST(AccountCsvReader, ReadsAFileWithWindowsLineEnds)
{
    TestSupport::TempDir dir;
    const std::string file = dir / "accounts.csv";
    TestSupport::WriteFile(file, "# accounts\r\n\r\n" + CsvLine("alice") + "\r\n" + CsvLine("bob"));
    const auto records = ReadExternalUserFile(file);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].lineNumber, 4u);
    EXPECT_EQ(records[1].passwordHash, Pal::Cryptography::PasswordDigest("bob", Password, 2));

    EXPECT_EQ(FailureOf([&] { ReadExternalUserFile(dir / "missing.csv"); }),
              "Cannot open file: '\"" + (dir / "missing.csv") + "\"'");
    // A folder is reported in the same way as a missing file.
    EXPECT_EQ(FailureOf([&] { ThrowIfFileMissing(dir.Path()); }), "Cannot open file: '\"" + dir.Path() + "\"'");
    // Inside the quoted path, '&' is the escape character: the quote in a"b&c becomes &" and the
    // ampersand becomes &&.
    EXPECT_EQ(FailureOf([&] { ThrowIfFileMissing("a\"b&c"); }), "Cannot open file: '\"a&\"b&&c\"'");
}

TEST(AccountCsvReader, AFileThatCannotBeOpenedIsNoEmptyFile)
{
    TestSupport::TempDir dir;
    const std::string file = dir / "accounts.csv";
    TestSupport::WriteFile(file, CsvLine("alice") + "\n");
    ::chmod(file.c_str(), 0);
    // Declared outside the block so that the guard lasts for the read alone and the expectations
    // run after it is gone. The guard is needed because a process with root's privileges can open
    // a file of mode 0.
    std::string failure;
    {
        const TestSupport::WithoutPermissionOverride unprivileged;
        failure = FailureOf([&] { ReadExternalUserFile(file); });
    }
    // The file is there: the read itself fails, not the check before it.
    EXPECT_NE(failure, "<no failure>");
    // The wording differs from the "Cannot open file: '" message of the existence check, which
    // shows which of the two steps failed.
    EXPECT_EQ(failure, "Cannot open file \"" + file + "\"");
}

} // namespace
