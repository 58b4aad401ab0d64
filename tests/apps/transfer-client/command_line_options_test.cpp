/*
 * Checks how the copy program's command line is turned into options, or refused. Most tests hold a
 * table of word lists and pass each through ParseLine, which puts the program name in front, runs
 * CommandLineOptions::Parse and turns whatever exception comes out into a short result text. The
 * tests then compare that text, the diagnostics written on the way, or fields of the parsed
 * options. Error messages are compared in full, so a change of wording in the parser has to be
 * repeated here.
 */
#include "apps/transfer-client/command_line_options.h"

#include "apps/transfer-client/dornavell_copy_exception.h"
#include "pal/diagnostics/exception.h"
#include "support/command_line_words.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#include <boost/optional/optional_io.hpp>

#include <sys/stat.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Veltrane::Applications::DornavellCopy;
using TestSupport::ScopedEnvironment;
using TestSupport::TempDir;
using TestSupport::Words;

// Goes in as the first word, as in a real argument list, and comes back as the prefix of the
// parser's diagnostics, such as "DornavellCopy: unrecognized option".
const std::string Program = "DornavellCopy";
const std::string SomeGuid = "6f1c2f0e-3d4b-4a5c-9e8f-0a1b2c3d4e5f";

// What parsing one command line gave: "ok", "usage", "error: <text>" for a
// DornavellCopyException, "runtime: <text>" for a Pal::RuntimeException,
// "unexpected" for any other standard exception; and what was written to
// the diagnostics stream.
struct Outcome {
    std::string result;
    std::string diagnostics;
    CommandLineOptions options;
};

// Turns exceptions into text so that success and failure can share a table. After a failure the
// options may be filled in part, so tests look at them only once the result is "ok".
Outcome ParseLine(const std::vector<std::string>& words)
{
    std::vector<std::string> arguments{Program};
    arguments.insert(arguments.end(), words.begin(), words.end());
    Outcome outcome;
    std::ostringstream diagnostics;
    // Handlers are tried in the order they stand, so the one for std::exception has to stay last
    // or it could take failures meant for those above it.
    try {
        outcome.options.Parse(arguments, diagnostics);
        outcome.result = "ok";
    } catch (const DisplayUsageException&) {
        outcome.result = "usage";
    } catch (const DornavellCopyException& e) {
        outcome.result = std::string("error: ") + e.what();
    } catch (const Pal::RuntimeException& e) {
        outcome.result = std::string("runtime: ") + e.what();
    } catch (const std::exception&) {
        outcome.result = "unexpected";
    }
    // Copied after the handlers, so that what was written before a failure is kept as well.
    outcome.diagnostics = diagnostics.str();
    return outcome;
}

class CommandLineOptionsTest : public testing::Test {
protected:
    // Kept out of the environment for each test, because with the variable set an option behind
    // the first operand is no longer read as one. Cases such as "u@h:/x -list" would then fail on
    // a machine that sets it.
    ScopedEnvironment posixlyCorrect_{"POSIXLY_CORRECT", nullptr};
    TempDir dir_;
};

using Field = std::function<std::string(const CommandLineOptions&)>;

// The field is a function that renders a part of the options as text, so that numbers, optional
// values and flags can be compared in one table.
struct SettingCase {
    std::vector<std::string> options;
    Field field;
    std::string expected;
};

std::string Flag(bool value)
{
    return value ? "true" : "false";
}

const Field SocketBuffer = [](const CommandLineOptions& o) { return std::to_string(o.socketBufferSize); };
// An unset value reads "none", which keeps "not given" apart from any number. The bandwidth and
// channel readers below do the same.
const Field UdpMtu = [](const CommandLineOptions& o) { return o.udpMtu ? std::to_string(*o.udpMtu) : "none"; };
const Field Bandwidth = [](const CommandLineOptions& o) {
    return o.bandwidthLimit ? std::to_string(o.bandwidthLimit->GetBitsPerSecond()) : "none";
};
const Field Channel = [](const CommandLineOptions& o) {
    return o.channelType ? std::to_string(static_cast<int>(*o.channelType)) : "none";
};
// Shows both ways to log in at once, because giving one on the command line clears the other: the
// later of --password and --internal_connectionID wins.
const Field Login = [](const CommandLineOptions& o) {
    return "password=" + o.credentials.password +
           " id=" + (o.credentials.connectionID ? o.credentials.connectionID->ToString() : "none");
};
// Renders the five flags together, so a case also notices an option that switches on a flag
// besides its own.
const Field Flags = [](const CommandLineOptions& o) {
    return "verbose=" + Flag(o.verbose) + " simio=" + Flag(o.simulatedIO) + " nobanner=" + Flag(o.noBanner) +
           " ids=" + Flag(o.printIdentifiers) + " recursive=" + Flag(o.recursive);
};

