/*
 * Checks how one command-line word is split into a local path or into a remote user, host and
 * path. A table pairs a word with the text expected for it, and Describe flattens either the
 * parsed fields or the failure into that text. A single string comparison therefore covers both
 * outcomes.
 */
#include "apps/transfer-client/remote_path_argument.h"

#include "apps/transfer-client/dornavell_copy_exception.h"
#include "pal/diagnostics/exception.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Veltrane::Applications::DornavellCopy;

// The fields as "remote|path|user|host|remotePath", or the failure.
std::string Describe(const std::string& text)
{
    try {
        const RemotePathArgument argument(text);
        // GetPath and GetRemotePath are both shown because they treat trailing slashes
        // differently: "host:/dir///" gives "/dir" for the first and "/dir///" for the second. An
        // unset user or host leaves its place empty, so the bars still show which field is which.
        return std::string(argument.IsRemote() ? "remote" : "local") + "|" + argument.GetPath() + "|" +
               argument.GetUserName() + "|" + argument.GetHostName() + "|" + argument.GetRemotePath();
    } catch (const DornavellCopyException& e) {
        // The two prefixes keep the exception types apart, so the right message thrown as the
        // wrong type still fails its case.
        return std::string("error: ") + e.what();
    } catch (const Pal::RuntimeException& e) {
        return std::string("runtime: ") + e.what();
    }
}

struct RemotePathArgumentCase {
    std::string text;
    std::string expected;
};

TEST(RemotePathArgument, ParsesLocalAndRemoteWords)
{
    const std::vector<RemotePathArgumentCase> cases = {
        {"user@host:/dir", "remote|/dir|user|host|/dir"},
        {"host:dir\\sub\\", "remote|dir/sub||host|dir/sub/"},
        {"host:/dir///", "remote|/dir||host|/dir///"},
        {"host:/", "remote|/||host|/"},
        {"user@host", "remote|None|user|host|None"},
        {"a@b@host:/x", "remote|/x|a|b@host|/x"},
        {"host:", "local|host:||host|"}, // nothing after the colon: a local word
        {"d:/x", "local|d:/x|||"},       // a drive letter
        {"local\\file", "local|local/file|||"},
        {"@host", "local|@host|||"},
        {"plain", "local|plain|||"},
        {"a..b", "local|a..b|||"},
        {":x", "error: Missing hostname."},
        {"@host:/x", "error: Missing username."},
        {"host:/a/../b", "error: Remote paths should never contain '..'."},
        {"host:/a/..", "error: Remote paths should never contain '..'."},
        {"host:..", "error: Remote paths should never contain '..'."},
        {"host:/a\\..\\b", "error: Remote paths should never contain '..'."},
        // Two dots inside a name, or outside the path, lead nowhere.
        {"host:/a/x..y.txt", "remote|/a/x..y.txt||host|/a/x..y.txt"},
        {"host:/..foo/bar..", "remote|/..foo/bar..||host|/..foo/bar.."},
        {"us..er@host:/x", "remote|/x|us..er|host|/x"},
        {"host:\\\\server\\share", "remote|//server/share||host|//server/share"},
        {"host:c:/x", "runtime: Invalid use of (Windows/Samba) drive letter in this context."},
        {"host:c:", "runtime: Invalid use of (Windows/Samba) drive letter in this context."},
        {"", "runtime: Must specify a path."},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the word is printed to tell which case
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(Describe(c.text), c.expected) << c.text;
}

} // namespace
