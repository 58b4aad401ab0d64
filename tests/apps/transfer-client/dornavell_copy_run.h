#pragma once

// DornavellCopy, as built by this tree, run as a child process of a test
// (see support/child_process.h): in the test's network namespace and
// environment, standard input from /dev/null.

#include "support/child_process.h"

#include <chrono>
#include <sstream>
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

// The text's lines, without their line ends.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Standard output without the host's own trace lines: the first login's
// certificate pinning, and the transport's note that the kernel granted
// smaller UDP socket buffers than asked (which depends on the host's
// net.core.rmem_max and wmem_max, not on the program).
inline std::string WithoutPinning(const std::string& out)
{
    const std::string pinned = "Pinned the certificate of server ";
    const std::string udpBuffer = "UDP ";
    std::string kept;
    for (std::size_t start = 0; start < out.size();) {
        std::size_t end = out.find('\n', start);
        end = end == std::string::npos ? out.size() : end + 1;
        const std::string line = out.substr(start, end - start);
        const bool hostTrace = line.rfind(pinned, 0) == 0 ||
                               (line.rfind(udpBuffer, 0) == 0 && line.find(" buffer of socket ") != std::string::npos &&
                                line.find(" bytes requested, ") != std::string::npos);
        if (!hostTrace)
            kept += line;
        start = end;
    }
    return kept;
}

} // namespace TransferClientTest
