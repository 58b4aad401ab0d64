#include "udt/worker_thread.h"

#include "pal/diagnostics/trace.h"

#include <sys/prctl.h>

#include <string>

namespace Udt {

void PrepareWorkerThread()
{
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void ReportWorkerFailure(const char* worker, const std::exception& error)
{
    if (Pal::Diagnostics::IsTraceEnabled(1))
        Pal::Diagnostics::Trace(1, std::string(worker) + " stopped: " + error.what());
}

} // namespace Udt
