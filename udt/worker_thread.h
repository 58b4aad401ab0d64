#pragma once

#include <exception>

namespace Udt {

// Called first on every send and receive worker: a timer slack of 1 ns, so
// that the pacing's short sleeps end when they should.
void PrepareWorkerThread();

// A worker ends on a standard failure; the failure is traced at level 1.
void ReportWorkerFailure(const char* worker, const std::exception& error);

} // namespace Udt
