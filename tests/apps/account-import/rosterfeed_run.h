#pragma once

// rosterfeed, as built by this tree, run to its end as a child process.

#include "support/child_process.h"

#include <string>
#include <vector>

namespace RosterfeedTest {

inline const char* RosterfeedPath()
{
    return ROSTERFEED_PATH;
}

// "exit <code>", then what it wrote on each stream: "\nout: ..." and
// "\nerr: ...".
inline std::string Outcome(const TestSupport::ProcessEnd& end)
{
    if (!end.exited)
        return "did not exit";
    return "exit " + std::to_string(end.exitCode) + "\nout: " + end.output + "\nerr: " + end.errors;
}

inline std::string RunRosterfeed(const std::vector<std::string>& arguments)
{
    return Outcome(TestSupport::RunProgram(RosterfeedPath(), arguments));
}

} // namespace RosterfeedTest
