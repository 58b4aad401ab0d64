/*
 * Pins the help text to an exact copy held as a list of lines. The test joins the lines with a
 * newline after each and compares the result with both ways of getting the text: written to a
 * stream by DisplayUsage and returned by UsageText. A change to the wording, spacing or order of
 * the help therefore has to be made in the list as well.
 */
#include "apps/transfer-client/usage.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Veltrane::Applications::DornavellCopy;

// The text line by line, as users know it (its slips included).
const std::vector<std::string> ExpectedLines = {
    "",
    "Usage: DornavellCopy [-options] <source>... <destination>",
    "<source>       is one or more local paths (files or directories)",
    "               or a single <remote path>",
    "<destination>  is a single local or single <remote path>",
    "<remote path>  is specified as [<user>@]<hostname>:[<path>].",
    "",
    "-h, --help          display this help page",
    "-v, --verbose       set verbose output",
    "    --nobanner      suppress the startup banner",
    "    --socketBuffer  the size of the TCP socket buffer in MB (default 32)",
    "    --simio         simulated IO mode, Files will not be written to disk during transfer",
    "    --tcp           connect via TCP (default if no server preference is set)",
    "    --udp           connect via UDP",
    "    --udpMtu        the maximum segment size for UDP data packets [1024, 9000], default is 1472",
    "-r, --recursive     copy all subdirectories",
    "    --getServerLog  Generate the log file for the server logging done on a Veltrane server, specify user@host",
    "                    where, the user is an administrator on host.",
    "                    The default output log file is server_log.txt in the current directory.",
    "    --serverLogOutputFile <filename>  Output filename for 'getServerLog' with full path.",
    "    --watchFolder <local directory> Local folder to upload to Veltrane.",
    "",
    "The following remote file system commands require a remote path:",
    "    --list     list files",
    "    --mkdir    make directory on peer",
    "    --remove   remove remote file or directory",
    "    --rename   rename remote file or directory; requires remote source and destination",
    "    --capacity query capacity of remote system",
    "",
    "-f, --file <path>        reads source paths from the given file, one per line",
    "    --password <password> sets the password for the connection",
    "    --passwordFile <path> reads the password from a file",
    "    --bwlimit <Kbps> : sets upload/download limits in Kbps",
    "",
    "Examples:",
    "- Copy a directory to Veltrane:",
    "  DornavellCopy sourceDirectory user@veltrane:/remote/destination/directory",
    "",
    "- Copy a directory from Veltrane to the current directory:",
    "  DornavellCopy user@veltrane:/remote/source/directory .",
    "",
    "- Create a new directory on the remote server:",
    "  DornavellCopy --mkdir user@veltrane:/remote/new/directory",
    "",
    "- Remove a file from the remote server:",
    "  DornavellCopy --remove user@veltrane:/remote/file",
    "",
    "- Rename a file or directory on the remote server:",
    "  DornavellCopy --rename user@veltrane:/remote/oldName newName",
    "",
    "- Generate a server log file using the default filename:",
    "  DornavellCopy --getServerLog user@host",
    "",
    "  Generate a local copy of server log file from a Veltrane server specified in the host,",
    "  and specify an output log filename:",
    "  DornavellCopy --getServerLog user@host --serverLogOutputFile ./filename.log",
    "",
    "- Automatically upload the contents of a folder to Veltrane:",
    "  DornavellCopy --watchFolder /var/local_directory user@host:/mountpoint/remote_directory",
    "",
};

TEST(Usage, IsTheTextByteForByte)
{
    // Guards the list itself. Two neighbouring literals without a comma between them would be
    // joined by the compiler into one entry, giving 59 entries instead of 60, and this says so
    // before the long texts are compared. ASSERT stops the test here, because a comparison with a
    // damaged list would tell little.
    ASSERT_EQ(ExpectedLines.size(), 60u);
    std::string expected;
    // Each entry gets its own newline, the last one included. The empty first entry thus becomes a
    // leading blank line, and the empty last entry a blank line at the end: the final example is
    // followed by two newlines, not one.
    for (const auto& line : ExpectedLines)
        expected += line + "\n";
    // A string stream takes the place of the console, so that what is written can be compared,
    // including the line ends.
    std::ostringstream output;
    DisplayUsage(output);
    EXPECT_EQ(output.str(), expected);
    // Compared with the same expected string, so the returned text and the written text cannot
    // drift apart.
    EXPECT_EQ(UsageText(), expected);
}

} // namespace
