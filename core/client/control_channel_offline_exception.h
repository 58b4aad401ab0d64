#pragma once

#include "pal/diagnostics/exception.h"

namespace Veltrane::Core::Client {

// A remote operation failed because the control channel to the server is
// gone. The text names the operation; callers tell it apart by its type.
class ControlChannelOfflineException : public Pal::RuntimeException {
public:
    using Pal::RuntimeException::RuntimeException;
};

} // namespace Veltrane::Core::Client
