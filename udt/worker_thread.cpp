/*
 * Sets a worker's timer slack and traces the failure that ended it.
 */
#include "udt/worker_thread.h"

#include "pal/diagnostics/trace.h"

#include <sys/prctl.h>

#include <string>

namespace Udt {

// The slack applies to the calling thread alone, so each worker must call this itself.
void PrepareWorkerThread()
{
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void ReportWorkerFailure(const char* worker, const std::exception& error)
{
    if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Failure))
        Pal::Diagnostics::Trace(
            Pal::Diagnostics::TraceLevel::Failure, std::string(worker) + " stopped: " + error.what());
}

} // namespace Udt
