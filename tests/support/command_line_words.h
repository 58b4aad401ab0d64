#pragma once

#include <string>
#include <vector>

namespace TestSupport {

// A command line for failure messages: each word in brackets, so that empty
// words and blanks show.
inline std::string Words(const std::vector<std::string>& words)
{
    std::string line;
    for (const auto& word : words)
        line += " [" + word + "]";
    return line;
}

} // namespace TestSupport
