#include "apps/server-host/server_trace_log.h"

#include "pal/diagnostics/trace.h"

#include <cstdio>
#include <exception>
#include <sstream>
#include <string>

namespace Veltrane::Applications::ServerHost {

ServerTraceLog::ServerTraceLog(LogFile& log, int level) : log_(log)
{
    Pal::Diagnostics::SetTraceLevel(level);
    Pal::Diagnostics::SetTraceCallback(&ServerTraceLog::Write, this);
}

ServerTraceLog::~ServerTraceLog()
{
    Pal::Diagnostics::SetTraceCallback(nullptr, nullptr);
}

void ServerTraceLog::Write(int level, void* context, const char* text)
{
    auto* self = static_cast<ServerTraceLog*>(context);
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        std::fprintf(stderr, "%s\n", text);
        std::fflush(stderr);
    }
    try {
        // A listing of several lines stays readable: each gets the prefix.
        const std::string prefix = LogFile::Now() + '\t' + std::to_string(level) + '\t';
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line))
            self->log_.Append(prefix + LogFile::Field(line));
    } catch (const std::exception&) {
        // A full disk must not take the server down; standard error has the line.
    }
}

} // namespace Veltrane::Applications::ServerHost
