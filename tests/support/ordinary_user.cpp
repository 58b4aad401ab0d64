/*
 * Builds the setpriv words that run a program without root's privileges, and tries them on a small
 * shell command first, so that a test can skip where they would fail.
 */
#include "support/ordinary_user.h"

#include "support/child_process.h"

#include <unistd.h>

namespace TestSupport {

const char* SetPriv()
{
    return "/usr/bin/setpriv";
}

std::vector<std::string> AsNobody(const std::string& program, const std::vector<std::string>& arguments)
{
    const std::string id = std::to_string(Nobody);
    // The "--" ends setpriv's own options, so the program's arguments, such as "-c", reach it
    // untouched.
    std::vector<std::string> words{"--reuid=" + id, "--regid=" + id, "--clear-groups", "--", program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

std::string WhyNobodyCannotRunIn(const std::string& folder, const std::string& program)
{
    if (::geteuid() != 0)
        return "only root can run the program as another user";
    if (::access(SetPriv(), X_OK) != 0)
        return std::string(SetPriv()) + " (util-linux) is not there to drop privileges";
    // The shell takes the words after its script as $0 and $1, so paths need no quoting of their
    // own.
    const ProcessEnd probe =
        RunProgram(SetPriv(), AsNobody("/bin/sh", {"-c", "test -x \"$0\" && cd \"$1\"", program, folder}));
    if (probe.exitCode != 0)
        return "the user " + std::to_string(Nobody) + " cannot reach the program or the folder " + folder + ": " +
               probe.errors;
    return "";
}

} // namespace TestSupport
