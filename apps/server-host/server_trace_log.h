#pragma once

#include "apps/server-host/log_file.h"
#include "pal/threading/annotated_mutex.h"

namespace Veltrane::Applications::ServerHost {

// While it lives, the process's trace lines go to standard error, as their
// bare text, and to the server log with the time and level before them;
// each trace as one line, its control bytes written as "\xHH".
// Install it before the server starts and let it go after it stopped.
class ServerTraceLog {
public:
    ServerTraceLog(LogFile& log, int level);
    ~ServerTraceLog();
    ServerTraceLog(const ServerTraceLog&) = delete;
    ServerTraceLog& operator=(const ServerTraceLog&) = delete;

private:
    static void Write(int level, void* context, const char* text);

    LogFile& log_;
    Pal::Threading::Mutex mutex_; // keeps the lines on standard error whole
};

} // namespace Veltrane::Applications::ServerHost
