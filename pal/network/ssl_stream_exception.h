#pragma once

#include "pal/diagnostics/exception.h"

namespace Pal::Network {

// A failure of a TLS stream. The control channel treats one from a read or
// a write as the loss of the channel.
class SslStreamException : public Pal::RuntimeException {
public:
    using Pal::RuntimeException::RuntimeException;
};

} // namespace Pal::Network
