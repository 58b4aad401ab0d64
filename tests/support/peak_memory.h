#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <string>
#include <thread>

// GCC says whether AddressSanitizer is on by a macro, clang by __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VELTRANE_PEAK_MEMORY_FROM_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELTRANE_PEAK_MEMORY_FROM_ALLOCATOR 1
#endif
#endif

#ifdef VELTRANE_PEAK_MEMORY_FROM_ALLOCATOR
#include <sanitizer/allocator_interface.h>
#endif

namespace TestSupport {

// How far this process's memory rose at its highest since the mark was
// set. Each test binary runs one test at a time, so what rose is the
// test's. Resident memory, from the kernel's high-water mark reset at the
// mark; under AddressSanitizer, which keeps freed blocks resident for a
// while to catch their use, the bytes its allocator has handed out and not
// taken back, sampled every millisecond.
class PeakMemory {
public:
#ifdef VELTRANE_PEAK_MEMORY_FROM_ALLOCATOR
    PeakMemory() : start_(__sanitizer_get_current_allocated_bytes()), peak_(start_)
    {
        sampler_ = std::thread([this] {
            while (!stop_) {
                Sample();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~PeakMemory()
    {
        stop_ = true;
        sampler_.join();
    }

    std::size_t Growth() const
    {
        Sample();
        return peak_ > start_ ? peak_ - start_ : 0;
    }
#else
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
#endif
    PeakMemory(const PeakMemory&) = delete;
    PeakMemory& operator=(const PeakMemory&) = delete;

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
#ifdef VELTRANE_PEAK_MEMORY_FROM_ALLOCATOR
    void Sample() const
    {
        const std::size_t now = __sanitizer_get_current_allocated_bytes();
        std::size_t peak = peak_;
        while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
        }
    }

    const std::size_t start_;
    mutable std::atomic<std::size_t> peak_;
    std::atomic<bool> stop_{false};
    std::thread sampler_;
#else
    std::size_t start_ = 0;
#endif
};

constexpr std::size_t MiB = 1024 * 1024;

} // namespace TestSupport
