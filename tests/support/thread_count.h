#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <thread>

namespace TestSupport {

// The threads of this process now.
inline std::size_t ThreadCount()
{
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task"); it != std::filesystem::directory_iterator(); ++it)
        ++count;
    return count;
}

// The thread count once it is down to at most the expected one, or after
// two seconds: a thread just joined may linger in the list for a moment.
inline std::size_t ThreadCountSettlingAt(std::size_t expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::size_t count = ThreadCount();
    while (count > expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = ThreadCount();
    }
    return count;
}

} // namespace TestSupport
