#pragma once

#include <functional>

#include <signal.h>

namespace Veltrane::Applications::ServerHost {

// SIGINT and SIGTERM as requests to stop: blocked in the calling thread
// from construction, and so in every thread it starts afterwards, they
// reach only Wait and RunUnlessSignalled. Make it before any thread.
class StopSignals {
public:
    StopSignals();
    // Gives the thread its old signal mask back.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The number of the first of the two signals that arrives.
    int Wait();
    // Runs the work on a thread of its own and returns once it is done,
    // passing its failure on; a signal meanwhile ends the process at once
    // with exit code 1.
    void RunUnlessSignalled(const std::function<void()>& work);

private:
    sigset_t signals_;
    sigset_t previous_;
};

} // namespace Veltrane::Applications::ServerHost
