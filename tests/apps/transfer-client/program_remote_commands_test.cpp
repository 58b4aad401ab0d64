// DornavellCopy as a process running the commands on the server's files:
// their result lines, errors and exit codes; and the login around them.
#include "apps/server-host/share_store.h"
#include "core/common/channel/pattern_file.h"
#include "pal/network/known_servers.h"
#include "pal/text/text_encoding.h"
#include "program_with_server.h"
#include "support/command_line_words.h"
#include "support/temp_dir.h"
#include "support/tls_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TransferClientTest::ProcessEnd;
using TransferClientTest::RunDornavellCopy;
using TestSupport::Words;
using TransferClientTest::WithoutPinning;

// Fixture for the tests of commands on files already on the server. The constructor lays out a
// small tree directly on the server's disk through OnServer, and the tests then name the same
// entries to the program through Remote, so "dir/a.txt" on disk is "/Files/dir/a.txt" on the
// command line. GoogleTest builds a new fixture object for each test, so the tree is laid out
// again each time.
class ProgramRemoteCommands : public TransferClientTest::ProgramWithServer {
protected:
    ProgramRemoteCommands()
    {
        // The size and the mode feed the listing test: 1536 / 1024 gives the "1.5 KB" it expects,
        // and setting 0644 outright makes the row "-rw-r--r--" whatever the umask of the test run.
        ChannelTest::WritePatternFile(OnServer("dir/a.txt"), 1536, 1);
        ::chmod(OnServer("dir/a.txt").c_str(), 0644);
        // "sub" keeps "dir" from being a plain folder of files: it is the folder row of the
        // listing, the source of a rename, and what makes removing "dir" the removal of a tree.
        fs::create_directories(OnServer("dir/sub"));
        fs::create_directories(OnServer("empty"));
    }
};

// One run of the program and what it must leave behind. The arguments omit --nobanner, which the
// loop puts in front.
struct RemoteCommandCase {
    std::vector<std::string> arguments;
    int exitCode;
    // Compared after the certificate pinning trace is taken out, so a row reads the same whether
    // or not its run was the first login.
    std::string out;
    // Compared exactly, so a stray extra line on the error stream fails the row.
    std::string err;
};

