#pragma once

// A steady clock that a test moves forward by hand, on top of the real one,
// for the watchers' timers: their time limits, settle times and rescans
// pass without waiting for them.

#include <atomic>
#include <chrono>

namespace EngineTest {

class TestClock {
public:
    static std::chrono::steady_clock::time_point Read()
    {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(offset_.load());
    }
    static void Advance(std::chrono::milliseconds by) { offset_ += by.count(); }

private:
    static inline std::atomic<std::int64_t> offset_{0};
};

} // namespace EngineTest
