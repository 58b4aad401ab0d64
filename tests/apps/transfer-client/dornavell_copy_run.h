#pragma once

// DornavellCopy, as built by this tree, run as a child process of a test
// (see support/child_process.h): in the test's network namespace and
// environment, standard input from /dev/null.

#include "support/child_process.h"

#include <chrono>
#include <string>
#include <vector>

namespace TransferClientTest {

using TestSupport::ChildProcess;
using TestSupport::ProcessEnd;

// Long enough for a sanitizer build on a loaded machine.
constexpr std::chrono::seconds Patience{60};

// Runs DornavellCopy with the arguments in the folder, to its end.
inline ProcessEnd RunDornavellCopy(const std::vector<std::string>& arguments, const std::string& workingFolder)
{
    return TestSupport::RunProgram(DORNAVELL_COPY_PATH, arguments, Patience, workingFolder);
}

// Standard output without the trace line of the first login to the server,
// which pins its certificate.
inline std::string WithoutPinning(const std::string& out)
{
    const std::string pinned = "Pinned the certificate of server ";
    std::string kept;
    for (std::size_t start = 0; start < out.size();) {
        std::size_t end = out.find('\n', start);
        end = end == std::string::npos ? out.size() : end + 1;
        if (out.compare(start, pinned.size(), pinned) != 0)
            kept += out.substr(start, end - start);
        start = end;
    }
    return kept;
}

} // namespace TransferClientTest
