/*
 * Turns SIGINT and SIGTERM into events that a thread waits for, with no signal handler. The
 * constructor blocks both and keeps the old mask, which the destructor restores; as masks belong
 * to threads, both must run on the same thread.
 */
#include "apps/server-host/stop_signals.h"

#include "pal/diagnostics/exception.h"
#include "pal/system/system_info.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <thread>

namespace Veltrane::Applications::ServerHost {

StopSignals::StopSignals()
{
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    const int failure = pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    if (failure != 0)
        Pal::ThrowRuntimeException("Cannot block SIGINT and SIGTERM: " + Pal::System::ErrorText(failure));
}

StopSignals::~StopSignals()
{
    // A signal still pending here is delivered as soon as it is unblocked, which by default ends
    // the process.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

int StopSignals::Wait()
{
    for (;;) {
        int signal = 0;
        const int failure = sigwait(&signals_, &signal);
        if (failure == 0)
            return signal;
        if (failure != EINTR)
            Pal::ThrowRuntimeException("Cannot wait for SIGINT or SIGTERM: " + Pal::System::ErrorText(failure));
    }
}

void StopSignals::RunUnlessSignalled(const std::function<void()>& work)
{
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            // An exception leaving a thread's function would terminate the process, so it is
            // carried over and rethrown after the join.
            failure = std::current_exception();
        }
        done = true;
    });
    // 100 ms: work that takes 250 ms is noticed as done at about 300 ms.
    const timespec slice{0, 100 * 1000 * 1000};
    while (!done) {
        if (sigtimedwait(&signals_, nullptr, &slice) > 0) {
            std::fputs("veltrane-server: stopped at once by a second signal\n", stderr);
            Pal::System::Process::ExitImmediately(1);
        }
    }
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace Veltrane::Applications::ServerHost
