#pragma once

#include "pal/threading/annotated_mutex.h"

#include <cstdint>
#include <string>

namespace Pal::Diagnostics {

// Levels: 1 swallowed failures, 2 warnings and fallbacks, 3 normal
// information, 4 detail. Level 0 is never enabled.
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
