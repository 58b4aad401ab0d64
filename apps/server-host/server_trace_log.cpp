#include "apps/server-host/server_trace_log.h"

#include "pal/diagnostics/trace.h"
#include "pal/text/peer_text.h"

#include <cstdio>
#include <exception>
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
    // One trace is one line, here as in the log: a control byte that came
    // from a peer and was not escaped where it entered the text still
    // starts no line of its own and drives no terminal. Escapes made where
    // it entered stay as they are.
    const std::string line = Pal::PeerText::EscapeControlBytes(text);
    {
        Pal::Threading::LockGuard lock(self->mutex_);
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
    try {
        self->log_.Append(LogFile::Now() + '\t' + std::to_string(level) + '\t' + line);
    } catch (const std::exception&) {
        // A full disk must not take the server down; standard error has the line.
    }
}

} // namespace Veltrane::Applications::ServerHost
