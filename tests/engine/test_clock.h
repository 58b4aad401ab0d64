#pragma once

// A steady clock that a test moves forward by hand, on top of the real one,
// for the watchers' timers: their time limits, settle times and rescans
// pass without waiting for them. A folder watcher also waits on it: a wait
// of a second or more (an idle cycle, the slowest status read) takes a
// moment of real time and moves the clock on by the rest, so the watcher
// sees it pass whole; a shorter one (the quick status reads after a start,
// which follow a transfer that moves in real time) is slept.

#include "engine/folder_watcher.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace EngineTest {

class TestClock {
public:
    static std::chrono::steady_clock::time_point Read()
    {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(offset_.load());
    }
    static void Advance(std::chrono::milliseconds by) { offset_ += by.count(); }

    static void Wait(std::chrono::milliseconds wait)
    {
        if (wait < SkippedWait) {
            std::this_thread::sleep_for(wait);
            return;
        }
        std::this_thread::sleep_for(RealPause);
        Advance(wait - RealPause);
    }
    // For a folder watcher: reads and waits on this clock.
    static Veltrane::Engine::WatcherClock ForWatcher() { return {&Read, &Wait}; }

    // Waits until the clock reads the time, or the real patience has
    // passed; whether it came.
    static bool WaitUntil(std::chrono::steady_clock::time_point time,
                          std::chrono::seconds patience = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (Read() < time) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    static constexpr std::chrono::milliseconds SkippedWait{1000};
    static constexpr std::chrono::milliseconds RealPause{25};

    static inline std::atomic<std::int64_t> offset_{0};
};

} // namespace EngineTest