// The rows run in order against one server and nothing is reset between them, so a row sees what
// earlier ones made, renamed or removed. A new row must not reuse "dir/sub" after its rename, for
// example.
TEST_F(ProgramRemoteCommands, EachCommandWritesItsResultLines)
{
    // Shared by the rows whose failure has no message of its own: a mkdir over an existing file,
    // and a server log asked for by alice, who is not the administrator.
    const std::string unexpected = "Unexpected error, please contact technical support.\n";
    // Expected texts escape names: '&' is doubled and '"' becomes '&"', so say "hi" & go prints as
    // say &"hi&" && go, while '|' stays as it is. A share typed as "/files" is answered as
    // "Files". The suffix ".veltrane_part" has 14 bytes, so 241 + 14 = 255 still fits a file name
    // of 255 bytes and the 242 used here does not. Removing what is missing and making what exists
    // both exit with 0.
    const std::vector<RemoteCommandCase> cases = {
        {{"--list", Remote("/Files/empty")}, 0, "\nThere are no files to list on \"Files/empty\"\n\n", ""},
        {{"--mkdir", Remote("/Files/new")}, 0, "Directory \"Files/new\" was successfully created.\n", ""},
        {{"--mkdir", Remote("/files/dir")}, 0, "Directory \"Files/dir\" already exists.\n", ""},
        // A file of that name is there: the server's refusal stands.
        {{"--mkdir", Remote("/Files/dir/a.txt")}, 1, "", unexpected},
        {{"--mkdir", Remote("/Files/x"), "."}, 1, "",
         "Copy from remote: Must specify a single remote directory.\n"},
        {{"--remove", Remote("/Files/missing")}, 0, "Directory \"Files/missing\" was not found.\n", ""},
        {{"--remove", Remote("/Files/x/./y")}, 1, "", "Cannot delete: /Files/x/./y\n"},
        {{"--rename", Remote("/Files/dir/sub"), "renamed"}, 0,
         "Directory or file \"Files/dir/sub\" was successfully renamed to \"Files/dir/renamed\".\n", ""},
        {{"--rename", Remote("/Files/dir/a.txt"), "a/b"}, 1, "",
         "Rename a remote file or directory: New name cannot contain path separators such as '/' or '\\'\n"},
        {{"--rename", Remote("/Files/dir/a.txt"), "a.txt"}, 1, "",
         "Rename a remote file or directory: Source must be different from destination.\n"},
        {{"--capacity", Remote("/Files/dir")}, 1, "",
         "Query remote capacity of a mount point or user home directory: Share or user home directory does not "
         "exist.\n"},
        {{"--capacity", Remote("/Elsewhere")}, 1, "", "Cannot determine share from supplied path.\n"},
        {{"--list", Remote("Files")}, 1, "", "Full path is not absolute.\n"},
        {{"--getServerLog", "alice@127.0.0.1"}, 1, "", unexpected},
        {{"--remove", Remote("/Files/dir/missing")}, 0, "Directory \"Files/dir/missing\" was not found.\n", ""},
        {{"--remove", Remote("/Files/missing")}, 0, "Directory \"Files/missing\" was not found.\n", ""},
        // The answers come from the server alone: a name in the share that
        // no listing shows changes none of them.
        {{"--mkdir", Remote("/Files/empty")}, 0, "Directory \"Files/empty\" already exists.\n", ""},
        // A link goes itself; what it names stays.
        {{"--remove", Remote("/Files/dir/link")}, 0, "File/Directory \"Files/dir/link\" was successfully removed.\n",
         ""},
        {{"--mkdir", Remote("/Files/say hi & go")}, 0, "Directory \"Files/say hi && go\" was successfully created.\n",
         ""},
        // Names the server could not list or send again are refused before
        // anything is sent; one already there can still be removed.
        {{"--mkdir", Remote("/Files/say \"hi\"")}, 1, "",
         "Make a remote directory: Cannot store \"say &\"hi&\"\": a name may not hold '\"', '<', '>' or '|'\n"},
        {{"--rename", Remote("/Files/dir/a.txt"), "a|b.txt"}, 1, "",
         "Rename a remote file or directory: Cannot store \"dir/a|b.txt\": a name may not hold '\"', '<', '>' or "
         "'|'\n"},
        {{"--mkdir", Remote("/Files/" + std::string(242, 'n'))}, 1, "",
         "Make a remote directory: Cannot store \"" + std::string(242, 'n') +
             "\": a name may have at most 241 bytes, to hold the suffix \".veltrane_part\"\n"},
        {{"--remove", Remote("/Files/quoted/say \"hi\" & go")}, 0,
         "File/Directory \"Files/quoted/say &\"hi&\" && go\" was successfully removed.\n", ""},
    };
    // Made directly on the disk, because --mkdir refuses a name with a quote. The table above
    // holds nothing but strings, so it is enough that these entries exist before the loop starts.
    fs::create_directories(OnServer("quoted/say \"hi\" & go"));
    TestSupport::WriteFile(OnServer("unlisted|name"), "stored by other means");
    TestSupport::WriteFile(root_ / "outside.txt", "outside");
    // The target lies outside the share, so a removal that followed the link would destroy a file
    // the checks below can still look for.
    fs::create_symlink(root_ / "outside.txt", OnServer("dir/link"));
    for (const auto& c : cases) {
        // Without the banner the output begins with the result line, which lets the whole text be
        // compared instead of searched.
        std::vector<std::string> arguments{"--nobanner"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProcessEnd run = Run(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << Words(c.arguments);
        EXPECT_EQ(WithoutPinning(run.output), c.out) << Words(c.arguments);
        EXPECT_EQ(run.errors, c.err) << Words(c.arguments);
    }
    // The messages could be right while the disk is wrong, so the results are also looked up on
    // the server's disk, including that refused names left nothing there.
    EXPECT_TRUE(fs::is_directory(OnServer("new")));
    EXPECT_TRUE(fs::is_directory(OnServer("say hi & go")));
    EXPECT_FALSE(fs::exists(OnServer("say \"hi\"")));
    EXPECT_FALSE(fs::exists(OnServer(std::string(242, 'n'))));
    EXPECT_FALSE(fs::exists(OnServer("quoted/say \"hi\" & go")));
    EXPECT_TRUE(fs::is_directory(OnServer("dir/renamed")));
    EXPECT_TRUE(fs::exists(OnServer("dir/a.txt")));
    // symlink_status looks at the link itself. A plain exists follows it, and would also say false
    // for a link left in place whose target had been deleted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(OnServer("dir/link"))));
    EXPECT_EQ(TestSupport::ReadFile(root_ / "outside.txt"), "outside");
}

// The file goes first, while "dir" still holds "sub", so the second removal meets a folder that is
// not empty and must take its contents along.
TEST_F(ProgramRemoteCommands, RemoveTakesAFileOrATree)
{
    const ProcessEnd file = Run({"--nobanner", "--remove", Remote("/Files/dir/a.txt")});
    EXPECT_EQ(file.exitCode, 0) << file.errors;
    EXPECT_EQ(WithoutPinning(file.output), "File/Directory \"Files/dir/a.txt\" was successfully removed.\n");
    const ProcessEnd tree = Run({"--nobanner", "--remove", Remote("/Files/dir")});
    EXPECT_EQ(tree.exitCode, 0) << tree.errors;
    // Compared without WithoutPinning: the run before it already pinned the server's certificate,
    // so this login has no such trace to strip.
    EXPECT_EQ(tree.output, "File/Directory \"Files/dir\" was successfully removed.\n");
    EXPECT_FALSE(fs::exists(OnServer("dir")));
    // The share itself is never removed, nor reported missing.
    const ProcessEnd share = Run({"--nobanner", "--remove", Remote("/Files")});
    EXPECT_EQ(share.exitCode, 1);
    EXPECT_EQ(WithoutPinning(share.output), "");
    EXPECT_EQ(share.errors, "Cannot delete: /Files\n");
    // A folder inside the share shows that the refusal came before any of the contents were
    // deleted.
    EXPECT_TRUE(fs::is_directory(OnServer("empty")));
}

TEST_F(ProgramRemoteCommands, ListingShowsEachEntryAndWithVerboseItsDate)
{
    // 2016-03-01 17:05:00 UTC.
    const timespec times[2] = {{1456851900, 0}, {1456851900, 0}};
    // Sets both the access and the modification time. It is an ASSERT because the date expected in
    // the verbose row is meaningless if the time was not set.
    ASSERT_EQ(::utimensat(AT_FDCWD, OnServer("dir/a.txt").c_str(), times, 0), 0);
    const ProcessEnd run = Run({"--nobanner", "--list", Remote("/Files/dir")});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const std::string file = "-rw-r--r--       1.5 KB a.txt\n";
    const std::string folder = "drwxr-xr-x              sub\n";
    const std::string out = WithoutPinning(run.output);
    // The two rows may come in either order, but nothing else may stand between or around them
    // except the blank lines.
    EXPECT_TRUE(out == "\n" + file + folder + "\n" || out == "\n" + folder + file + "\n") << out;

    const ProcessEnd verbose = Run({"--nobanner", "-v", "-l", Remote("/Files/dir")});
    EXPECT_EQ(verbose.exitCode, 0) << verbose.errors;
    // Verbose output can carry trace lines too, so the row is searched for. The newlines at both
    // ends still make it match as a complete line.
    EXPECT_NE(verbose.output.find("\n-rw-r--r--       1.5 KB 2016-03-01 17:05 a.txt\n"), std::string::npos)
        << verbose.output;
}

// A name the server cannot give back, put on its disk by another program:
// the listing of its folder shows the rest, and the server's trace names
// it; a download of a tree that holds it is refused before anything is
// sent, naming it. Such a character in a share's own folder path, above
// what is listed, changes nothing.
TEST_F(ProgramRemoteCommands, ANameTheServerCannotGiveBackIsNamedNeverLeftOutInSilence)
{
    // Written straight to the disk, as another program would do it. Its name shares the letters
    // "hi" with no other row, which the search for them below relies on.
    TestSupport::WriteFile(OnServer("dir/He said \"hi\".txt"), "odd");
    const ProcessEnd list = Run({"--nobanner", "--list", Remote("/Files/dir")});
    EXPECT_EQ(list.exitCode, 0) << list.errors;
    const std::string out = WithoutPinning(list.output);
    EXPECT_NE(out.find(" a.txt\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" sub\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("hi"), std::string::npos) << out;
    // The log names the entry by its full path on the server's disk, with the quotes escaped in
    // the same way as in the program's messages.
    EXPECT_NE(server_.ServerLog().find("Unable to add to list: \"" + OnServer("dir/He said &\"hi&\".txt") + "\""),
              std::string::npos)
        << server_.ServerLog();

    const ProcessEnd download = Run({"--nobanner", "-r", Remote("/Files/dir"), "back"});
    EXPECT_EQ(download.exitCode, 1) << download.output;
    EXPECT_EQ(download.errors, "Transfer: Cannot send \"dir/He said &\"hi&\".txt\": a name may not hold '\"', '<', "
                               "'>' or '|'\n");
    EXPECT_FALSE(fs::exists(local_ / "back/dir"));

    // The quote is in the folder that becomes the share's root. Requests name "/Quoted/in", so the
    // paths below the share hold no such character.
    const std::string quoted = OnServer("say \"hi\"");
    ChannelTest::WritePatternFile(quoted + "/in/fine.txt", 100, 2);
    // The host no longer makes such a share, but keeps one stored before.
    server_.Stop();
    // The share list is changed between Stop and Start, so the new server process reads it at
    // startup. Reading it first and appending keeps the shares already stored.
    const std::string sharesFile = server_.State() + "/shares.xml";
    auto shares = Veltrane::Applications::ServerHost::ReadShares(sharesFile);
    shares.emplace_back("Quoted", quoted, false, "");
    Veltrane::Applications::ServerHost::WriteShares(shares, sharesFile);
    server_.Start();
    const ProcessEnd inside = Run({"--nobanner", "--list", Remote("/Quoted/in")});
    EXPECT_EQ(inside.exitCode, 0) << inside.errors;
    EXPECT_NE(WithoutPinning(inside.output).find(" fine.txt\n"), std::string::npos) << inside.output;
    const ProcessEnd whole = Run({"--nobanner", "-r", Remote("/Quoted/in"), "back"});
    EXPECT_EQ(whole.exitCode, 0) << whole.errors;
    // The last part of the remote path becomes the folder under the destination: "/Quoted/in"
    // copied to "back" arrives as "back/in".
    EXPECT_EQ(TestSupport::ReadFile(quoted + "/in/fine.txt"), TestSupport::ReadFile(local_ / "back/in/fine.txt"));
}

TEST_F(ProgramRemoteCommands, CapacityShowsTheSharesTotalAndFreeBytes)
{
    const ProcessEnd run = Run({"--nobanner", "--capacity", Remote("/files")});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // The byte counts depend on the disk of the machine, so the form alone is checked: "12.3 GB"
    // passes, "12 GB" does not. The expected "Files" again shows the share's own spelling,
    // although "/files" was asked for.
    EXPECT_TRUE(std::regex_match(WithoutPinning(run.output),
                                 std::regex("Share/mountPoint=Files, total=[0-9]+\\.[0-9] [KMGTP]?B, "
                                            "free=[0-9]+\\.[0-9] [KMGTP]?B\n")))
        << run.output;
}

TEST_F(ProgramRemoteCommands, TheServerLogOfAnAdministratorGoesIntoAFile)
{
    const ProcessEnd byDefault =
        Run({"--nobanner", "--getServerLog", "admin@127.0.0.1"}, TransferClientTest::Administrator);
    EXPECT_EQ(byDefault.exitCode, 0) << byDefault.errors;
    EXPECT_EQ(WithoutPinning(byDefault.output), "");
    const std::string copy = TestSupport::ReadFile(local_ / "server_log.txt");
    // Needed before the next check, since searching the log for an empty string would succeed.
    EXPECT_FALSE(copy.empty());
    // Compares the first line alone, as the running server may have added to its log since the
    // copy was taken. With no line break in the copy, substr takes all of it.
    EXPECT_NE(server_.ServerLog().find(copy.substr(0, copy.find('\n'))), std::string::npos) << copy;

    const ProcessEnd named = Run({"--nobanner", "--getServerLog", "admin@127.0.0.1", "--serverLogOutputFile",
                                  local_ / "logs.txt"},
                                 TransferClientTest::Administrator);
    EXPECT_EQ(named.exitCode, 0) << named.errors;
    EXPECT_FALSE(TestSupport::ReadFile(local_ / "logs.txt").empty());
}

TEST_F(ProgramRemoteCommands, PrintsItsIdentifiersAndLogsInWithTheConnectionID)
{
    const ProcessEnd run = Run({"--nobanner", "--internal_printIdentifiers", "--list", Remote("/Files/empty")});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // The parentheses make a capture group, so the three uses below yield match[1] for ID,
    // match[2] for VeltraneID and match[3] for ConnectionID.
    const std::string guid = "([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})";
    std::smatch match;
    const std::string out = WithoutPinning(run.output);
    ASSERT_TRUE(std::regex_match(out, match,
                                 std::regex("ID           : " + guid + "\nVeltraneID   : " + guid +
                                            "\nConnectionID : " + guid + "\n\nThere are no files to list on "
                                                                          "\"Files/empty\"\n\n")))
        << out;
    // The second identifier is the server's own, equal to the whole contents of the file in its
    // state folder.
    EXPECT_EQ(match[2].str(), TestSupport::ReadFile(server_.State() + "/veltrane-server.applicationID"));

    // With the connection ID no password is needed: none is given, and
    // there is no terminal to ask for one.
    const ProcessEnd again = RunDornavellCopy(
        {"--nobanner", "--internal_connectionID", match[3].str(), "--list", Remote("/Files/empty")}, local_.Path());
    EXPECT_EQ(again.exitCode, 0) << again.errors;
    EXPECT_EQ(again.output, "\nThere are no files to list on \"Files/empty\"\n\n");
}

TEST_F(ProgramRemoteCommands, AFailedLoginIsAnUnexpectedErrorWhoseCauseVerboseTraces)
{
    const ProcessEnd run =
        RunDornavellCopy({"--nobanner", "--password", "wrong", "--list", Remote("/Files")}, local_.Path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, "Unexpected error, please contact technical support.\n");
    // The password given on the command line must not be echoed, neither here nor in the verbose
    // trace below.
    EXPECT_EQ(run.output.find("wrong"), std::string::npos);

    const ProcessEnd verbose =
        RunDornavellCopy({"--nobanner", "-v", "--password", "wrong", "--list", Remote("/Files")}, local_.Path());
    EXPECT_EQ(verbose.exitCode, 1);
    // The cause is written to the output stream, not the error stream.
    EXPECT_NE(verbose.output.find("Unexpected error: "), std::string::npos) << verbose.output;
    EXPECT_EQ(verbose.output.find("wrong"), std::string::npos) << verbose.output;
}

// Pinning is our own safe form: its refusal of a server whose certificate
// changed is the one failure a user must tell from a fault, so it has a line
// of its own, naming the server and where the pin is kept.
TEST_F(ProgramRemoteCommands, AServerWhoseCertificateIsNotThePinnedOneIsRefusedWithALineOfItsOwn)
{
    // Taken from the same class that manages the pins, because the expected message has to quote
    // this path exactly.
    const std::string pins = Pal::Network::KnownServers::ForCurrentUser().File().string();
    // EVP_MAX_MD_SIZE has room for any digest OpenSSL offers. SHA-256 sets length to 32, which
    // becomes 64 hex digits in the pin line.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ASSERT_EQ(X509_digest(NetworkTest::OtherServerCertificate().certificate.get(), EVP_sha256(), digest, &length), 1);
    const std::string pinned = "127.0.0.1:30303 " + Pal::Encoding::HexEncode(digest, static_cast<int>(length)) + "\n";
    TestSupport::WriteFile(pins, pinned);

    // Both modes must give the same error text, and verbose must not add the general "Unexpected
    // error" trace.
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "verbose" : "normal");
        std::vector<std::string> arguments{"--nobanner", "--list", Remote("/Files")};
        if (verbose)
            arguments.insert(arguments.begin(), "-v");
        const ProcessEnd run = Run(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors, "The certificate of server 127.0.0.1:30303 differs from the one first seen; the "
                              "connection is refused. The certificate first seen is pinned in the file " +
                                  pins + ".\n");
        EXPECT_EQ(run.output.find("Unexpected error"), std::string::npos) << run.output;
    }
    // A refusal must leave the pin untouched. Had the first run replaced it with the certificate
    // it met, the second would have connected.
    EXPECT_EQ(TestSupport::ReadFile(pins), pinned);
}

} // namespace
