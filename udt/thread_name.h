#pragma once

#include <string>

namespace Udt {

// Takes the name of a transport thread ("UDP: SendQueueWorker", ...). The
// threads stay unnamed at the system level; the name is for the reader.
void SetThreadName(const std::string& name);

} // namespace Udt
