#pragma once

#include <cstddef>
#include <fstream>
#include <string>

namespace TestSupport {

// How far this process's resident memory rose at its highest since the
// mark was set: the kernel's high-water mark is reset at the mark. Each
// test binary runs one test at a time, so what rose is the test's.
class PeakMemory {
public:
    PeakMemory()
    {
        std::ofstream("/proc/self/clear_refs") << "5";
        start_ = Read("VmRSS:");
    }

    std::size_t Growth() const
    {
        const std::size_t peak = Read("VmHWM:");
        return peak > start_ ? peak - start_ : 0;
    }

    static std::size_t Read(const std::string& field)
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.compare(0, field.size(), field) == 0)
                return std::stoull(line.substr(field.size())) * 1024;
        }
        return 0;
    }

private:
    std::size_t start_ = 0;
};

constexpr std::size_t MiB = 1024 * 1024;

} // namespace TestSupport
