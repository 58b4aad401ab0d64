#pragma once

#include "pal/diagnostics/non_copyable.h"

#include <boost/optional.hpp>

namespace Pal {

// Reference-counted start and stop of the platform layer. The first start
// ignores SIGPIPE (writes to a closed connection then fail with EPIPE) and
// brings up the network layer; the last stop takes it down. The optional
// setting goes to the reliable UDP transport as its process-wide value.
// A failed start leaves the count alone, so the next start tries again.
void Initialize(const boost::optional<int>& setting = boost::none);
// Never throws; failures of the last stop are dropped.
void Uninitialize() noexcept;

// Holds one use of the platform layer for its lifetime; scopes nest.
class InitializationScope : private NonCopyable {
public:
    explicit InitializationScope(const boost::optional<int>& setting = boost::none);
    ~InitializationScope();
};

namespace Network {

// The network part of the start and stop: the UDP transport, then the TLS
// library. Only the platform start and stop call these.
void Initialize();
void Shutdown();
bool IsInitialized();

} // namespace Network
} // namespace Pal
