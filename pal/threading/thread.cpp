#include "pal/threading/thread.h"

#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/threading/annotated_mutex.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <thread>

#include <unistd.h>

namespace Pal::Threading {

struct Thread::Impl {
    Mutex mutex;
    // Signals every change of the flags and the acknowledged state.
    std::condition_variable changed;
    // The three below are read without the lock, written under it.
    std::atomic<bool> run{false};
    std::atomic<bool> exit{false};
    std::atomic<std::int32_t> acknowledged{0}; // written by the worker only
    std::exception_ptr failure GUARDED_BY(mutex); // a DoWork failure not yet handed to the owner
    std::thread worker;
};

Thread::Thread()
    : impl_(std::make_unique<Impl>())
{
    impl_->worker = std::thread([this] { ThreadMain(); });
}

Thread::~Thread()
{
    {
        LockGuard lock(impl_->mutex);
        impl_->exit = true;
    }
    impl_->changed.notify_all();
    if (impl_->worker.joinable())
        impl_->worker.join();
    if (impl_->failure && Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Failure)) {
        try {
            std::rethrow_exception(impl_->failure);
        } catch (const std::exception& e) {
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Failure,
                std::string("Worker thread failure never collected: ") + e.what());
        } catch (...) {
            Pal::Diagnostics::Trace(
                Pal::Diagnostics::TraceLevel::Failure, "Worker thread failure never collected: unknown exception");
        }
    }
}

void Thread::ThreadMain()
{
    Impl& impl = *impl_;
    UniqueLock lock(impl.mutex);
    while (!impl.exit) {
        // Acknowledge a switch before any work, so that Start never waits
        // for a DoWork call, and Stop only for the one in progress.
        const std::int32_t state = impl.run ? 1 : 0;
        if (impl.acknowledged != state) {
            impl.acknowledged = state;
            impl.changed.notify_all();
        }
        if (state == 1) {
            lock.unlock();
            std::exception_ptr failure;
            try {
                DoWork();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            if (failure) {
                impl.failure = failure;
                impl.run = false;
            }
        } else {
            impl.changed.wait(lock, [&] { return impl.run || impl.exit; });
        }
    }
}

void Thread::Start()
{
    RefuseCallFromWorker("Start");
    bool needsStop = false;
    {
        LockGuard lock(impl_->mutex);
        needsStop = impl_->run || impl_->failure;
    }
    if (needsStop)
        RunStopSequence();

    OnStarting();
    {
        UniqueLock lock(impl_->mutex);
        impl_->run = true;
        impl_->changed.notify_all();
        // A DoWork that fails at once may switch the worker off before this
        // thread sees the 1; the failure then waits for the next Stop.
        impl_->changed.wait(lock,
                            [&]() REQUIRES(impl_->mutex) { return impl_->acknowledged == 1 || impl_->failure; });
    }
    OnStarted();
}

void Thread::Stop()
{
    RefuseCallFromWorker("Stop");
    {
        LockGuard lock(impl_->mutex);
        if (!impl_->run && !impl_->failure)
            return;
    }
    RunStopSequence();
}

void Thread::RunStopSequence()
{
    {
        LockGuard lock(impl_->mutex);
        impl_->run = false;
    }
    impl_->changed.notify_all();
    OnStopping();
    std::exception_ptr failure;
    {
        UniqueLock lock(impl_->mutex);
        impl_->changed.wait(lock, [&] { return impl_->acknowledged == 0; });
        std::swap(failure, impl_->failure);
    }
    OnStopped();
    if (failure)
        std::rethrow_exception(failure);
}

void Thread::WaitForState(std::int32_t state)
{
    UniqueLock lock(impl_->mutex);
    impl_->changed.wait(lock, [&] { return impl_->acknowledged == state; });
}

bool Thread::IsRunning() const
{
    return impl_->run;
}

bool Thread::IsStopped() const
{
    return !impl_->run;
}

bool Thread::IsActive() const
{
    return impl_->run && !impl_->exit;
}

void Thread::RefuseCallFromWorker(const char* operation) const
{
    // The worker would wait for itself for ever.
    if (std::this_thread::get_id() == impl_->worker.get_id()) {
        auto message = Pal::MessageStream();
        message << "Worker thread cannot call " << operation << " on itself.";
        Pal::ThrowRuntimeException(message);
    }
}

std::uint64_t CurrentThreadId()
{
    const pid_t id = ::gettid();
    return id > 0 ? static_cast<std::uint64_t>(id) : 0;
}

} // namespace Pal::Threading