TEST_F(CommandLineOptionsTest, EachOptionSetsItsField)
{
    const std::string none = "verbose=false simio=false nobanner=false ids=false recursive=false";
    // Socket buffers are given in units of 1048576 bytes: 32 becomes 33554432, and 2047 becomes
    // 2146435072, the largest multiple that stays below 2^31. A bandwidth without a suffix counts
    // in thousands of bits per second, so "2000" and "2M" both give 2000000. Long names work with
    // one hyphen or two, and short ones can be joined, as in "-rv".
    const std::vector<SettingCase> cases = {
        {{}, SocketBuffer, "0"},
        {{"--socketBuffer", "32"}, SocketBuffer, "33554432"},
        {{"--socketBuffer=0"}, SocketBuffer, "0"},
        {{"-socketbuffer", "1"}, SocketBuffer, "1048576"},
        {{"--socketBuffer", "2047"}, SocketBuffer, "2146435072"},
        {{"--socketBuffer", "12MB"}, SocketBuffer, "12582912"}, // text after the number is ignored
        {{}, UdpMtu, "none"},
        {{"--udpMtu", "1024"}, UdpMtu, "1024"},
        {{"--udpMtu=9000"}, UdpMtu, "9000"},
        {{"-udpmtu", "1500"}, UdpMtu, "1500"},
        {{}, Bandwidth, "none"},
        {{"--bwlimit", "2000"}, Bandwidth, "2000000"},
        {{"--bwlimit", "2M"}, Bandwidth, "2000000"},
        {{"--bwlimit=10K"}, Bandwidth, "10000"},
        {{"--bwlimit", " .5M"}, Bandwidth, "500000"},
        {{}, Channel, "none"},
        {{"--udp", "--tcp"}, Channel, "0"},
        {{"--tcp", "--udp"}, Channel, "1"},
        {{"--password", "-secret"}, Login, "password=-secret id=none"},
        {{"-password", "pw"}, Login, "password=pw id=none"},
        {{"--password=a b"}, Login, "password=a b id=none"},
        {{"--password", "pw", "--internal_connectionID", SomeGuid}, Login, "password= id=" + SomeGuid},
        {{"--internal_connectionID", SomeGuid, "--password", "pw"}, Login, "password=pw id=none"},
        {{}, Flags, none},
        {{"-v", "--simio", "--nobanner", "--internal_printIdentifiers", "-r"}, Flags,
         "verbose=true simio=true nobanner=true ids=true recursive=true"},
        {{"--verbose", "-recursive"}, Flags, "verbose=true simio=false nobanner=false ids=false recursive=true"},
        {{"-rv"}, Flags, "verbose=true simio=false nobanner=false ids=false recursive=true"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = c.options;
        // A local source and a remote destination complete the line, since options alone are
        // refused for lack of arguments. They also make the empty option list a valid line that
        // shows the defaults.
        words.insert(words.end(), {".", "u@h:/dest"});
        const Outcome outcome = ParseLine(words);
        ASSERT_EQ(outcome.result, "ok") << Words(words);
        EXPECT_EQ(c.field(outcome.options), c.expected) << Words(words);
    }
}

// The command is compared as its number: 0 is a copy in either direction, and each command option
// has its own number from 1 to 7.
struct CommandCase {
    std::vector<std::string> words;
    std::int32_t command;
};

TEST_F(CommandLineOptionsTest, TheLastCommandOptionChoosesTheCommand)
{
    // Later command options replace earlier ones whichever number is higher: --list then --mkdir
    // gives 2, and --watchFolder then --list gives 1. The folder after --watchFolder is its value
    // and does not count as a path.
    const std::vector<CommandCase> cases = {
        {{".", "u@h:/dest"}, 0},
        {{"u@h:/src", "."}, 0},
        {{"--list", "u@h:/x"}, 1},
        {{"-l", "u@h:/x"}, 1},
        {{"u@h:/x", "-list"}, 1}, // options may follow the operands
        {{"--mkdir", "u@h:/x"}, 2},
        {{"--remove", "u@h:/x"}, 3},
        {{"--rename", "u@h:/x/a", "b"}, 4},
        {{"--capacity", "u@h:/x"}, 5},
        {{"--getServerLog", "admin@host"}, 6},
        {{"--watchFolder", ".", "u@h:/x"}, 7},
        {{"--list", "--mkdir", "u@h:/x"}, 2},
        {{"--watchFolder", ".", "--list", "u@h:/x"}, 1},
    };
    for (const auto& c : cases) {
        const Outcome outcome = ParseLine(c.words);
        ASSERT_EQ(outcome.result, "ok") << Words(c.words);
        EXPECT_EQ(outcome.options.command, c.command) << Words(c.words);
    }
}

// Unlike the later ResultCase, this also holds the diagnostics, because a refused option ends in
// the plain result "usage" and only the written line tells why.
struct ErrorCase {
    std::vector<std::string> words;
    std::string result;
    std::string diagnostics;
};

TEST_F(CommandLineOptionsTest, HelpAndRefusedOptionsEndInTheUsageText)
{
    // Names must be complete, so "--pass" is not taken for --password, and "--PasswordFile" fails
    // although "--passwordfile" is accepted elsewhere. In "-rx" the r is taken and the x refused.
    // Where a value is missing, the option has to be the last word, or the next word would be
    // taken as its value; that is why the paths come first there.
    const std::vector<ErrorCase> cases = {
        {{"-h"}, "usage", ""},
        {{"-?"}, "usage", ""},
        {{"--help"}, "usage", ""},
        {{"-help"}, "usage", ""},
        {{"-r", "-h", ".", "u@h:/x"}, "usage", ""},
        {{"--bogus", ".", "u@h:/x"}, "usage", "DornavellCopy: unrecognized option '--bogus'\n"},
        {{"-bogus=1"}, "usage", "DornavellCopy: unrecognized option '-bogus=1'\n"},
        {{"--pass", "pw", ".", "u@h:/x"}, "usage", "DornavellCopy: unrecognized option '--pass'\n"},
        {{"--PasswordFile", "f"}, "usage", "DornavellCopy: unrecognized option '--PasswordFile'\n"},
        {{"-rx", ".", "u@h:/x"}, "usage", "DornavellCopy: invalid option -- 'x'\n"},
        {{"--recursive=1"}, "usage", "DornavellCopy: option '--recursive' doesn't allow an argument\n"},
        {{"-nobanner=no"}, "usage", "DornavellCopy: option '-nobanner' doesn't allow an argument\n"},
        {{".", "u@h:/x", "--udpMtu"}, "usage", "DornavellCopy: option '--udpMtu' requires an argument\n"},
        {{".", "u@h:/x", "-password"}, "usage", "DornavellCopy: option '--password' requires an argument\n"},
        {{".", "u@h:/x", "-f"}, "usage", "DornavellCopy: option requires an argument -- 'f'\n"},
        // Handlers run in order, so an option's own error comes first.
        {{"--udpMtu", "1", "--bogus"}, "error: UDP MTU value must be in the range [1024, 9000]", ""},
    };
    for (const auto& c : cases) {
        const Outcome outcome = ParseLine(c.words);
        EXPECT_EQ(outcome.result, c.result) << Words(c.words);
        // Compared for the help cases too, where asking for help must write nothing to the
        // diagnostics.
        EXPECT_EQ(outcome.diagnostics, c.diagnostics) << Words(c.words);
    }
}

struct ResultCase {
    std::vector<std::string> words;
    std::string result;
};

TEST_F(CommandLineOptionsTest, RefusesBadOptionValues)
{
    const std::string socketBuffer = "error: Socket buffer size too large. Default is 32, zero means 'unspecified'.";
    const std::string udpMtu = "error: UDP MTU value must be in the range [1024, 9000]";
    const std::string negative = "error: Bandwidth limit cannot be negative.";
    const std::string zero = "error: Bandwidth limit cannot be zero.";
    // For the numeric options a value that starts with a hyphen counts as missing, so the negative
    // numbers carry a leading blank to reach the range check. 2048 units of 1048576 bytes make
    // 2^31, one more than a signed 32-bit number holds. A bandwidth of 9223372036854776 times 1000
    // just passes the signed 64-bit maximum of 9223372036854775807, and "0.0001K" is a tenth of a
    // bit, which is cut to zero.
    const std::vector<ResultCase> cases = {
        {{"--socketBuffer", "-1"}, "error: Missing following argument for '--socketBuffer'."},
        {{"--socketBuffer="}, "error: Missing following argument for '--socketBuffer'."},
        {{"--socketBuffer", " -1"}, socketBuffer},
        {{"--socketBuffer", "2048"}, socketBuffer},
        {{"--socketBuffer", "4096"}, socketBuffer}, // would wrap to 0 bytes
        {{"--socketBuffer", "99999999999999999999"}, socketBuffer},
        {{"--socketBuffer", "abc"}, socketBuffer},
        {{"--udpMtu", "1023"}, udpMtu},
        {{"--udpMtu=9001"}, udpMtu},
        {{"--udpMtu", "abc"}, udpMtu},
        {{"--udpMtu", "4294968320"}, udpMtu}, // 1024 once cut to 32 bits
        {{"--udpMtu", "99999999999999999999"}, udpMtu},
        {{"--udpMtu=-1500"}, "error: Missing following argument for '--udpMtu'."},
        {{"--bwlimit", "-5"}, "error: Missing following argument for '--bwlimit'."},
        {{"--bwlimit", " -5"}, negative},
        {{"--bwlimit", " -99999999999999999999"}, negative},
        {{"--bwlimit", "9223372036854776"}, "error: Bandwidth limit too large: 9223372036854776"},
        {{"--bwlimit", "99999999999999999999"}, "error: Bandwidth limit too large: 99999999999999999999"},
        {{"--bwlimit", "0"}, zero},
        {{"--bwlimit", "0K"}, zero},
        {{"--bwlimit", "0.0001K"}, zero},
        {{"--bwlimit", "0.5"}, zero}, // kilobits are whole numbers
        {{"--bwlimit", "abc"}, "error: Bandwidth limit is not a number: abc"},
        {{"--bwlimit", "K"}, "error: Bandwidth limit is not a number: K"},
        {{"--bwlimit", "x5M"}, "error: Bandwidth limit is not a number: x5M"},
        {{"--password", ""}, "error: Must specify a password."},
        {{"--password="}, "error: Must specify a password."},
        {{"--internal_connectionID", "nonsense"}, "error: Cannot recover ConnectionID value."},
        {{"--internal_connectionID", "00000000-0000-0000-0000-000000000000"},
         "error: ConnectionIDs must not be empty."},
        {{"--passwordFile", "-x"}, "error: Missing following argument for '--passwordFile'."},
        {{"--passwordfile", ""}, "error: Missing following argument for '--passwordFile'."},
        {{"--getServerLog", "user@"}, "error: Must specify user@host."},
        {{"--getServerLog", "a@b@c"}, "error: Must specify user@host."},
        {{"--getServerLog", "userhost"}, "error: Must specify user@host."},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = c.words;
        // The added paths are valid for a copy, so the value under test is the only thing left to
        // refuse.
        words.insert(words.end(), {".", "u@h:/dest"});
        EXPECT_EQ(ParseLine(words).result, c.result) << Words(words);
    }
}

TEST_F(CommandLineOptionsTest, ChecksThePathArgumentsForTheCommand)
{
    const std::string rename = "error: Rename a remote file or directory: ";
    // The "--" makes "-x" an operand, which is then refused for its hyphen. "host:" has no path
    // and so does not count as remote, leaving two local arguments. A new name without a folder is
    // taken beside the source, so renaming /s/old to "old" changes nothing and is refused. With
    // --list after --getServerLog the later command wins and finds no paths. "f##.exr,1,100"
    // leaves two digits for a frame number that needs three.
    const std::vector<ResultCase> cases = {
        {{".", "u@h:/x", "--", "-x"},
         "error: Trailing file/directory list appears to contain an option argument that starts with a hyphen.  "
         "All options must precede the file/directory arguments."},
        {{"--list"}, "error: Missing arguments. Try --help."},
        {{"a", "b"}, "error: Cannot determine copy direction, must have remote and local arguments."},
        {{".", "host:"}, "error: Cannot determine copy direction, must have remote and local arguments."},
        {{"u@h:/x"}, "error: Cannot determine copy direction, only a source is present."},
        {{".", "u@h:/x", "u@h:/y"},
         "error: Source paths are inconsistent, all sources must be either local or remote."},
        {{"a@h:/x", "b@h:/y", "."}, "error: All user names must be identical for each target path."},
        {{"--list", "."}, "error: List remote files: Must specify a remote path with a host."},
        {{"--list", ".", "u@h:/a"}, "error: download: Must specify a single remote file or directory."},
        {{"--list", "u@h:/a", "u@h:/b"}, "error: Copy from remote: Must specify a single remote file or directory."},
        {{"--mkdir", "u@h:/a", "u@h:/b"}, "error: Copy from remote: Must specify a single remote directory."},
        {{"--mkdir", "u@h:/"}, "error: Invalid source/destination path."},
        {{"--remove", ".", "u@h:/a"},
         "error: Remove a remote file or directory: Must specify a single remote file or directory."},
        {{"--remove", "u@h:/"}, "error: Invalid source/destination path."},
        {{"--rename", "u@h:/s/a", "u@h:/s/b"},
         rename + "Must specify a remote file or directory source, and the new name."},
        {{"--rename", "u@h:/s/a"}, rename + "Must specify a remote file or directory source, and the new name."},
        {{"--rename", "u@h:/s/old", "old"}, rename + "Source must be different from destination."},
        {{"--rename", "u@h:/s", "/s"}, rename + "Source must be different from destination."},
        {{"--rename", "u@h:/", "x"}, "error: Invalid source/destination path."},
        {{"--rename", "u@h:/x", "/"}, "error: Invalid source/destination path."},
        {{"--capacity", "u@h:/a", "u@h:/b"},
         "error: Query remote capacity of a mount point or user home directory: Must specify a single remote share "
         "or remote root directory."},
        {{"--getServerLog", "a@h", "--serverLogOutputFile", ""},
         "error: Get a copy of the server log from the a remote veltrane server: Must specify an output path to "
         "save the copy of the server log."},
        {{"--getServerLog", " admin @ host ", "--list"}, "error: Missing arguments. Try --help."},
        {{"--watchFolder", "", "u@h:/x"}, "error: 7: Must specify the local folder to watch."},
        {{"--watchFolder", "/nonexistent-veltrane-folder", "u@h:/x"},
         "error: 7: The specified local watch folder does not exist."},
        {{"--watchFolder", ".", "u@h:/x", "u@h:/y"}, "error: 7: Must specify a remote mountpoint/directory to push to."},
        {{"--watchFolder", ".", "--simio", "u@h:/x"}, "error: 7: Simulated I/O not supported."},
        {{"/nonexistent-veltrane-folder/a", "u@h:/x"},
         "error: Transfer: Source does not exist: \"/nonexistent-veltrane-folder/a\""},
        {{":x", "."}, "error: Missing hostname."},
        {{"@h:/x", "."}, "error: Missing username."},
        {{"host:/a/../b", "."}, "error: Remote paths should never contain '..'."},
        {{"u@h:/x/..", "."}, "error: Remote paths should never contain '..'."},
        {{"host:c:/x", "."}, "runtime: Invalid use of (Windows/Samba) drive letter in this context."},
        {{"u@h:/d/f##.exr,1,100", "."},
         "error: Frame sequence argument has inadequate number width for the specified range."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseLine(c.words).result, c.result) << Words(c.words);
}

TEST_F(CommandLineOptionsTest, ServerLogTakesUserAndHostFromItsValue)
{
    // This command takes no path arguments, so none are given. The blanks around both names are
    // dropped, and the output file falls back to its default name.
    const Outcome outcome = ParseLine({"--getServerLog", " admin @ host "});
    ASSERT_EQ(outcome.result, "ok");
    EXPECT_EQ(outcome.options.credentials.userName, "admin");
    EXPECT_EQ(outcome.options.credentials.hostName, "host");
    EXPECT_EQ(outcome.options.serverLogOutputFile, "server_log.txt");
    EXPECT_TRUE(outcome.options.pathArguments.empty());
}

TEST_F(CommandLineOptionsTest, PosixlyCorrectEndsTheOptionsAtTheFirstOperand)
{
    // Overrides the fixture's setting for this test only. As a local object it is destroyed before
    // the fixture's member, so the two changes are undone in reverse order.
    ScopedEnvironment posixlyCorrect("POSIXLY_CORRECT", "1");
    EXPECT_EQ(ParseLine({"-r", ".", "u@h:/x"}).result, "ok");
    // The same words as above in another order: behind the operand "." the "-r" is no longer an
    // option, stays in the path list and is refused there.
    EXPECT_EQ(ParseLine({".", "-r", "u@h:/x"}).result,
              "error: Trailing file/directory list appears to contain an option argument that starts with a hyphen.  "
              "All options must precede the file/directory arguments.");
}

TEST_F(CommandLineOptionsTest, TheLastRemoteHostAndTheCommonUserLogIn)
{
    // Only the first source names a user. One that names none does not conflict with it, so "u"
    // serves for both, while two different names are refused. The host comes from the last remote
    // argument, here h2.
    const Outcome outcome = ParseLine({"u@h1:/x", "h2:/y", "."});
    ASSERT_EQ(outcome.result, "ok");
    EXPECT_EQ(outcome.options.credentials.hostName, "h2");
    EXPECT_EQ(outcome.options.credentials.userName, "u");
    EXPECT_TRUE(outcome.options.sourcesAreRemote);
    EXPECT_FALSE(outcome.options.destinationIsRemote);
}

TEST_F(CommandLineOptionsTest, ParsingAgainStartsFromScratch)
{
    CommandLineOptions options;
    std::ostringstream diagnostics;
    // Sets a command, a flag, a channel and a user that the second line leaves out or changes, so
    // that anything carried over shows up below.
    options.Parse({Program, "--list", "-v", "--udp", "a@h:/x"}, diagnostics);
    options.Parse({Program, ".", "b@k:/y"}, diagnostics);
    EXPECT_EQ(options.command, 0);
    EXPECT_FALSE(options.verbose);
    EXPECT_FALSE(options.channelType);
    EXPECT_EQ(options.credentials.userName, "b");
    // Two paths and not three: those of the first line are gone. The timeout after it is the
    // default of 60, given by neither line.
    ASSERT_EQ(options.pathArguments.size(), 2u);
    EXPECT_EQ(options.controlTimeout, boost::make_optional<std::int64_t>(60));
}

// Yields the path part only, so "u@h:/dest" appears as "/dest" without its user and host.
std::vector<std::string> Paths(const CommandLineOptions& options)
{
    std::vector<std::string> paths;
    for (const auto& argument : options.pathArguments)
        paths.push_back(argument.GetPath());
    return paths;
}

TEST_F(CommandLineOptionsTest, FrameSequencesExpandIntoOneArgumentPerFrame)
{
    // The three # give the number of digits and the range includes both ends, so 8 to 10 becomes
    // 008, 009 and 010. The destination follows the expanded frames.
    const Outcome outcome = ParseLine({"u@h:/data/shot###.dpx,8,10", "."});
    ASSERT_EQ(outcome.result, "ok");
    EXPECT_EQ(Paths(outcome.options),
              (std::vector<std::string>{"/data/shot008.dpx", "/data/shot009.dpx", "/data/shot010.dpx", "."}));
    // Covers the three frames and leaves out the local destination at index 3. Every frame keeps
    // the host and the sequence text as it was typed, beside its own expanded path.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(outcome.options.pathArguments[i].GetHostName(), "h");
        EXPECT_EQ(outcome.options.pathArguments[i].GetRemotePath(), "/data/shot###.dpx,8,10");
    }
}

TEST_F(CommandLineOptionsTest, SourceListLinesComeBeforeTheTrailingArguments)
{
    // Both files have to exist, because a local source that is missing is refused while parsing.
    TestSupport::WriteFile(dir_ / "a.txt", "a");
    TestSupport::WriteFile(dir_ / "b.txt", "b");
    // Comment lines, empty lines and lines that start with a blank or a tab are skipped. A
    // carriage return at the end is dropped, so the last line, which holds nothing else, counts as
    // empty, and the first path is found although its line ends in "\r\n".
    TestSupport::WriteFile(dir_ / "list", "# a comment\n\n   indented\n\tindented\n" + (dir_ / "a.txt") +
                                              "\r\n" + (dir_ / "b.txt") + "\n\r\n");
    const Outcome outcome = ParseLine({"-f", dir_ / "list", "u@h:/dest"});
    ASSERT_EQ(outcome.result, "ok");
    EXPECT_EQ(Paths(outcome.options), (std::vector<std::string>{dir_ / "a.txt", dir_ / "b.txt", "/dest"}));
    // The short option also takes its value joined on, in the same word.
    EXPECT_EQ(ParseLine({"-f" + (dir_ / "list"), "u@h:/dest"}).result, "ok");
}

TEST_F(CommandLineOptionsTest, AnUnreadableNamedFileIsAnErrorNamingIt)
{
    EXPECT_EQ(ParseLine({"--file", dir_ / "missing", "u@h:/dest"}).result,
              "error: Cannot read the source list file \"" + (dir_ / "missing") + "\": No such file or directory");
    // On Linux a folder can be opened for reading and only the read itself fails, so checking the
    // opening alone would pass this as an empty list.
    EXPECT_EQ(ParseLine({"--file", dir_.Path(), "u@h:/dest"}).result,
              "error: Cannot read the source list file \"" + dir_.Path() + "\": Is a directory");
    EXPECT_EQ(ParseLine({"--passwordFile", dir_ / "missing", ".", "u@h:/dest"}).result,
              "error: Cannot read the password file \"" + (dir_ / "missing") + "\": No such file or directory");
}

TEST_F(CommandLineOptionsTest, PasswordFileGivesItsFirstLine)
{
    const std::string file = dir_ / "password";
    // Only the first line is the password, and its carriage return is not part of it. The mode is
    // then set to 0600 because a file that others can read would add a warning, and the
    // diagnostics are expected to be empty.
    TestSupport::WriteFile(file, "secret\r\nsecond line\n");
    ::chmod(file.c_str(), 0600);
    const Outcome outcome = ParseLine({"--passwordFile", file, ".", "u@h:/dest"});
    ASSERT_EQ(outcome.result, "ok");
    EXPECT_EQ(outcome.options.credentials.password, "secret");
    EXPECT_EQ(outcome.diagnostics, "");

    // A connection ID given before it stays in force.
    const Outcome withId = ParseLine({"--internal_connectionID", SomeGuid, "--passwordfile", file, ".", "u@h:/d"});
    ASSERT_EQ(withId.result, "ok");
    // Here both remain, unlike with --password, which clears a connection ID given before it.
    EXPECT_EQ(Login(withId.options), "password=secret id=" + SomeGuid);

    // An empty file changes nothing.
    TestSupport::WriteFile(file, "");
    const Outcome empty = ParseLine({"--password", "pw", "--passwordFile", file, ".", "u@h:/dest"});
    ASSERT_EQ(empty.result, "ok");
    // The empty file neither clears the earlier password nor fails, although an empty value for
    // --password itself is refused.
    EXPECT_EQ(empty.options.credentials.password, "pw");
}

TEST_F(CommandLineOptionsTest, PasswordFileOthersCanReadGetsAWarning)
{
    const std::string file = dir_ / "password";
    TestSupport::WriteFile(file, "secret\n");
    // 0640 lets the group read the file and 0604 everyone else, so each of the two bits has to be
    // enough for the warning. It is only a warning: parsing succeeds and the password is used.
    for (const mode_t mode : {0640, 0604}) {
        ::chmod(file.c_str(), mode);
        const Outcome outcome = ParseLine({"--passwordFile", file, ".", "u@h:/dest"});
        ASSERT_EQ(outcome.result, "ok");
        EXPECT_EQ(outcome.options.credentials.password, "secret");
        EXPECT_EQ(outcome.diagnostics, "Warning: the password file \"" + file +
                                           "\" can be read by other users; allow only its owner to read it "
                                           "(chmod 600).\n")
            << std::oct << mode;
        // The warning may name the file but must not show the password read from it.
        EXPECT_EQ(outcome.diagnostics.find("secret"), std::string::npos);
    }
}

} // namespace
