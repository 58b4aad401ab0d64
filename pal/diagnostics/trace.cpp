/*
 * Filters trace lines by a process-wide level and hands those that pass to one installed callback.
 * ConsoleTraceSink installs itself as that callback and prints under its own mutex. The level,
 * callback and context are separate atomics, so the order in which they are stored and loaded
 * matters.
 */
#include "pal/diagnostics/trace.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

namespace Pal::Diagnostics {

namespace {

// Written at start-up and shut-down, read by every thread.
std::atomic<int> traceLevel{3};
std::atomic<TraceCallback> traceCallback{nullptr};
std::atomic<void*> traceContext{nullptr};

} // namespace

void SetTraceLevel(int level)
{
    traceLevel.store(level, std::memory_order_relaxed);
}

bool IsTraceEnabled(int level)
{
    // At level 3, lines of level 1 to 3 pass and level 4 is dropped.
    return level != 0 && traceLevel.load(std::memory_order_relaxed) >= level;
}

void SetTraceCallback(TraceCallback callback, void* context)
{
    // The callback is withdrawn before its context and published after it, so a thread that loads
    // a newly installed callback also finds the context stored for it.
    if (callback == nullptr) {
        traceCallback.store(nullptr);
        traceContext.store(context);
    } else {
        traceContext.store(context);
        traceCallback.store(callback);
    }
}

void Trace(int level, const std::string& text)
{
    if (!IsTraceEnabled(level))
        return;
    TraceCallback callback = traceCallback.load();
    if (callback != nullptr)
        callback(level, traceContext.load(), text.c_str());
}

ConsoleTraceSink::ConsoleTraceSink(int level)
{
    SetTraceLevel(level);
    SetTraceCallback(&ConsoleTraceSink::Write, this);
}

ConsoleTraceSink::~ConsoleTraceSink()
{
    // Removes whichever callback is installed, and leaves the trace level as it was set.
    SetTraceCallback(nullptr, nullptr);
}

void ConsoleTraceSink::Write(int, void* context, const char* text)
{
    // A thread may load the callback just before removal and the context just after, and then
    // arrives here with null.
    if (context == nullptr)
        return;
    auto* sink = static_cast<ConsoleTraceSink*>(context);
    Pal::Threading::LockGuard lock(sink->mutex_);
    // One write per line, so that a line written elsewhere on standard
    // output never lands inside it.
    std::cout << std::string(text) + '\n' << std::flush;
}

bool IsDebugMode()
{
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

int RunDebugModeHook()
{
    // This platform has no debug-mode hook of its own.
    return 0;
}

int RunDebugModeHook(int)
{
    return RunDebugModeHook();
}

void DebuggerDelay(std::int64_t seconds)
{
    if (!IsDebugMode())
        return;
    std::cout << "Deliberate delay for debugger: " << seconds << " seconds\n" << std::flush;
    // Zero or a negative number prints the line but does not sleep.
    if (seconds >= 1)
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

} // namespace Pal::Diagnostics
