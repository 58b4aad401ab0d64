#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace TestSupport {

// Holds a worker inside its work until the test opens it. The waits are
// bounded, so a fault fails the test instead of hanging the suite.
class Gate {
public:
    using Patience = std::chrono::milliseconds;
    static constexpr Patience DefaultPatience{10000};

    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits until the gate is open; false when it stayed shut.
    bool Pass(Patience patience = DefaultPatience)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        return changed_.wait_for(lock, patience, [this] { return open_; });
    }
    // Whether someone reached Pass within the time.
    bool WaitUntilEntered(Patience patience = DefaultPatience)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, patience, [this] { return entered_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;    // guarded by mutex_
    bool entered_ = false; // guarded by mutex_
};

} // namespace TestSupport
