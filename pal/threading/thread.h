#pragma once

#include "pal/diagnostics/non_copyable.h"

#include <cstdint>
#include <memory>

namespace Pal::Threading {

// A long-lived worker that repeats DoWork while switched on and sleeps while
// switched off. Start and Stop return once the worker has acknowledged the
// switch; the hooks run on the caller's thread around it.
//
// DoWork is called back to back; it blocks or paces itself. An exception
// thrown by DoWork switches the worker off and is rethrown to the owner by
// the next Stop or Start (after the stop hooks have run).
//
// The owner calls Stop before the derived object goes: the destructor only
// ends the worker, after the DoWork call in progress, if any, has returned.
class Thread : public Pal::NonCopyable {
public:
    virtual ~Thread();

    // Stops a switched-on worker first (hooks included), then switches on.
    void Start();
    // Does nothing, and calls no hook, when the worker is off. Returns after
    // the last DoWork call has finished.
    void Stop();
    // Blocks until the worker has acknowledged the state (1 on, 0 off).
    void WaitForState(std::int32_t state);

    bool IsRunning() const;
    bool IsStopped() const;
    // Switched on and not being destroyed.
    bool IsActive() const;

protected:
    Thread();

    virtual void OnStarting() {}
    virtual void OnStarted() {}
    virtual void OnStopping() {}
    virtual void OnStopped() {}
    // One unit of work, on the worker thread only.
    virtual void DoWork() = 0;

private:
    struct Impl;

    void ThreadMain();
    void RunStopSequence();
    void RefuseCallFromWorker(const char* operation) const;

    std::unique_ptr<Impl> impl_;
};

// The system-wide id of the calling thread; 0 if it cannot be read.
std::uint64_t CurrentThreadId();

} // namespace Pal::Threading
