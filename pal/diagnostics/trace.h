#pragma once

#include "pal/threading/annotated_mutex.h"

#include <cstdint>
#include <string>

namespace Pal::Diagnostics {

// The trace levels. A level is enabled when the process's level is at
// least it; 0 is never enabled.
namespace TraceLevel {
constexpr int Failure = 1; // a failure the code swallows
constexpr int Warning = 2; // a warning or a fallback
constexpr int Info = 3;    // normal information, the level until one is set
constexpr int Detail = 4;  // detail for a closer look
} // namespace TraceLevel

using TraceCallback = void (*)(int level, void* context, const char* text);

void SetTraceLevel(int level);
bool IsTraceEnabled(int level);

// Installs the process-wide sink; null and null remove it. Install before
// worker threads start and remove after they have stopped.
void SetTraceCallback(TraceCallback callback, void* context);

// Hands the text to the sink when the level is enabled and a sink is set.
void Trace(int level, const std::string& text);

// Prints each trace line, as its bare text, on standard output.
class ConsoleTraceSink {
public:
    explicit ConsoleTraceSink(int level);
    ~ConsoleTraceSink();

    ConsoleTraceSink(const ConsoleTraceSink&) = delete;
    ConsoleTraceSink& operator=(const ConsoleTraceSink&) = delete;

private:
    static void Write(int level, void* context, const char* text);

    Pal::Threading::Mutex mutex_; // makes each line atomic
};

bool IsDebugMode();
int RunDebugModeHook();
int RunDebugModeHook(int argument);
void DebuggerDelay(std::int64_t seconds);

} // namespace Pal::Diagnostics
